#pragma once
#include <string>

#include "line/serial_line.h"

namespace nx {

/// The real SerialLine: a POSIX serial device found through the port mapping, opened raw and
/// exclusive, read into a receive buffer of its own.
class SerialDevice : public SerialLine {
 public:
  SerialDevice();
  ~SerialDevice() override;

  void setCarrierMode(int mode) override;
  void sendBeforeOpen(int port, std::string_view text) override;
  void openLine(int port, int irq, int dataBits, int parity, long baud, int flow) override;
  void flushReceive() override;
  void setDtr(bool on) override;
  bool dataWaiting() override;
  int readByte() override;
  void writeString(std::string_view text) override;
  bool carrierLost() override;
  void closeLine() override;
  void waitForInput(double seconds) override;

  /// waitForInput also returns when this descriptor (the keyboard) is readable; -1 for none.
  void setWakeFd(int fd);
  /// Async-signal-safe: drops DTR and puts back the settings of the open device, if any.
  static void hangUpForSignal();

 private:
  int wakeFd_ = -1;
};

}  // namespace nx
