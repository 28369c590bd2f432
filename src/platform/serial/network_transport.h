#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/com_port_setup.h"
#include "platform/serial/line_transport.h"
#include "platform/serial/network_port.h"
#include "platform/serial/telnet_codec.h"

namespace nx {

/// A port on the network beneath the line: a TCP connection to a terminal server that carries
/// the modem lines by the Telnet COM-PORT option (rfc2217://), or the line's bytes alone
/// (tcp://). It takes no lock file: the server keeps one client per port. Failures throw
/// PlatformError naming the host and the port.
class NetworkTransport : public LineTransport {
 public:
  explicit NetworkTransport(NetworkPort address);
  /// Over a connection made elsewhere (a test's or a harness's socket): `fd` is taken over.
  NetworkTransport(NetworkPort address, int connectedFd);
  ~NetworkTransport() override;
  NetworkTransport(const NetworkTransport&) = delete;
  NetworkTransport& operator=(const NetworkTransport&) = delete;

  std::string name() const override { return name_; }
  /// Connects (the connection is kept for the open that follows) and sends text and CR LF
  /// as line data.
  void sendBeforeOpen(int port, std::string_view text) override;
  /// Connects within 10 seconds (the name lookup included) unless connected. On an RFC 2217
  /// port: agrees binary mode both ways (a server that refuses it is refused) and the COM-PORT
  /// option, sets speed and framing (a rate of 0 leaves them) and flow control, each checked
  /// against the server's answer, raises DTR and RTS and asks for carrier changes. A server
  /// that does not answer DTR and RTS within a second has no modem lines (ser2net on a pty):
  /// carrier then reads as present until the connection closes. On a raw port: a server that
  /// opens with Telnet negotiation is refused (it wants rfc2217://).
  void open(int port, const LineFormat& format) override;
  bool isOpen() const override { return open_; }
  /// Throws PlatformError once the server has turned binary mode off (WONT or DONT BINARY)
  /// since the open: the line's bytes would no longer pass unchanged.
  std::size_t receive(std::string& data) override;
  /// PURGE-DATA to the server, then what the connection held when it began, dropped.
  void purgeReceive() override;
  /// 0xFF doubled on an RFC 2217 port; after the connection has closed the bytes are
  /// dropped, as a modem without carrier would.
  void write(std::string_view bytes) override;
  /// SET-CONTROL DTR ON or OFF; nothing on a raw TCP port.
  void setDtr(bool on) override;
  /// True when the connection has closed, or when a server with modem lines last reported
  /// carrier detect low.
  bool carrierLost() override;
  bool carrierInBand() const override { return true; }
  FarEnd farEnd() override;
  TransportWait waitOn() override;
  bool hangUpSeen() override { return false; }
  /// DTR off, what the server still sent taken, then an orderly shutdown and the close.
  void close() override;
  void setTrace(LineTrace* trace) override { trace_ = trace; }

  /// How long an open waits for the server: its answers on an RFC 2217 port (the COM-PORT
  /// option, then speed and framing; the modem lines), its first words on a raw one.
  struct SetUpLimits {
    double answers = kFramingAnswerSeconds;
    double modemLines = kModemLineAnswerSeconds;
    double rawLook = 0.2;
  };
  /// Shorter limits, for tests and harnesses whose server has said all it will say.
  void setLimits(const SetUpLimits& limits) { limits_ = limits; }

  /// Async-signal-safe: sends DTR OFF (made when the line opened) to the server of the open
  /// line and ends the connection.
  static void hangUpForSignal();

 private:
  bool rfc2217() const { return address_.protocol == NetworkPort::Protocol::Rfc2217; }
  void connectToServer();
  void adopt(int fd);
  /// Reads what the socket holds, at most `limit` bytes, into the read buffer: the count,
  /// 0 when the connection has closed (or failed), -1 when nothing waits.
  long recvRaw(std::size_t limit);
  /// Takes the protocol out of the first `count` bytes of the read buffer; the line's bytes go
  /// to `data`. The count of line bytes.
  std::size_t decode(std::size_t count, std::string& data);
  /// recvRaw and decode, a closed connection noted; the count of line bytes.
  std::size_t take(std::string& data, std::size_t limit);
  /// Waits up to `seconds` for the socket to bring something, taken into early_.
  void takeWithin(double seconds);
  void handle(const telnet::Event& event);
  void sendProtocol(const std::string& bytes);
  void sendControl(telnet::ComPort command, std::string_view value, const std::string& note);
  void noteClosed();
  void setUpComPort(const LineFormat& format);
  void lookForTelnet();
  /// Fails the open unless BINARY stands (refused either way: the port is refused).
  void requireBinary();
  [[noreturn]] void closedDuringSetUp();
  [[noreturn]] void failOpen(const std::string& why);

  NetworkPort address_;
  std::string name_;  // "host H port P", for messages
  int fd_ = -1;
  bool open_ = false;
  bool settingUp_ = false;  // the open waits for the server's answers
  bool heard_ = false;      // the server has sent something since the open began
  bool hungUp_ = false;     // the connection has closed: writes go nowhere, carrier lost
  bool modemLines_ = false; // the server answers the modem-line commands
  bool dcd_ = true;         // carrier detect as the server last reported it
  bool binaryOff_ = false;  // the server turned BINARY off after the open
  telnet::Decoder decoder_;
  telnet::Options options_;
  std::vector<telnet::Event> events_;
  std::vector<char> readBuffer_;
  std::string early_;       // the first line bytes received during the set-up
  // The answers the set-up waits for, kept only while it waits (a few dozen at most): the
  // command byte answered and the value received.
  std::vector<std::pair<unsigned char, std::string>> answers_;
  LineTrace* trace_ = nullptr;
  SetUpLimits limits_;
};

}  // namespace nx
