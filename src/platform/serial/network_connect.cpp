#include "platform/serial/network_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/system/monotonic.h"
#include "platform/system/poll_wait.h"

namespace nx {
namespace {

constexpr int kOn = 1;

double secondsLeft(long long until) { return (until - monotonicMicros()) / 1e6; }

/// One asynchronous lookup: what glibc's resolver thread works on must outlive a lookup that
/// is given up and cannot be cancelled, so such a one is left to the resolver.
struct Lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
  ~Lookup() {
    if (request.ar_result) ::freeaddrinfo(request.ar_result);
  }
};

/// The host's addresses in `found` (kept alive by `kept`), looked up within the limit; a
/// failure says why, after `failed`.
PlatformStatus lookUp(const NetworkPort& address, double seconds, long long until,
                      const std::string& failed, addrinfo*& found, std::unique_ptr<Lookup>& kept) {
  auto lookup = std::make_unique<Lookup>();
  lookup->host = address.host;
  lookup->port = address.port;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->request};
  int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc == 0) {
    for (;;) {
      rc = ::gai_error(&lookup->request);
      if (rc != EAI_INPROGRESS) break;
      const double left = secondsLeft(until);
      if (left <= 0) break;
      const auto whole = static_cast<time_t>(left);
      timespec limit{whole, static_cast<long>((left - static_cast<double>(whole)) * 1e9)};
      ::gai_suspend(list, 1, &limit);
    }
  }
  if (rc == EAI_INPROGRESS) {
    if (::gai_cancel(&lookup->request) != EAI_CANCELED) lookup.release();  // still in use
    return PlatformStatus::said(failed + "the name " + address.host +
                                " was not looked up within " +
                                std::to_string(static_cast<int>(seconds)) + " seconds");
  }
  if (rc != 0)
    return PlatformStatus::said(failed +
                                (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
  found = lookup->request.ar_result;
  if (!found) return PlatformStatus::said(failed + "no address");
  kept = std::move(lookup);
  return PlatformStatus::success();
}

}  // namespace

PlatformStatus connectWithin(const NetworkPort& address, double seconds, int& fd) {
  const std::string name = describeNetworkPort(address);
  const long long until = monotonicMicros() + static_cast<long long>(seconds * 1e6);
  const std::string failed = "cannot connect to " + name + ": ";
  addrinfo* found = nullptr;
  std::unique_ptr<Lookup> kept;
  if (PlatformStatus looked = lookUp(address, seconds, until, failed, found, kept); !looked)
    return looked;
  std::string why = "no address";
  fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        socklen_t size = sizeof error;
        if (pollWithin(&p, 1, secondsLeft(until)) == 0) error = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    if (error != 0) {
      why = error == ETIMEDOUT ? "no answer within " + std::to_string(static_cast<int>(seconds)) +
                                     " seconds"
                               : std::strerror(error);
      ::close(fd);
      fd = -1;
      if (secondsLeft(until) <= 0) break;
    }
  }
  if (fd < 0) return PlatformStatus::said(failed + why);
  // Commands and answers are small and wait on each other: no coalescing delay. A server
  // that vanishes without a word is found out in the end.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &kOn, sizeof kOn);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &kOn, sizeof kOn);
  return PlatformStatus::success();
}

}  // namespace nx
