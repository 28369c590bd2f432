#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial/line_trace.h"
#include "platform/serial/line_transport.h"
#include "platform/serial_line.h"

namespace nx {

/// The real SerialLine: one receive buffer, one wait and one trace over the transport that
/// the port's name makes (platform/serial/port_map.h): a termios device for a device path,
/// a terminal server's port for rfc2217://HOST:PORT or tcp://HOST:PORT. The transport is
/// chosen when the port is first used (the pre-open commands or the open); a malformed
/// network name throws PlatformError there.
class BufferedLine : public SerialLine {
 public:
  BufferedLine() = default;
  /// Over a transport given beforehand (tests, harnesses): the port's name is not looked at.
  explicit BufferedLine(std::unique_ptr<LineTransport> transport);
  ~BufferedLine() override;
  BufferedLine(const BufferedLine&) = delete;
  BufferedLine& operator=(const BufferedLine&) = delete;

  void checkPort(int port) override;
  void sendBeforeOpen(int port, std::string_view text) override;
  void openLine(int port, int irq, const LineFormat& format) override;
  /// Drops what the buffer holds and what the transport held when the flush began.
  void flushReceive() override;
  void setDtr(bool on) override;
  /// What the buffer holds, refilled with one large read when it is empty.
  std::string_view receivedBytes() override;
  void takeReceived(std::size_t count) override;
  /// Handed to the trace first, so that a write that flow control holds shows there while
  /// it waits.
  void writeString(std::string_view text) override;
  bool carrierLost() override;
  FarEnd farEnd() override;
  std::string portName() override { return transport_ ? transport_->name() : std::string(); }
  void closeLine() override;
  /// Sleeps until a byte arrives, the line hangs up, a key is typed, a signal asks for the
  /// run's attention (wakeForSignal), the carrier changes, or `seconds` pass (at most as long
  /// as the transport lets a wait go without a look at its carrier). After reads of a few
  /// bytes each, as a slow line brings them, it first lets more gather for a few
  /// milliseconds, woken by anything but the line. After a read of a few kilobytes (a line at
  /// full speed) it returns at once: the next turn reads first, and waits if that finds nothing.
  void waitForInput(double seconds) override;
  void noteStep(std::string_view words) override;

  /// Every chunk read and written from now on, and what the transport does, goes to `trace`;
  /// none when it is null. Costs nothing per byte.
  void setTrace(std::unique_ptr<LineTrace> trace);
  /// waitForInput also returns when `fd` (the keyboard; -1 for none) is readable, at those
  /// waits for which `wanted` (when given) says so: keys that are not read, or that are meant
  /// for another job (a run in the background), must not wake every wait at once. A wait the
  /// keyboard may not wake lasts at most a quarter of a second, so that the run finds itself
  /// back in the foreground soon (nothing announces it).
  void setWakeFd(int fd, std::function<bool()> wanted = {});
  /// Async-signal-safe: ends the wait under way, or the next one at once.
  static void wakeForSignal();
  /// Async-signal-safe: hangs up the open line, whichever its transport (DTR off, the lock
  /// file removed, the connection ended).
  static void hangUpForSignal();

 private:
  enum class WaitEnd { Time, Woken, HungUp };
  LineTransport& transport(int port);
  /// Reads what the transport has into the buffer, when the buffer is empty.
  void fill();
  /// One poll of at most `seconds` on the line's descriptor `dataFd` (-1: not watched), the
  /// keyboard `keys` (-1: none), the signal wake and the transport's change descriptor. What
  /// came is read by the turn that follows (a modem-state report among it counts at its
  /// carrier look), so that a fast line's bytes gather meanwhile.
  WaitEnd pollOnce(int dataFd, int keys, int changeFd, double seconds);

  std::unique_ptr<LineTransport> transport_;
  std::unique_ptr<LineTrace> trace_;
  int wakeFd_ = -1;
  std::function<bool()> wakeWanted_;
  std::string data_;           // received bytes; those from head_ on are not yet taken
  std::size_t head_ = 0;
  std::size_t lastFill_ = 0;   // bytes the last read brought, until the next wait
  int smallReads_ = 0;         // reads of a few bytes in a row since the last write
};

}  // namespace nx
