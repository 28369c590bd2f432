/*
 * Carries a serial line over a non-blocking TCP socket, either as Telnet with COM-PORT commands or
 * as bare bytes. fill() reads the socket and splits it: line bytes are appended to data_, where
 * head_ marks how far the caller has read, while protocol events go to handle(), which answers
 * options, updates dcd_ and collects the replies that openLine() judges. A closed connection is
 * remembered in hungUp_ while fd_ stays valid until closeLine() or failOpen(). A connection can
 * exist before the line is open, so fd_ and open_ are separate states. The signal path uses a
 * published copy of the socket, not the object.
 */
#include "platform/serial/network_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>

#include "platform/system/full_write.h"
#include "platform/system/monotonic.h"
#include "platform/serial/com_port_setup.h"
#include "platform/system/failure.h"
#include "platform/serial/wake_pipe.h"
#include "platform/system/signal_shared.h"
#include "platform/system/text.h"

namespace nx {
namespace {

using namespace telnet;

constexpr double kConnectSeconds = 10;
constexpr double kWriteStallSeconds = 60;
constexpr double kRawRefusalSeconds = 0.2;
constexpr std::size_t kReadChunk = 64 * 1024;
// As on the serial device: a read of a few bytes lets the next wait gather more first.
constexpr std::size_t kGatherBelow = 512;
constexpr double kGatherSeconds = 0.005;
constexpr double kUnheardKeyboardSeconds = 0.25;
constexpr int kOn = 1;
// How much of what the server says during a failed set-up goes into the message.
constexpr std::size_t kServerWordsShown = 80;

// The connected socket, for the stop-signal path.
struct OpenSocket {
  int fd;
  // Decides whether the signal path may send a Telnet command; on a raw port those bytes would go
  // out as line data.
  bool rfc2217;
};
// One slot for the whole process, since a signal handler has no object to ask.
SignalShared<OpenSocket> gOpenSocket;

// Rounds up, so a short remainder still sleeps: 0.0002 s becomes 1 ms, where truncation would give
// 0 and make the wait loops spin. Zero or less gives 0, a poll that does not block, and the cap
// keeps the cast to int in range.
int millisFrom(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000), static_cast<double>(INT_MAX)));
}

// Goes negative once the deadline has passed; callers test for <= 0.
double secondsLeft(long long until) { return (until - monotonicMicros()) / 1e6; }

long long deadline(double seconds) {
  return monotonicMicros() + static_cast<long long>(seconds * 1e6);
}

// What the server sent, shown as printable ASCII on one line.
std::string shownWords(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (out.size() >= kServerWordsShown) break;
    // A run of unprintable bytes becomes one space and leading ones vanish, so "\r\nPort busy\r\n"
    // gives "Port busy". Bytes from 0x80 up fail the test whether char is signed or not.
    if (c >= 32 && c < 127) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// name_ is built from address_, not from the parameter, which has been moved from by then; this
// relies on address_ being declared before name_.
NetworkLine::NetworkLine(NetworkPort address)
    : address_(std::move(address)),
      name_(describeNetworkPort(address_)),
      options_({kBinary, kSuppressGoAhead, kComPort}, {kBinary, kSuppressGoAhead}),
      readBuffer_(kReadChunk) {
}

NetworkLine::~NetworkLine() { closeLine(); }

// The mode has no effect here: carrier comes from the server's reports and the state of the
// connection.
void NetworkLine::setCarrierMode(int) {}

void NetworkLine::connectToServer() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int gai = ::getaddrinfo(address_.host.c_str(), address_.port.c_str(), &hints, &found);
  if (gai != 0)
    throw PlatformError("cannot connect to " + name_ + ": " +
                    (gai == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(gai)));
  // One limit for all the addresses together: if the first is refused after 1 second, the next has
  // 9 left.
  const long long until = deadline(kConnectSeconds);
  std::string why = "no address";
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // Non-blocking from the start, so that connect() returns EINPROGRESS and poll() can enforce
    // the limit; fill() later relies on it too, to return when nothing is there.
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
        int ready;
        do {
          // The remaining time is computed anew after each interruption, so signals cannot stretch
          // the limit.
          ready = ::poll(&p, 1, millisFrom(secondsLeft(until)));
        } while (ready < 0 && errno == EINTR);
        socklen_t size = sizeof error;
        // A writable socket means the attempt has ended, not that it succeeded; SO_ERROR gives the
        // outcome, with 0 for connected.
        if (ready == 0) error = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    if (error != 0) {
      why = error == ETIMEDOUT ? "no answer within " + std::to_string(int(kConnectSeconds)) +
                                     " seconds"
                               : std::strerror(error);
      ::close(fd);
      // Back to -1 so that the loop goes on to the next address. If none connects, the message
      // carries the reason of the last one tried.
      fd = -1;
      if (secondsLeft(until) <= 0) break;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) throw PlatformError("cannot connect to " + name_ + ": " + why);
  // Commands and answers are small and wait on each other: no coalescing delay. A server
  // that vanishes without a word is found out in the end.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &kOn, sizeof kOn);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &kOn, sizeof kOn);
  // hungUp_ must be cleared before the negotiation below, because sendProtocol() drops everything
  // while it is set.
  fd_ = fd;
  hungUp_ = false;
  dcd_ = true;
  data_.clear();
  head_ = 0;
  // Published before the negotiation, so a stop signal during the set-up also ends the connection.
  gOpenSocket.publish(OpenSocket{fd, rfc2217()});
  if (trace_) trace_->note("connected to " + name_);
  if (rfc2217()) {
    sendProtocol(options_.ask(kWill, kBinary) + options_.ask(kDo, kBinary) +
                 options_.ask(kWill, kComPort));
  }
}

// A failed write marks the connection closed instead of throwing, so this can be called while
// handling input and from the destructor by way of closeLine(). The set-up loops notice the loss
// through hungUp_.
void NetworkLine::sendProtocol(const std::string& bytes) {
  if (bytes.empty() || fd_ < 0 || hungUp_) return;
  if (writeFully(fd_, bytes, kWriteStallSeconds, WriteBy::SocketSend) != WriteEnd::Done) noteClosed();
}

void NetworkLine::sendControl(ComPort command, std::string_view value, const std::string& note) {
  if (trace_) trace_->note(comPortName(static_cast<unsigned char>(command)) + " " + note);
  sendProtocol(comPortCommand(command, value));
}

// Leaves the descriptor open: bytes that arrived before the end can still be read, and closing
// stays with closeLine() and failOpen().
void NetworkLine::noteClosed() {
  if (hungUp_) return;
  hungUp_ = true;
  if (trace_) trace_->note("the server closed the connection: carrier lost");
}

void NetworkLine::handle(const Event& event) {
  if (event.kind == Event::Kind::Option) {
    sendProtocol(options_.receive(event.verb, event.option));
    return;
  }
  if (event.command == kServerReply + static_cast<unsigned char>(ComPort::NotifyModemstate)) {
    // A report without a value counts as carrier off.
    const bool dcd = !event.value.empty() &&
                     (static_cast<unsigned char>(event.value[0]) & kModemStateDcd);
    if (trace_) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x",
                    event.value.empty() ? 0 : static_cast<unsigned char>(event.value[0]));
      trace_->note(std::string("NOTIFY-MODEMSTATE ") + hex + (dcd ? ": DCD on" : ": DCD off") +
                   (modemLines_ || !open_ ? "" : " (ignored: the port has no modem lines)"));
    }
    // Stored even before the line is open, when modemLines_ is not settled yet: a report that
    // arrives during the set-up is then in force from the first carrierLost().
    dcd_ = dcd;
    return;
  }
  if (event.command >= kServerReply) answers_.emplace_back(event.command, event.value);
}

// Also returns true when it finds the connection ended, since that is news for the caller; the
// next call returns false, which is what ends loops over fill().
bool NetworkLine::fill() {
  if (fd_ < 0 || hungUp_) return false;
  ssize_t n;
  do {
    n = ::recv(fd_, readBuffer_.data(), readBuffer_.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    noteClosed();
    return true;
  }
  if (n < 0) return false;
  // What came is acknowledged at once. After the dialogue's turns the connection holds its
  // acknowledgements back for an answer to carry them, and a server that holds its next small
  // write until the last is acknowledged (Nagle's rule, ser2net's default) then sends a
  // report in stalls.
  ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &kOn, sizeof kOn);
  // The buffer is reused only once everything in it has been taken, so reading a byte just moves
  // head_ and shifts nothing.
  if (head_ > 0 && head_ == data_.size()) {
    data_.clear();
    head_ = 0;
  }
  const std::size_t before = data_.size();
  const std::string_view bytes(readBuffer_.data(), static_cast<std::size_t>(n));
  if (rfc2217()) {
    events_.clear();
    decoder_.decode(bytes, data_, events_);
    // Events are handled after the whole chunk is decoded, so a carrier report can take effect
    // while line bytes that came before it are still unread in data_.
    for (const Event& e : events_) handle(e);
  } else {
    data_.append(bytes);
  }
  // Counts line bytes alone: a read that brought nothing but protocol leaves 0 and causes no
  // gathering pause in waitForInput().
  lastFill_ = data_.size() - before;
  if (lastFill_ > 0 && trace_)
    trace_->record(LineTrace::Direction::Received, data_.data() + before, lastFill_);
  return true;
}

bool NetworkLine::fillWithin(double seconds) {
  if (fd_ < 0 || hungUp_) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, millisFrom(seconds));
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && fill();
}

void NetworkLine::failOpen(const std::string& why) {
  if (fd_ >= 0) {
    // Withdrawn before the close, so that the signal path cannot act on a descriptor number the
    // system has since given to something else.
    gOpenSocket.withdraw();
    ::close(fd_);
    fd_ = -1;
  }
  throw PlatformError(why);
}

// Works before the open because writeString() asks for a connection, not for an open line.
// Whatever the server answers is dropped when openLine() clears data_.
void NetworkLine::sendBeforeOpen(int, std::string_view text) {
  if (fd_ < 0) connectToServer();
  if (trace_) trace_->note("pre-open command to " + name_);
  writeString(std::string(text) + std::string(kLineEnd));
}

void NetworkLine::openLine(int, int, const LineFormat& format) {
  // A connection made by sendBeforeOpen() has open_ still false, so it is kept and used below.
  if (open_) closeLine();
  if (fd_ < 0) connectToServer();
  // Answers left from an earlier open would otherwise be judged as replies to this one's requests.
  answers_.clear();
  auto closedDuringSetUp = [&] {
    // What the server said before it closed may still wait unread: a write that found the
    // connection gone ends the reading.
    char unread[512];
    ssize_t n;
    while (data_.size() < kServerWordsShown &&
           (n = ::recv(fd_, unread, sizeof unread, MSG_DONTWAIT)) > 0) {
      if (rfc2217()) {
        events_.clear();
        // The events are decoded to keep protocol bytes out of the message, but not handled: there
        // is nobody left to answer.
        decoder_.decode(std::string_view(unread, static_cast<std::size_t>(n)), data_, events_);
      } else {
        data_.append(unread, static_cast<std::size_t>(n));
      }
    }
    std::string why = name_ + " closed the connection during set-up: the server keeps one "
                              "client per port, and another may be using it";
    const std::string said = shownWords(data_);
    if (!said.empty()) why += " (the server said \"" + said + "\")";
    failOpen(why);
  };
  if (rfc2217()) {
    // The COM-PORT commands go once the server has taken the option.
    const long long until = deadline(kFramingAnswerSeconds);
    while (!options_.mineOn(kComPort)) {
      if (options_.mineRefused(kComPort))
        failOpen(name_ + " does not take the COM-PORT option (RFC 2217): for a raw TCP port "
                         "write tcp://");
      if (hungUp_) closedDuringSetUp();
      if (secondsLeft(until) <= 0)
        failOpen(name_ + " did not take the COM-PORT option (RFC 2217) within " +
                 std::to_string(int(kFramingAnswerSeconds)) + " seconds");
      // The wait also drives the negotiation: fill() passes the server's option replies to
      // handle(), which changes what mineOn() and mineRefused() return.
      fillWithin(secondsLeft(until));
    }
    const std::vector<SetUpRequest> asked = setUpRequests(format);
    for (const SetUpRequest& a : asked) sendControl(a.command, a.value, a.shown);
    // Both limits start after the requests have been written, so a slow write does not use up the
    // time for the answers.
    const long long framingUntil = deadline(kFramingAnswerSeconds);
    const long long modemUntil = deadline(kModemLineAnswerSeconds);
    for (;;) {
      if (hungUp_) closedDuringSetUp();
      const bool modemTimeUp = secondsLeft(modemUntil) <= 0;
      // Judged before each wait, so answers already received count even when a limit has just
      // passed.
      const SetUpVerdict verdict =
          judgeSetUp(asked, answers_, modemTimeUp, secondsLeft(framingUntil) <= 0);
      if (verdict.state == SetUpVerdict::State::Failed) failOpen(name_ + " " + verdict.why);
      if (verdict.state == SetUpVerdict::State::Done) {
        modemLines_ = verdict.modemLines;
        break;
      }
      // Sleeps to the nearer limit, so that silence on the modem lines is noticed on time. Once
      // that limit is past it is left out; its negative remainder would turn every wait into 0 and
      // spin until the framing limit.
      fillWithin(std::max(0.0, modemTimeUp ? secondsLeft(framingUntil)
                                           : std::min(secondsLeft(framingUntil),
                                                      secondsLeft(modemUntil))));
    }
    if (!modemLines_) {
      // Undoes a carrier-off report that may have come during the set-up.
      dcd_ = true;
      if (trace_) trace_->note(name_ + " did not answer DTR and RTS: a port without modem lines");
    }
  } else {
    // A raw port has nothing to agree; a server that refuses a second client says so and
    // closes at once, which a short look finds.
    const long long until = deadline(kRawRefusalSeconds);
    while (!hungUp_ && secondsLeft(until) > 0) fillWithin(secondsLeft(until));
    if (hungUp_) closedDuringSetUp();
  }
  // Bytes that arrived during the set-up, such as a greeting, are not handed to the reader.
  data_.clear();
  head_ = 0;
  // Set last: until here a failure leaves the line closed, and closeLine() would send no DTR off.
  open_ = true;
  if (trace_)
    trace_->note("line " + name_ + " opened" +
                 (rfc2217() ? " at " + std::to_string(format.baud) + " baud" : " (raw TCP)"));
}

void NetworkLine::flushReceive() {
  if (!open_) return;
  // The purge is sent first, then what has already arrived is drained. Carrier reports found among
  // the drained bytes are still handled.
  if (rfc2217()) sendControl(ComPort::PurgeData, std::string(1, char(kPurgeReceive)), "receive buffer");
  while (fill()) {
  }
  data_.clear();
  head_ = 0;
}

void NetworkLine::setDtr(bool on) {
  if (!open_) return;
  if (!rfc2217()) {
    if (trace_) trace_->note(on ? "DTR on: no modem lines on a raw TCP port"
                                : "DTR off: no modem lines on a raw TCP port");
    return;
  }
  sendControl(ComPort::SetControl, std::string(1, char(on ? kDtrOn : kDtrOff)),
              on ? "DTR on" : "DTR off");
}

// Does not block. It reads the socket only when the buffer is used up, so bytes already received
// are handed out first.
bool NetworkLine::dataWaiting() {
  if (head_ < data_.size()) return true;
  if (!open_) return false;
  fill();
  return head_ < data_.size();
}

// A zero byte on the line looks the same as no data here; dataWaiting() tells them apart.
int NetworkLine::readByte() {
  if (!dataWaiting()) return 0;
  return static_cast<unsigned char>(data_[head_++]);
}

// The view points into data_, so it holds only until the next call that reads the socket or clears
// the buffer. takeReceived() just moves head_ and leaves it valid.
std::string_view NetworkLine::receivedBytes() {
  if (!dataWaiting()) return {};
  return std::string_view(data_).substr(head_);
}

void NetworkLine::takeReceived(std::size_t count) {
  // A count beyond the end is cut: with 10 bytes held and head_ at 4, taking 20 moves head_ to 10.
  head_ += std::min(count, data_.size() - head_);
}

void NetworkLine::writeString(std::string_view text) {
  if (fd_ < 0) throw PlatformError("cannot write: the serial line is not open");
  if (hungUp_) return;
  // Recorded before escaping, so the trace shows the line's bytes and not the doubled 0xFF.
  if (trace_) trace_->record(LineTrace::Direction::Sent, text.data(), text.size());
  const WriteEnd end =
      rfc2217() ? writeFully(fd_, escapeData(text), kWriteStallSeconds, WriteBy::SocketSend)
                : writeFully(fd_, text, kWriteStallSeconds, WriteBy::SocketSend);
  switch (end) {
    case WriteEnd::Done: return;
    case WriteEnd::Stalled:
      throw PlatformError("cannot write to " + name_ + ": no byte accepted for " +
                      std::to_string(int(kWriteStallSeconds)) + " seconds");
    case WriteEnd::Failed: break;
  }
  // errno still comes from the failed write, so nothing may be called in between. A connection
  // that is gone becomes lost carrier, not an exception.
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
    noteClosed();
    return;
  }
  throw PlatformError("cannot write to " + name_ + ": " + std::strerror(errno));
}

bool NetworkLine::carrierLost() {
  if (!open_) return false;
  // A report waiting behind the last line data counts once that data is taken.
  if (head_ >= data_.size()) fill();
  return hungUp_ || (modemLines_ && !dcd_);
}

void NetworkLine::closeLine() {
  if (fd_ < 0) return;
  // A connection that served only a pre-open command, or a set-up that did not finish, gets no DTR
  // command.
  if (rfc2217() && open_ && !hungUp_)
    sendControl(ComPort::SetControl, std::string(1, char(kDtrOff)), "DTR off");
  gOpenSocket.withdraw();
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
  open_ = false;
  data_.clear();
  head_ = 0;
  if (trace_) trace_->note("line " + name_ + " closed");
}

void NetworkLine::noteStep(std::string_view words) {
  if (trace_) trace_->step(words);
}

void NetworkLine::waitForInput(double seconds) {
  if (head_ < data_.size()) return;
  if (trace_) seconds = trace_->beforeWait(seconds);
  // Without a wakeWanted_ function the keyboard is always heard.
  const int keys = wakeFd_ >= 0 && (!wakeWanted_ || wakeWanted_()) ? wakeFd_ : -1;
  // While the keyboard is not heard, the wait is cut to a quarter of a second, so the caller comes
  // back and wakeWanted_ is asked again.
  if (wakeFd_ >= 0 && keys < 0) seconds = std::min(seconds, kUnheardKeyboardSeconds);
  pollfd fds[3];
  nfds_t n = 0;
  // A closed connection would be readable at every poll and end each wait at once, so it is left
  // out.
  const bool watchSocket = fd_ >= 0 && !hungUp_;
  if (watchSocket) fds[n++] = {fd_, POLLIN, 0};
  // Entries from here on exclude the socket, which lets the gathering pause poll them alone. The
  // signal pipe goes in last, because the check after the main wait finds it at n - 1.
  const nfds_t others = n;
  if (keys >= 0) fds[n++] = {keys, POLLIN, 0};
  const int signalled = signalWake().readFd();
  if (signalled >= 0) fds[n++] = {signalled, POLLIN, 0};
  // After a read of 100 bytes, with 1 second asked, the socket is ignored for 5 ms and then
  // watched for the other 0.995. Clearing lastFill_ allows one such pause per read.
  const bool gather = watchSocket && lastFill_ > 0 && lastFill_ < kGatherBelow && seconds > 0;
  lastFill_ = 0;
  if (gather) {
    const double pause = std::min(seconds, kGatherSeconds);
    if (::poll(fds + others, n - others, millisFrom(pause)) > 0) {
      signalWake().drain();
      return;
    }
    seconds -= pause;
  }
  const int ready = ::poll(fds, n, millisFrom(seconds));
  if (ready <= 0) return;
  if (signalled >= 0 && (fds[n - 1].revents & POLLIN)) signalWake().drain();
  // What came is taken in at once, so that a modem-state report counts on the next look.
  if (watchSocket && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) fill();
}

void NetworkLine::setTrace(std::unique_ptr<LineTrace> trace) { trace_ = std::move(trace); }

void NetworkLine::setWakeFd(int fd, std::function<bool()> wanted) {
  wakeFd_ = fd;
  wakeWanted_ = std::move(wanted);
}

void NetworkLine::wakeForSignal() { signalWake().wake(); }

void NetworkLine::hangUpForSignal() {
  // Works from the published copy alone, because the interrupted code may be halfway through
  // changing the object.
  const OpenSocket* socket = gOpenSocket.get();
  if (!socket) return;
  const int fd = socket->fd;
  // The interrupted code may be about to read errno from its own call, so it is put back at the
  // end.
  const int savedErrno = errno;
  if (socket->rfc2217) {
    // Written out as constant bytes because comPortCommand() builds a string, and allocating is
    // not allowed in a signal handler.
    static const unsigned char kDtrOffCommand[] = {kIac, kSb, kComPort, 5, kDtrOff, kIac, kSe};
    (void)!::send(fd, kDtrOffCommand, sizeof kDtrOffCommand, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::shutdown(fd, SHUT_RDWR);
  errno = savedErrno;
}

}  // namespace nx
