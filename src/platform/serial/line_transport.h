#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/line_format.h"
#include "platform/serial_line.h"

namespace nx {

class LineTrace;

/// What one wait of the line watches on a transport.
struct TransportWait {
  int dataFd = -1;       // readable when bytes (or a hang-up) may have come; -1: nothing to watch
  int changeFd = -1;     // readable on a modem-line change; -1: none
  double longest = -1;   // the longest a wait may sleep before the carrier is looked at again
};

/// What lies beneath the one buffered line (platform/serial/buffered_line.h): a termios device
/// or a connection to a terminal server. A transport moves bytes and modem lines; the receive
/// buffer, the wait and the trace of what passes are the line's. Failures throw PlatformError
/// naming the port.
class LineTransport {
 public:
  virtual ~LineTransport() = default;

  /// The port as messages name it: "/dev/ttyUSB0", "host 127.0.0.1 port 2001".
  virtual std::string name() const = 0;
  /// Sends one pre-open command line (text and CR LF) as the port is set up now.
  virtual void sendBeforeOpen(int port, std::string_view text) = 0;
  /// Opens the port in `format`, DTR and RTS up, stale received bytes gone.
  virtual void open(int port, const LineFormat& format) = 0;
  virtual bool isOpen() const = 0;
  /// Appends the line's bytes that have arrived to `data`, without waiting; the count
  /// appended. Protocol and modem-state reports among them are taken in on the way.
  virtual std::size_t receive(std::string& data) = 0;
  /// Drops what the far end and the kernel hold for this side, taking at most what was
  /// queued when it began.
  virtual void purgeReceive() = 0;
  /// Hands every byte to the port; after a hang-up they go nowhere.
  virtual void write(std::string_view bytes) = 0;
  virtual void setDtr(bool on) = 0;
  virtual bool carrierLost() = 0;
  /// Whether the carrier is reported among the received bytes (a Telnet connection): the line
  /// then reads what has come before it looks at the carrier.
  virtual bool carrierInBand() const { return false; }
  virtual FarEnd farEnd() = 0;
  /// What the next wait watches.
  virtual TransportWait waitOn() = 0;
  /// A wait found the change descriptor readable.
  virtual void changeSeen() {}
  /// A wait found the data descriptor hung up: true when that was known before (the rest of
  /// the wait then watches the others alone), false the first time.
  virtual bool hangUpSeen() = 0;
  /// Gives the port back; safe when it was never opened.
  virtual void close() = 0;
  /// Where the transport notes what it does (open, DTR, set-up); null for none.
  virtual void setTrace(LineTrace* trace) = 0;
};

}  // namespace nx
