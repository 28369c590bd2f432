#include "platform/serial/buffered_line.h"

#include <algorithm>

#include "platform/serial/device_transport.h"
#include "platform/serial/network_port.h"
#include "platform/serial/network_transport.h"
#include "platform/serial/port_check.h"
#include "platform/serial/port_map.h"
#include "platform/serial/wake_pipe.h"
#include "platform/system/failure.h"
#include "platform/system/monotonic.h"
#include "platform/system/poll_wait.h"

namespace nx {
namespace {

// Reads of fewer bytes than this, one after another since the line was last written to, are a
// slow line's: the next wait first lets more gather for kGatherSeconds (a byte at 115200 bit/s
// takes 87 microseconds).
constexpr std::size_t kGatherBelow = 512;
constexpr double kGatherSeconds = 0.005;
// A read of at least this many bytes took all that the driver held for a line at full speed
// (a pty holds 4095): more is already on its way, and the next turn reads before it waits.
constexpr std::size_t kReadFirstFrom = 2048;
// How long a wait may go without the abort watch while the keyboard cannot wake it.
constexpr double kUnheardKeyboardSeconds = 0.25;

}  // namespace

BufferedLine::BufferedLine(std::unique_ptr<LineTransport> transport)
    : transport_(std::move(transport)) {}

BufferedLine::~BufferedLine() { closeLine(); }

LineTransport& BufferedLine::transport(int port) {
  if (transport_) return *transport_;
  std::string name;
  // A port that maps to nothing is the device's to report, when it opens.
  if (devicePathForPort(port, name) && isNetworkPortName(name)) {
    NetworkPort address;
    if (PlatformStatus parsed = parseNetworkPort(name, address); !parsed)
      throw PlatformError(std::move(parsed));
    transport_ = std::make_unique<NetworkTransport>(address);
  } else {
    transport_ = std::make_unique<DeviceTransport>();
  }
  transport_->setTrace(trace_.get());
  return *transport_;
}

void BufferedLine::checkPort(int port) {
  // A line made over a transport of its own (a test's) has no port to look at.
  if (transport_) return;
  if (PlatformStatus usable = checkPortBeforeOpen(port); !usable)
    throw PlatformError(std::move(usable));
}

void BufferedLine::sendBeforeOpen(int port, std::string_view text) {
  transport(port).sendBeforeOpen(port, text);
}

void BufferedLine::openLine(int port, int, const LineFormat& format) {
  LineTransport& t = transport(port);
  data_.clear();
  head_ = lastFill_ = smallReads_ = 0;
  t.open(port, format);
}

void BufferedLine::flushReceive() {
  if (!transport_ || !transport_->isOpen()) return;
  transport_->purgeReceive();
  data_.clear();
  head_ = 0;
}

void BufferedLine::setDtr(bool on) {
  if (transport_) transport_->setDtr(on);
}

void BufferedLine::fill() {
  if (head_ < data_.size() || !transport_) return;
  data_.clear();
  head_ = 0;
  lastFill_ = transport_->receive(data_);
  if (lastFill_ == 0) return;
  smallReads_ = lastFill_ < kGatherBelow ? smallReads_ + 1 : 0;
  if (trace_) trace_->record(LineTrace::Direction::Received, data_.data(), data_.size());
}

std::string_view BufferedLine::receivedBytes() {
  fill();
  return std::string_view(data_).substr(head_);
}

void BufferedLine::takeReceived(std::size_t count) {
  head_ += std::min(count, data_.size() - head_);
}

void BufferedLine::writeString(std::string_view text) {
  if (!transport_ || !transport_->isOpen())
    throw PlatformError("cannot write: the serial line is not open");
  if (trace_) trace_->record(LineTrace::Direction::Sent, text.data(), text.size());
  transport_->write(text);
  smallReads_ = 0;  // what comes next is an answer, which may begin with a few bytes
}

bool BufferedLine::carrierLost() {
  if (!transport_) return false;
  // A carrier report waiting behind the line's data counts once that data is taken.
  if (transport_->carrierInBand()) fill();
  return transport_->carrierLost();
}

FarEnd BufferedLine::farEnd() {
  if (!transport_) return FarEnd::Present;
  if (transport_->carrierInBand()) fill();
  return transport_->farEnd();
}

void BufferedLine::closeLine() {
  if (transport_) transport_->close();
  data_.clear();
  head_ = 0;
}

BufferedLine::WaitEnd BufferedLine::pollOnce(int dataFd, int keys, int changeFd,
                                             double seconds) {
  pollfd fds[4];
  std::size_t n = 0;
  if (dataFd >= 0) fds[n++] = {dataFd, POLLIN, 0};
  const std::size_t others = n;
  if (keys >= 0) fds[n++] = {keys, POLLIN, 0};
  if (signalWake().readFd() >= 0) fds[n++] = {signalWake().readFd(), POLLIN, 0};
  if (changeFd >= 0) fds[n++] = {changeFd, POLLIN, 0};
  if (pollWithin(fds, n, seconds) <= 0) return WaitEnd::Time;
  for (std::size_t i = others; i < n; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    if (fds[i].fd == signalWake().readFd()) signalWake().drain();
    else if (fds[i].fd == changeFd) transport_->changeSeen();
  }
  if (dataFd >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return WaitEnd::HungUp;
  return WaitEnd::Woken;
}

void BufferedLine::noteStep(std::string_view words) {
  if (trace_) trace_->step(words);
}

void BufferedLine::waitForInput(double seconds) {
  if (head_ < data_.size()) return;
  // At full speed the driver passes on the next bytes while the last are handled: the turn
  // reads them as soon as they are there, where a wait would first be set up and then woken.
  // A read that finds nothing sets lastFill_ to 0, and the turn after it waits.
  if (lastFill_ >= kReadFirstFrom) {
    lastFill_ = 0;
    return;
  }
  if (trace_) seconds = trace_->beforeWait(seconds);
  TransportWait on;
  if (transport_ && transport_->isOpen()) on = transport_->waitOn();
  if (on.longest >= 0) seconds = std::min(seconds, on.longest);
  const int keys = wakeFd_ >= 0 && (!wakeWanted_ || wakeWanted_()) ? wakeFd_ : -1;
  // A keyboard that may not wake the wait (the run is in the background) is looked at again
  // now and then: nothing announces that the run has been brought back to the foreground.
  if (wakeFd_ >= 0 && keys < 0) seconds = std::min(seconds, kUnheardKeyboardSeconds);
  const long long until = monotonicMicros() + static_cast<long long>(seconds * 1e6);
  // The last reads brought a few bytes each, as a slow line sends them: the sender gets a few
  // milliseconds to send more before the wait watches the line again, so that a slow stream
  // costs one wake-up per group of bytes rather than one per byte or two. One short read is no
  // slow line: the first bytes of an answer, or a read that caught a line at full speed
  // between two of its driver's hand-overs, where a pause would hold up the whole stream. A
  // key, a signal, a carrier change or the end of the wait still ends the pause at once.
  const bool gather = on.dataFd >= 0 && lastFill_ > 0 && smallReads_ >= 2 && seconds > 0;
  lastFill_ = 0;
  if (gather) {
    const double pause = std::min(seconds, kGatherSeconds);
    if (pollOnce(-1, keys, on.changeFd, pause) != WaitEnd::Time) return;
    seconds -= pause;
  }
  if (pollOnce(on.dataFd, keys, on.changeFd, seconds) != WaitEnd::HungUp) return;
  // The line has hung up (a pty whose other end is gone). The first time, the wait ends at
  // once, so the abort watch sees the carrier gone; afterwards the line would wake every
  // poll at once, so the rest of the wait watches the others alone.
  if (!transport_->hangUpSeen()) return;
  pollOnce(-1, keys, on.changeFd, (until - monotonicMicros()) / 1e6);
}

void BufferedLine::setTrace(std::unique_ptr<LineTrace> trace) {
  trace_ = std::move(trace);
  if (transport_) transport_->setTrace(trace_.get());
}

void BufferedLine::setWakeFd(int fd, std::function<bool()> wanted) {
  wakeFd_ = fd;
  wakeWanted_ = std::move(wanted);
}

void BufferedLine::wakeForSignal() { signalWake().wake(); }

void BufferedLine::hangUpForSignal() {
  DeviceTransport::hangUpForSignal();
  NetworkTransport::hangUpForSignal();
}

}  // namespace nx
