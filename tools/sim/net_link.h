#pragma once
#include <poll.h>

#include <functional>
#include <string>

#include "platform/serial/telnet_codec.h"

namespace sim {

/// The simulator as a terminal server: it listens on a TCP port and serves one client at a
/// time, as an RFC 2217 server (it answers the COM-PORT commands, reports carrier detect by
/// NOTIFY-MODEMSTATE and can lower it while the connection stays) or as a raw TCP port. The
/// dialogue sees the client's bytes on master(), a local socket, as it sees a pty's; what it
/// writes there goes to the client, 0xFF doubled on a Telnet connection.
class NetLink {
 public:
  NetLink() = default;
  NetLink(const NetLink&) = delete;
  NetLink& operator=(const NetLink&) = delete;
  ~NetLink();

  /// Listens at `where`, "rfc2217:HOST:PORT" or "tcp:HOST:PORT" (PORT 0: one the kernel
  /// picks). False with `error` set on failure.
  bool open(const std::string& where, std::string& error);
  /// The address to give the program: "rfc2217://HOST:PORT" or "tcp://HOST:PORT".
  const std::string& address() const { return address_; }
  int master() const { return pair_[0]; }
  /// No client is connected.
  bool slaveClosed() const { return client_ < 0; }
  /// Adds the descriptors the server watches to `fds`; returns how many.
  int pollFds(pollfd* fds) const;
  /// Accepts a client, relays both ways and answers the protocol, after a poll of pollFds.
  void service(const pollfd* fds, int count);
  /// Whether carrier detect can be lowered while the connection stays (RFC 2217).
  bool reportsCarrier() const { return rfc2217_; }
  /// Reports carrier detect low to the client.
  void lowerCarrier();
  /// Tells the client that the server no longer sends in binary mode (IAC WONT BINARY).
  void turnBinaryOff();
  /// Ends the connection: the server has gone.
  void close();
  /// Sends each Telnet command, and each doubled 0xFF, in two writes a moment apart.
  void splitCommands(bool on) { split_ = on; }
  /// Told of every DTR and RTS change the client asks for.
  std::function<void(const std::string&)> note;

 private:
  void accept();
  void fromClient();
  void toClient();
  void answer(const nx::telnet::Event& event);
  void sendToClient(const std::string& bytes, bool command);
  void dropClient();

  bool rfc2217_ = true;
  bool split_ = false;
  std::string address_;
  int listener_ = -1;
  int client_ = -1;
  int pair_[2] = {-1, -1};
  unsigned char modemState_ = 0xB0;  // DCD, DSR and CTS up
  nx::telnet::Decoder decoder_;
  nx::telnet::Options options_{{nx::telnet::kBinary, nx::telnet::kSuppressGoAhead},
                               {nx::telnet::kBinary, nx::telnet::kComPort}};
};

}  // namespace sim
