#pragma once
#include <functional>
#include <memory>

#include "platform/serial/line_trace.h"
#include "platform/serial/network_line.h"
#include "platform/serial/serial_device.h"
#include "platform/serial_line.h"

namespace nx {

/// The channel's line as its port's name makes it: the serial device for a device path, a
/// NetworkLine for rfc2217://HOST:PORT or tcp://HOST:PORT (see platform/port_map.h). The
/// choice is made when the port is first used (the pre-open commands or the open); until
/// then, and for a device, it is the serial device. A malformed network name throws
/// PlatformError there.
class PortLine : public SerialLine {
 public:
  PortLine();

  void setCarrierMode(int mode) override;
  void sendBeforeOpen(int port, std::string_view text) override;
  void openLine(int port, int irq, const LineFormat& format) override;
  void flushReceive() override { active_->flushReceive(); }
  void setDtr(bool on) override { active_->setDtr(on); }
  bool dataWaiting() override { return active_->dataWaiting(); }
  int readByte() override { return active_->readByte(); }
  std::string_view receivedBytes() override { return active_->receivedBytes(); }
  void takeReceived(std::size_t count) override { active_->takeReceived(count); }
  void writeString(std::string_view text) override { active_->writeString(text); }
  bool carrierLost() override { return active_->carrierLost(); }
  void closeLine() override;
  void waitForInput(double seconds) override { active_->waitForInput(seconds); }
  void noteStep(std::string_view words) override { active_->noteStep(words); }

  /// The trace goes to whichever line the port turns out to be.
  void setTrace(std::unique_ptr<LineTrace> trace) { trace_ = std::move(trace); }
  void setWakeFd(int fd, std::function<bool()> wanted = {});
  /// Async-signal-safe, for either kind of line.
  static void wakeForSignal();
  static void hangUpForSignal();

 private:
  void choose(int port);

  std::unique_ptr<SerialDevice> device_;
  std::unique_ptr<NetworkLine> network_;
  SerialLine* active_ = nullptr;
  bool chosen_ = false;
  int wakeFd_ = -1;
  std::function<bool()> wakeWanted_;
  std::unique_ptr<LineTrace> trace_;
};

}  // namespace nx
