#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

/// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's choice).
int freeLoopbackPort();

/// Whether something listens on TCP `port` of the loopback address (read from /proc, so
/// that looking takes no connection).
bool listeningOn(int port);

/// Debian's ser2net in the foreground, serving ptys on loopback ports of its own, with its
/// configuration, pid file and output in `dir`; no UUCP lock files. Stopped (by its pid)
/// when destroyed.
class Ser2net {
 public:
  struct Port {
    std::string device;   // the pty slave it serves
    bool rfc2217 = true;  // telnet(rfc2217) or raw tcp
    int tcpPort = 0;      // filled in by start()
  };
  Ser2net(std::string dir, std::vector<Port> ports) : dir_(std::move(dir)), ports_(std::move(ports)) {}
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;
  ~Ser2net();

  /// Starts it and waits until every port listens; false (with `error`) when it would not.
  /// A port taken by someone else meanwhile makes it try again with fresh ones.
  bool start(std::string& error);
  /// "rfc2217://127.0.0.1:P" or "tcp://127.0.0.1:P" of port `i`.
  std::string url(std::size_t i) const;
  const std::vector<Port>& ports() const { return ports_; }
  void stop();

 private:
  std::string dir_;
  std::vector<Port> ports_;
  pid_t pid_ = -1;
};

}  // namespace e2e
