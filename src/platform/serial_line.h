#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/line_format.h"

namespace nx {

/// The far end of an open line: there; its carrier detect reported low (only a line with
/// modem lines can tell: a UART, a USB modem, a terminal server's port with them; a pty or a
/// raw TCP port never does); a network connection closed by the server; or a device that
/// shows its hang-up, with or without modem lines (a read's EIO or end, POLLHUP, a device
/// gone: a pty whose other end closed, a USB modem unplugged).
enum class FarEnd { Present, CarrierDown, Closed, HungUp };

/// The channel's serial port with its modem. Failures of the open or of a write throw
/// PlatformError with a short message (see platform/system/failure.h).
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  /// Whether the port could be opened, asked without touching it: what it maps to, and for a
  /// device whether it is one the run may use and lock (platform/serial/port_check.h); throws
  /// PlatformError when it could not. A line that stands for no real port has nothing to
  /// refuse.
  virtual void checkPort(int) {}
  /// Sends one pre-open command line (the text and CR LF) to the port's own device, before
  /// the line is opened.
  virtual void sendBeforeOpen(int port, std::string_view text) = 0;
  /// Opens the port (1-4 = COM1-COM4, other values a base address), raw, in the given format
  /// (a rate of 0 keeps the speed and framing as they are); DTR and RTS up.
  virtual void openLine(int port, int irq, const LineFormat& format) = 0;
  /// Discards every received byte not yet read.
  virtual void flushReceive() = 0;
  virtual void setDtr(bool on) = 0;
  /// Every received byte not yet taken, in order, NULs included; empty when none waits.
  /// Never waits. The view stays valid until the next call on the line.
  virtual std::string_view receivedBytes() = 0;
  /// Takes the first `count` bytes of receivedBytes(): the rest stay queued.
  virtual void takeReceived(std::size_t count) = 0;
  /// Sends every byte of text, in order.
  virtual void writeString(std::string_view text) = 0;
  /// True only when the line is open and carrier detect is low (a device that has hung up,
  /// a connection that has closed: low too). The line never acts on it by itself.
  virtual bool carrierLost() = 0;
  /// How the far end stands, as far as the line can tell (see FarEnd).
  virtual FarEnd farEnd() = 0;
  /// The port as messages name it ("/dev/ttyUSB0", "host 127.0.0.1 port 2001"); "" before
  /// the port is known.
  virtual std::string portName() = 0;
  /// Gives the port back (does nothing when it was never opened) and hangs up.
  virtual void closeLine() = 0;
  /// Yields until a byte or a key may be waiting, or `seconds` have passed.
  virtual void waitForInput(double seconds) = 0;
  /// Marks where a step of the run begins ("7 dialling") in the line's trace, when there is
  /// one; nothing else.
  virtual void noteStep(std::string_view) {}
};

}  // namespace nx
