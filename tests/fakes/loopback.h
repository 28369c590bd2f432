#pragma once
// The far ends of the line tests: a TCP port on 127.0.0.1 for a terminal server, and a read of
// what arrives at a descriptor (a pty's master, a server's socket).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace nx {

/// A socket listening on 127.0.0.1 at a port the system picks (SOCK_CLOEXEC and
/// `socketFlags`, such as SOCK_NONBLOCK): its descriptor, and its port in `port`; -1 when it
/// cannot be made. A `backlog` below 0 binds without listening: only the port is wanted.
inline int listenOnLoopback(int& port, int socketFlags = 0, int backlog = 1) {
  port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (backlog >= 0 && ::listen(fd, backlog) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

/// Reads `fd` until `count` bytes have come or five seconds have passed.
inline std::string readFor(int fd, std::size_t count) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < count && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace nx
