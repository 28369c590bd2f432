#include "platform/serial/network_transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/serial/com_port_setup.h"
#include "platform/serial/line_trace.h"
#include "platform/serial/network_connect.h"
#include "platform/system/failure.h"
#include "platform/system/full_write.h"
#include "platform/system/monotonic.h"
#include "platform/system/poll_wait.h"
#include "platform/system/signal_shared.h"
#include "platform/system/text.h"

namespace nx {
namespace {

using namespace telnet;

constexpr double kConnectSeconds = 10;
constexpr double kWriteStallSeconds = 60;
constexpr std::size_t kReadChunk = 64 * 1024;
// What the close still takes from the server before its orderly shutdown, and how long it
// waits for the server's own end.
constexpr std::size_t kCloseTakesAtMost = 64 * 1024;
constexpr double kCloseWaitSeconds = 0.1;
constexpr int kOn = 1;
// How much of what the server says before it closes during the set-up is read for the reason;
// the line's bytes of the set-up are kept to that much (they are dropped at the open anyway).
constexpr std::size_t kServerWordsRead = 80;
// The most COM-PORT answers the set-up keeps: it asks for eight. A server that sends more
// before the ones asked for is not believed.
constexpr std::size_t kAnswersKept = 64;

// The connected socket and the bytes that hang up its port, for the stop-signal path.
struct OpenSocket {
  int fd;
  unsigned char hangUp[16];
  std::size_t hangUpLength;
};
SignalShared<OpenSocket> gOpenSocket;

double secondsLeft(long long until) { return (until - monotonicMicros()) / 1e6; }

long long deadline(double seconds) {
  return monotonicMicros() + static_cast<long long>(seconds * 1e6);
}

}  // namespace

NetworkTransport::NetworkTransport(NetworkPort address)
    : address_(std::move(address)),
      name_(describeNetworkPort(address_)),
      options_({kBinary, kSuppressGoAhead, kComPort}, {kBinary, kSuppressGoAhead}),
      readBuffer_(kReadChunk) {}

NetworkTransport::NetworkTransport(NetworkPort address, int connectedFd)
    : NetworkTransport(std::move(address)) {
  adopt(connectedFd);
}

NetworkTransport::~NetworkTransport() { close(); }

void NetworkTransport::connectToServer() {
  int fd = -1;
  if (PlatformStatus connected = connectWithin(address_, kConnectSeconds, fd); !connected)
    throw PlatformError(std::move(connected));
  adopt(fd);
}

void NetworkTransport::adopt(int fd) {
  fd_ = fd;
  hungUp_ = false;
  dcd_ = true;
  OpenSocket published{fd, {}, 0};
  if (rfc2217()) {
    const std::string dtrOff = comPortCommand(ComPort::SetControl, std::string(1, char(kDtrOff)));
    published.hangUpLength = std::min(dtrOff.size(), sizeof published.hangUp);
    std::memcpy(published.hangUp, dtrOff.data(), published.hangUpLength);
  }
  gOpenSocket.publish(published);
  if (trace_) trace_->note("connected to " + name_);
  if (rfc2217())
    sendProtocol(options_.ask(kWill, kBinary) + options_.ask(kDo, kBinary) +
                 options_.ask(kWill, kComPort));
}

void NetworkTransport::sendProtocol(const std::string& bytes) {
  if (bytes.empty() || fd_ < 0 || hungUp_) return;
  if (writeFully(fd_, bytes, kWriteStallSeconds, WriteBy::SocketSend) != WriteEnd::Done)
    noteClosed();
}

void NetworkTransport::sendControl(ComPort command, std::string_view value,
                                   const std::string& note) {
  if (trace_) trace_->note(comPortName(static_cast<unsigned char>(command)) + " " + note);
  sendProtocol(comPortCommand(command, value));
}

void NetworkTransport::noteClosed() {
  if (hungUp_) return;
  hungUp_ = true;
  if (trace_) trace_->note("the server closed the connection: carrier lost");
}

void NetworkTransport::handle(const Event& event) {
  if (event.kind == Event::Kind::Option) {
    sendProtocol(options_.receive(event.verb, event.option));
    // Without binary mode the server may change the line's bytes (CR NUL, the high bit): the
    // call's text could no longer be trusted, so the next receive ends it.
    if (open_ && event.option == kBinary && (event.verb == kWont || event.verb == kDont)) {
      binaryOff_ = true;
      if (trace_) trace_->note(std::string("the server turned binary mode off (") +
                               (event.verb == kWont ? "WONT" : "DONT") + " BINARY)");
    }
    return;
  }
  if (event.command == kServerReply + static_cast<unsigned char>(ComPort::NotifyModemstate)) {
    const bool dcd = !event.value.empty() &&
                     (static_cast<unsigned char>(event.value[0]) & kModemStateDcd);
    if (trace_) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x",
                    event.value.empty() ? 0 : static_cast<unsigned char>(event.value[0]));
      trace_->note(std::string("NOTIFY-MODEMSTATE ") + hex + (dcd ? ": DCD on" : ": DCD off") +
                   (modemLines_ || !open_ ? "" : " (ignored: the port has no modem lines)"));
    }
    dcd_ = dcd;
    return;
  }
  if (settingUp_ && event.command >= kServerReply && answers_.size() < kAnswersKept)
    answers_.emplace_back(event.command, event.value);
}

long NetworkTransport::recvRaw(std::size_t limit) {
  ssize_t n;
  do {
    n = ::recv(fd_, readBuffer_.data(), std::min(readBuffer_.size(), limit), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
  return n > 0 ? static_cast<long>(n) : 0;
}

std::size_t NetworkTransport::decode(std::size_t count, std::string& data) {
  const std::size_t before = data.size();
  const std::string_view bytes(readBuffer_.data(), count);
  if (rfc2217()) {
    events_.clear();
    decoder_.decode(bytes, data, events_);
    for (const Event& e : events_) handle(e);
  } else {
    data.append(bytes);
  }
  return data.size() - before;
}

std::size_t NetworkTransport::take(std::string& data, std::size_t limit) {
  if (fd_ < 0 || hungUp_ || limit == 0) return 0;
  const long n = recvRaw(limit);
  if (n == 0) noteClosed();
  if (n <= 0) return 0;
  heard_ = true;
  // What came is acknowledged at once. After the dialogue's turns the connection holds its
  // acknowledgements back for an answer to carry them, and a server that holds its next small
  // write until the last is acknowledged (Nagle's rule, ser2net's default) then sends a
  // report in stalls.
  ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &kOn, sizeof kOn);
  return decode(static_cast<std::size_t>(n), data);
}

std::size_t NetworkTransport::receive(std::string& data) {
  if (!open_) return 0;
  const std::size_t got = take(data, readBuffer_.size());
  if (binaryOff_)
    throw PlatformError(name_ + " turned binary mode (Telnet BINARY) off during the call: the "
                                "line's bytes would no longer pass unchanged");
  return got;
}

void NetworkTransport::takeWithin(double seconds) {
  if (fd_ < 0 || hungUp_) return;
  if (readableWithin(fd_, seconds) || seconds <= 0) take(early_, readBuffer_.size());
  if (early_.size() > kServerWordsRead) early_.resize(kServerWordsRead);
}

void NetworkTransport::failOpen(const std::string& why) {
  settingUp_ = false;
  answers_.clear();
  if (fd_ >= 0) {
    gOpenSocket.withdraw();
    ::close(fd_);
    fd_ = -1;
  }
  throw PlatformError(why);
}

void NetworkTransport::closedDuringSetUp() {
  // What the server said before it closed may still wait unread: a write that found the
  // connection gone ends the reading.
  long n;
  while (early_.size() < kServerWordsRead && (n = recvRaw(512)) > 0)
    decode(static_cast<std::size_t>(n), early_);
  failOpen(closedDuringSetUpReason(name_, early_));
}

void NetworkTransport::sendBeforeOpen(int, std::string_view text) {
  if (fd_ < 0) connectToServer();
  if (trace_) trace_->note("pre-open command to " + name_);
  const std::string line = std::string(text) + std::string(kLineEnd);
  if (trace_) trace_->record(LineTrace::Direction::Sent, line.data(), line.size());
  write(line);
}

void NetworkTransport::requireBinary() {
  if (options_.mineRefused(kBinary) || options_.theirsRefused(kBinary))
    failOpen(name_ + " refused binary mode (Telnet BINARY): the line's bytes would not pass "
                     "unchanged");
}

void NetworkTransport::setUpComPort(const LineFormat& format) {
  const std::string raw = ": for a raw TCP port write tcp://" + networkAddress(address_);
  // The COM-PORT commands go once the server has taken the option.
  const long long until = deadline(limits_.answers);
  while (!options_.mineOn(kComPort)) {
    if (options_.mineRefused(kComPort))
      failOpen(name_ + " does not take the COM-PORT option (RFC 2217)" + raw);
    if (hungUp_) closedDuringSetUp();
    requireBinary();
    if (secondsLeft(until) <= 0) {
      const std::string seconds = std::to_string(int(limits_.answers)) + " seconds";
      // A server that has said nothing at all is silent, not raw: a raw port's bytes are the
      // line's, and only a server that spoke without Telnet is pointed at tcp://.
      if (!heard_)
        failOpen(name_ + " accepted the connection and then said nothing for " + seconds +
                 ": no Telnet negotiation, no COM-PORT answer (RFC 2217)");
      failOpen(name_ + " did not take the COM-PORT option (RFC 2217) within " + seconds + raw);
    }
    takeWithin(secondsLeft(until));
  }
  const std::vector<SetUpRequest> asked = setUpRequests(format);
  for (const SetUpRequest& a : asked) sendControl(a.command, a.value, a.shown);
  const long long framingUntil = deadline(limits_.answers);
  const long long modemUntil = deadline(limits_.modemLines);
  for (;;) {
    if (hungUp_) closedDuringSetUp();
    requireBinary();
    const bool modemTimeUp = secondsLeft(modemUntil) <= 0;
    const SetUpVerdict verdict =
        judgeSetUp(asked, answers_, modemTimeUp, secondsLeft(framingUntil) <= 0);
    if (verdict.state == SetUpVerdict::State::Failed) failOpen(name_ + " " + verdict.why);
    if (verdict.state == SetUpVerdict::State::Done) {
      modemLines_ = verdict.modemLines;
      break;
    }
    takeWithin(std::max(0.0, modemTimeUp ? secondsLeft(framingUntil)
                                         : std::min(secondsLeft(framingUntil),
                                                    secondsLeft(modemUntil))));
  }
  if (!modemLines_) {
    dcd_ = true;
    if (trace_) trace_->note(name_ + " did not answer DTR and RTS: a port without modem lines");
  }
}

void NetworkTransport::lookForTelnet() {
  // A raw port has nothing to agree; a server that refuses a second client says so and
  // closes at once, and a Telnet server opens with its negotiation: a short look finds both.
  const long long until = deadline(limits_.rawLook);
  while (!hungUp_ && secondsLeft(until) > 0) {
    takeWithin(secondsLeft(until));
    if (early_.size() >= 2 && static_cast<unsigned char>(early_[0]) == kIac &&
        static_cast<unsigned char>(early_[1]) >= kSb && static_cast<unsigned char>(early_[1]) < kIac)
      failOpen("the server at " + networkAddress(address_) + " speaks Telnet: write rfc2217://" +
               networkAddress(address_));
  }
  if (hungUp_) closedDuringSetUp();
}

void NetworkTransport::open(int, const LineFormat& format) {
  if (open_) close();
  if (fd_ < 0) connectToServer();
  early_.clear();
  answers_.clear();
  settingUp_ = true;
  heard_ = false;
  if (rfc2217()) setUpComPort(format);
  else lookForTelnet();
  settingUp_ = false;
  answers_.clear();
  answers_.shrink_to_fit();
  early_.clear();
  open_ = true;
  if (trace_)
    trace_->note("line " + name_ + " opened" +
                 (rfc2217() ? " at " + std::to_string(format.baud) + " baud" : " (raw TCP)"));
}

void NetworkTransport::purgeReceive() {
  if (!open_) return;
  if (rfc2217())
    sendControl(ComPort::PurgeData, std::string(1, char(kPurgeReceive)), "receive buffer");
  // What was queued when the purge began, and no more: a server that keeps sending cannot
  // hold the run here.
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0) return;
  std::string dropped;
  for (auto left = static_cast<std::size_t>(queued); left > 0;) {
    const long n = recvRaw(left);
    if (n <= 0) break;
    decode(static_cast<std::size_t>(n), dropped);
    dropped.clear();
    left -= std::min(left, static_cast<std::size_t>(n));
  }
}

void NetworkTransport::write(std::string_view bytes) {
  if (fd_ < 0) throw PlatformError("cannot write: the serial line is not open");
  if (hungUp_) return;
  const WriteEnd end =
      rfc2217() ? writeFully(fd_, escapeData(bytes), kWriteStallSeconds, WriteBy::SocketSend)
                : writeFully(fd_, bytes, kWriteStallSeconds, WriteBy::SocketSend);
  switch (end) {
    case WriteEnd::Done: return;
    case WriteEnd::Stalled:
      throw PlatformError("cannot write to " + name_ + ": no byte accepted for " +
                          std::to_string(int(kWriteStallSeconds)) + " seconds");
    case WriteEnd::Failed: break;
  }
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
    noteClosed();
    return;
  }
  throw PlatformError("cannot write to " + name_ + ": " + std::strerror(errno));
}

void NetworkTransport::setDtr(bool on) {
  if (!open_) return;
  if (!rfc2217()) {
    if (trace_) trace_->note(on ? "DTR on: no modem lines on a raw TCP port"
                                : "DTR off: no modem lines on a raw TCP port");
    return;
  }
  sendControl(ComPort::SetControl, std::string(1, char(on ? kDtrOn : kDtrOff)),
              on ? "DTR on" : "DTR off");
}

bool NetworkTransport::carrierLost() { return open_ && (hungUp_ || (modemLines_ && !dcd_)); }

FarEnd NetworkTransport::farEnd() {
  if (!open_) return FarEnd::Present;
  if (hungUp_) return FarEnd::Closed;
  return modemLines_ && !dcd_ ? FarEnd::CarrierDown : FarEnd::Present;
}

TransportWait NetworkTransport::waitOn() {
  TransportWait wait;
  if (fd_ >= 0 && !hungUp_) wait.dataFd = fd_;
  return wait;
}

void NetworkTransport::close() {
  if (fd_ < 0) return;
  if (rfc2217() && open_ && !hungUp_)
    sendControl(ComPort::SetControl, std::string(1, char(kDtrOff)), "DTR off");
  gOpenSocket.withdraw();
  // Unread bytes at the close would make it a reset, which a server may take for a failure:
  // what is there is taken first, then this side ends its half and waits a moment for the
  // server's end. Bounded in bytes and in time, whatever the server still sends.
  const long long until = deadline(kCloseWaitSeconds);
  bool shut = false;
  for (std::size_t taken = 0; taken < kCloseTakesAtMost;) {
    const long n = recvRaw(kCloseTakesAtMost - taken);
    if (n == 0) break;  // the server's end, or a failure: nothing more to take
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (!shut) {
      ::shutdown(fd_, SHUT_WR);
      shut = true;
    }
    if (!readableWithin(fd_, secondsLeft(until))) break;
  }
  ::close(fd_);
  fd_ = -1;
  open_ = false;
  if (trace_) trace_->note("line " + name_ + " closed");
}

void NetworkTransport::hangUpForSignal() {
  const OpenSocket* socket = gOpenSocket.get();
  if (!socket) return;
  const int savedErrno = errno;
  if (socket->hangUpLength > 0)
    (void)!::send(socket->fd, socket->hangUp, socket->hangUpLength, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket->fd, SHUT_RDWR);
  errno = savedErrno;
}

}  // namespace nx
