#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/line_trace.h"
#include "platform/serial/network_port.h"
#include "platform/serial/telnet_codec.h"
#include "platform/serial_line.h"

namespace nx {

/// The SerialLine of a port on the network: a TCP connection to a terminal server that
/// carries the modem lines by the Telnet COM-PORT option (or, on a raw TCP port, the line's
/// bytes alone). It takes no lock file: the server keeps one client per port. Failures throw
/// PlatformError naming the host and the port, as the serial device's name its device.
class NetworkLine : public SerialLine {
 public:
  explicit NetworkLine(NetworkPort address);
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  void setCarrierMode(int mode) override;
  /// Connects (the connection is kept for the open that follows) and sends text and CR LF
  /// as line data.
  void sendBeforeOpen(int port, std::string_view text) override;
  /// Connects within 10 seconds unless connected. On an RFC 2217 port: agrees binary mode
  /// both ways and the COM-PORT option, sets speed and framing (a rate of 0 leaves them) and
  /// flow control, each checked against the server's answer, raises DTR and RTS and asks for
  /// carrier changes. A server that does not answer DTR and RTS within a second has no modem
  /// lines (ser2net on a pty): carrier then reads as present until the connection closes.
  void openLine(int port, int irq, const LineFormat& format) override;
  /// Asks the server to purge its receive buffer and discards what has arrived here.
  void flushReceive() override;
  /// SET-CONTROL DTR ON or OFF; nothing on a raw TCP port.
  void setDtr(bool on) override;
  bool dataWaiting() override;
  int readByte() override;
  std::string_view receivedBytes() override;
  void takeReceived(std::size_t count) override;
  /// Sends the bytes (0xFF doubled on an RFC 2217 port); after the connection has closed
  /// they are dropped, as a modem without carrier would.
  void writeString(std::string_view text) override;
  /// True when the connection has closed, or when a server with modem lines last reported
  /// carrier detect low.
  bool carrierLost() override;
  /// DTR off, then the connection closed.
  void closeLine() override;
  /// Sleeps until line data or a modem-state report arrives, the connection closes, a key is
  /// typed, a signal asks for the run's attention (wakeForSignal) or `seconds` pass.
  void waitForInput(double seconds) override;
  void noteStep(std::string_view words) override;

  void setTrace(std::unique_ptr<LineTrace> trace);
  /// As the serial device's: the keyboard `fd` wakes the waits that `wanted` allows.
  void setWakeFd(int fd, std::function<bool()> wanted = {});
  /// Async-signal-safe: ends the wait under way, or the next one at once.
  static void wakeForSignal();
  /// Async-signal-safe: sends DTR OFF to the server of the open line and ends the connection.
  static void hangUpForSignal();

 private:
  bool rfc2217() const { return address_.protocol == NetworkPort::Protocol::Rfc2217; }
  void connectToServer();
  /// Reads what the socket holds without waiting and takes the protocol out of it. False
  /// when nothing came.
  bool fill();
  /// Waits up to `seconds` for the socket to bring something, then fill(); false when
  /// nothing came.
  bool fillWithin(double seconds);
  void handle(const telnet::Event& event);
  void sendProtocol(const std::string& bytes);
  void sendControl(telnet::ComPort command, std::string_view value, const std::string& note);
  void noteClosed();
  [[noreturn]] void failOpen(const std::string& why);

  NetworkPort address_;
  std::string name_;  // "host H port P", for messages
  int fd_ = -1;
  int wakeFd_ = -1;
  std::function<bool()> wakeWanted_;
  bool open_ = false;
  bool hungUp_ = false;     // the connection has closed: writes go nowhere, carrier lost
  bool modemLines_ = false; // the server answers the modem-line commands
  bool dcd_ = true;         // carrier detect as the server last reported it
  telnet::Decoder decoder_;
  telnet::Options options_;
  std::vector<telnet::Event> events_;
  std::vector<char> readBuffer_;
  std::string data_;        // the line's bytes received and not yet taken
  std::size_t head_ = 0;
  std::size_t lastFill_ = 0;  // line bytes the last read brought, until the next wait
  // The answers the open waits for: the command byte answered and the value received.
  std::vector<std::pair<unsigned char, std::string>> answers_;
  std::unique_ptr<LineTrace> trace_;
};

}  // namespace nx
