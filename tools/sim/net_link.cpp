/*
 * Relays bytes between one TCP client and a local socket pair: the caller uses pair_[0], and this
 * code works the other end, pair_[1]. After open() has succeeded, the caller polls what pollFds()
 * lists and hands the results to service(), which accepts a client or moves bytes one way or the
 * other. In RFC 2217 mode the decoder parts Telnet events from data, the events are answered
 * straight to the client, and outgoing 0xFF bytes are escaped.
 */
#include "net_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {
namespace {

using namespace nx::telnet;

// The pause between the two halves of a split command: long enough that they arrive in
// reads of their own.
constexpr int kSplitPauseMs = 30;

// Carries on through partial sends, waiting up to 100 ms a round while the socket is full. Another
// error ends it silently with the rest unsent; MSG_NOSIGNAL makes a vanished client such an error
// and not a SIGPIPE.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

NetLink::~NetLink() {
  close();
  if (listener_ >= 0) ::close(listener_);
  for (int& fd : pair_)
    if (fd >= 0) ::close(fd);
}

bool NetLink::open(const std::string& where, std::string& error) {
  const std::size_t colon = where.find(':');
  const std::size_t last = where.rfind(':');
  // A single colon leaves the port or the host out. The port follows the last colon because an
  // IPv6 host has colons of its own: rfc2217:[::1]:0 is cut at positions 7 and 13, which leaves
  // [::1] as the host.
  if (colon == std::string::npos || last == colon) {
    error = "--listen wants rfc2217:HOST:PORT or tcp:HOST:PORT, not " + where;
    return false;
  }
  const std::string scheme = where.substr(0, colon);
  if (scheme != "rfc2217" && scheme != "tcp") {
    error = "--listen wants rfc2217: or tcp:, not " + scheme + ":";
    return false;
  }
  rfc2217_ = scheme == "rfc2217";
  std::string host = where.substr(colon + 1, last - colon - 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = where.substr(last + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); gai != 0) {
    error = "cannot listen at " + where + ": " + gai_strerror(gai);
    return false;
  }
  listener_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool ok = listener_ >= 0 && ::bind(listener_, found->ai_addr, found->ai_addrlen) == 0 &&
                  ::listen(listener_, 4) == 0;
  freeaddrinfo(found);
  if (!ok) {
    error = "cannot listen at " + where + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  // With port 0 the number is known only after bind, so the address is built from the bound socket
  // and not from `where`.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
  char text[INET6_ADDRSTRLEN] = {};
  int boundPort = 0;
  if (bound.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    boundPort = ntohs(a->sin6_port);
    address_ = scheme + "://[" + text + "]:" + std::to_string(boundPort);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    boundPort = ntohs(a->sin_port);
    address_ = scheme + "://" + text + ":" + std::to_string(boundPort);
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_) != 0) {
    error = std::string("cannot make a socket pair: ") + std::strerror(errno);
    return false;
  }
  fcntl(pair_[0], F_SETFL, fcntl(pair_[0], F_GETFL) | O_NONBLOCK);
  fcntl(pair_[1], F_SETFL, fcntl(pair_[1], F_GETFL) | O_NONBLOCK);
  return true;
}

// The caller's array needs room for two entries. The listener is left out while a client is
// connected, so further connections wait in its queue.
int NetLink::pollFds(pollfd* fds) const {
  int n = 0;
  if (client_ < 0) {
    fds[n++] = {listener_, POLLIN, 0};
  } else {
    fds[n++] = {client_, POLLIN, 0};
    fds[n++] = {pair_[1], POLLIN, 0};
  }
  return n;
}

void NetLink::service(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // When fromClient() drops the client, the pair's entry can still be served in the same pass;
    // sendToClient() then discards what was read.
    if (fds[i].fd == listener_) accept();
    else if (fds[i].fd == client_) fromClient();
    else if (fds[i].fd == pair_[1]) toClient();
  }
}

void NetLink::accept() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (client_ >= 0) {  // one client per port, as a terminal server keeps it
    const char busy[] = "Port already in use\r\n";
    writeAll(fd, busy, sizeof busy - 1);
    ::close(fd);
    return;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client_ = fd;
  // Each client starts afresh: a lowered carrier, a half-decoded command or the options of the
  // last connection would otherwise carry over.
  modemState_ = 0xB0;
  decoder_ = Decoder();
  options_ = Options({kBinary, kSuppressGoAhead}, {kBinary, kComPort});
}

void NetLink::dropClient() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

void NetLink::sendToClient(const std::string& bytes, bool command) {
  if (client_ < 0 || bytes.empty()) return;
  // A five-byte command leaves as two bytes, a pause and three bytes, which tests that the
  // client's decoder keeps its state between reads.
  if (split_ && command && bytes.size() > 1) {
    const std::size_t half = bytes.size() / 2;
    writeAll(client_, bytes.data(), half);
    ::poll(nullptr, 0, kSplitPauseMs);
    writeAll(client_, bytes.data() + half, bytes.size() - half);
    return;
  }
  writeAll(client_, bytes.data(), bytes.size());
}

void NetLink::fromClient() {
  char buffer[16 * 1024];
  const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
  // Zero is the client's orderly end. Dropping it makes slaveClosed() true, which is how the
  // caller learns of it.
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    dropClient();
    return;
  }
  std::string data;
  if (rfc2217_) {
    std::vector<Event> events;
    decoder_.decode(std::string_view(buffer, static_cast<std::size_t>(n)), data, events);
    for (const Event& e : events) answer(e);
  } else {
    data.assign(buffer, static_cast<std::size_t>(n));
  }
  // The dialogue reads the other end as it reads a pty.
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(pair_[1], data.data() + done, data.size() - done);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{pair_[1], POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

void NetLink::toClient() {
  char buffer[16 * 1024];
  const ssize_t n = ::read(pair_[1], buffer, sizeof buffer);
  if (n <= 0) return;
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  if (!rfc2217_) {
    sendToClient(std::string(bytes), false);
    return;
  }
  if (!split_) {
    sendToClient(escapeData(bytes), false);
    return;
  }
  // A doubled 0xFF split between its two bytes.
  std::size_t from = 0;
  // For the bytes 41 FF 42 this sends 41, then FF and FF with the pause between them, and leaves
  // 42 for the send after the loop. An FF at the front gives an empty piece, which sendToClient()
  // ignores.
  for (std::size_t at = bytes.find('\xFF'); at != std::string_view::npos; at = bytes.find('\xFF', from)) {
    sendToClient(std::string(bytes.substr(from, at - from)), false);
    sendToClient("\xFF\xFF", true);
    from = at + 1;
  }
  sendToClient(std::string(bytes.substr(from)), false);
}

void NetLink::answer(const Event& event) {
  if (event.kind == Event::Kind::Option) {
    sendToClient(options_.receive(event.verb, event.option), true);
    return;
  }
  if (event.command >= kServerReply) return;
  const auto command = static_cast<ComPort>(event.command);
  std::string value = event.value;
  if (command == ComPort::SetControl && !value.empty()) {
    const auto v = static_cast<unsigned char>(value[0]);
    const char* what = v == kDtrOn ? "DTR on" : v == kDtrOff ? "DTR off" : v == kRtsOn ? "RTS on"
                     : v == kRtsOff ? "RTS off" : nullptr;
    if (what && note) note(what);
  }
  // The requested value is echoed as accepted, and no setting is applied to anything.
  sendToClient(comPortCommand(static_cast<unsigned char>(event.command + kServerReply), value), true);
  // The current state follows at once, so that the client knows the carrier without waiting for a
  // change.
  if (command == ComPort::SetModemstateMask || command == ComPort::NotifyModemstate)
    sendToClient(comPortCommand(kServerReply + static_cast<unsigned char>(ComPort::NotifyModemstate),
                                std::string(1, static_cast<char>(modemState_))),
                 true);
}

void NetLink::lowerCarrier() {
  // The delta bit marks the change and belongs to this one report. Starting from 0xB0, 0x38 is
  // sent and 0x30 is kept, so a later report from answer() shows the carrier low but not newly
  // changed.
  modemState_ = static_cast<unsigned char>((modemState_ & ~kModemStateDcd) | 0x08);  // delta DCD
  sendToClient(comPortCommand(kServerReply + static_cast<unsigned char>(ComPort::NotifyModemstate),
                              std::string(1, static_cast<char>(modemState_))),
               true);
  modemState_ &= static_cast<unsigned char>(~0x08);
}

void NetLink::turnBinaryOff() {
  if (rfc2217_) sendToClient(optionCommand(kWont, kBinary), true);
}

// The listener and the pair stay open until the destructor, so the address remains bound.
void NetLink::close() { dropClient(); }

}  // namespace sim
