#include "platform/serial/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/serial/arbitrary_speed.h"
#include "platform/system/text.h"
#include "platform/system/failure.h"
#include "platform/system/full_write.h"
#include "platform/serial/line_trace.h"
#include "platform/serial/modem_line_watch.h"
#include "platform/serial/line_termios.h"
#include "platform/system/monotonic.h"
#include "platform/system/signal_shared.h"
#include "platform/serial/port_map.h"
#include "platform/serial/uucp_lock.h"
#include "platform/serial/wake_pipe.h"

namespace nx {
namespace {

// Large enough that one read takes whatever the kernel holds, small enough to stay in cache.
constexpr std::size_t kReceiveBuffer = 64 * 1024;
// A write that flow control holds back this long without a single byte moving is given up.
constexpr double kWriteStallSeconds = 60;
// How long the pre-open commands may take to leave the device before it is closed.
constexpr double kPreOpenDrainSeconds = 10;
// How long closing waits for bytes still on their way out before it discards them.
constexpr double kCloseDrainSeconds = 1;
constexpr long long kCarrierSampleMicros = 1000;
// While bytes stream in, the carrier is asked once per byte: most of those calls answer from
// the last reading without even looking at the clock. A wait that found nothing to read
// lets the next call look again.
constexpr int kCarrierCallsPerClockLook = 64;

// A read of fewer bytes than this is a slow line's: the next wait first lets more gather for
// kGatherSeconds (a byte at 115200 bit/s takes 87 microseconds).
constexpr std::size_t kGatherBelow = 512;
constexpr double kGatherSeconds = 0.005;
// How long a wait on a port with modem lines may go without looking at the carrier again:
// where the driver wakes the wait on a change, and where it cannot.
constexpr double kCarrierBackstopSeconds = 2.0;
constexpr double kCarrierWatchSeconds = 0.2;
// How long a wait may go without the abort watch while the keyboard cannot wake it.
constexpr double kUnheardKeyboardSeconds = 0.25;

// The open device, for the signal handler.
struct OpenDevice {
  int fd;
  bool modemLines;
  termios saved;
};
SignalShared<OpenDevice> gOpenDevice;

int millisFrom(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000), static_cast<double>(INT_MAX)));
}

[[noreturn]] void fail(PlatformStatus failure) { throw PlatformError(std::move(failure)); }

/// Opens the device at `path`, a terminal, locked against every other user of it (the UUCP
/// lock file is taken by the caller before).
int openLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY)
      fail(PlatformStatus::failure("cannot open", path, "held by another process"));
    fail(PlatformStatus::fromErrno("cannot open", path));
  }
  if (!isatty(fd)) {
    ::close(fd);
    fail(PlatformStatus::said(path + " is not a serial device"));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    PlatformStatus why = PlatformStatus::fromErrno("cannot lock", path);
    if (held) why = PlatformStatus::failure("cannot lock", path, "held by another process");
    ::close(fd);
    fail(std::move(why));
  }
  return fd;
}

/// Hands every byte to the device through writeFully, the one full write, and says what its
/// end means for the line: giving up after `stallSeconds` without progress (flow control
/// held) is a PlatformError, and so is any failure but a hang-up. False when the device
/// has hung up (EIO: a pty whose other end is gone, an unplugged adapter): the rest is dropped.
/// What is handed to the device goes to the trace first, when there is one, so that a write
/// that flow control holds shows there while it waits.
bool sendToDevice(int fd, const std::string& path, std::string_view bytes, double stallSeconds,
                  LineTrace* trace) {
  if (trace) trace->record(LineTrace::Direction::Sent, bytes.data(), bytes.size());
  switch (writeFully(fd, bytes, stallSeconds)) {
    case WriteEnd::Done: return true;
    case WriteEnd::Stalled:
      fail(PlatformStatus::failure("cannot write to", path,
                                   "no byte accepted for " +
                                       std::to_string(static_cast<int>(stallSeconds)) +
                                       " seconds (flow control held)"));
    case WriteEnd::Failed: break;
  }
  if (errno == EIO) return false;
  fail(PlatformStatus::fromErrno("cannot write to", path));
}

/// Waits until the device has sent what it holds, at most `seconds`; false when bytes are
/// still waiting to go out then.
bool drainOutput(int fd, double seconds) {
  const long long until = monotonicMicros() + static_cast<long long>(seconds * 1e6);
  for (;;) {
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending <= 0) return true;
    if (monotonicMicros() >= until) return false;
    ::poll(nullptr, 0, 5);
  }
}

/// False when the device did not take the change (always on a pty, which has no modem lines).
bool setModemLine(int fd, int line, bool on) {
  int bits = line;
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

/// Whether the device has modem-control lines at all (a UART, a USB modem; a pty has none).
bool hasModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

}  // namespace

SerialDevice::SerialDevice() : buffer_(kReceiveBuffer) {}

SerialDevice::~SerialDevice() { closeLine(); }

// The kernel never acts on carrier (CLOCAL): the run's abort watch reads DCD itself.
void SerialDevice::setCarrierMode(int) {}

int SerialDevice::lockAndOpen(int port, std::string& path) {
  std::string error;
  if (!devicePathForPort(port, path, error)) fail(PlatformStatus::said(error));
  if (lock_.device().empty() || lock_.device() != path) {
    lock_.release();
    std::string dir;
    if (!lockDirectoryFor(std::getenv("NIMBORAX_LOCK_DIR"), dir, error))
      fail(PlatformStatus::said(error));
    if (!dir.empty()) {
      if (PlatformStatus locked = lock_.acquire(dir, path); !locked) fail(std::move(locked));
    }
  }
  try {
    return openLocked(path);
  } catch (...) {
    lock_.release();
    throw;
  }
}

void SerialDevice::sendBeforeOpen(int port, std::string_view text) {
  // The lock is kept from the first command on, so that no getty takes the device between
  // the commands and the open.
  std::string path;
  const int fd = lockAndOpen(port, path);
  std::string line(text);
  line += kLineEnd;
  // The device keeps its speed and framing; only output processing is off for the moment,
  // so that the line goes out byte for byte, ended by one CR LF.
  termios saved{};
  const bool haveSettings = tcgetattr(fd, &saved) == 0;
  if (haveSettings) {
    termios t = saved;
    t.c_oflag &= ~OPOST;
    tcsetattr(fd, TCSANOW, &t);
  }
  auto finish = [&] {
    if (haveSettings) tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
  };
  try {
    if (trace_) trace_->note("pre-open command to " + path);
    if (!sendToDevice(fd, path, line, kWriteStallSeconds, trace_.get()))
      fail(PlatformStatus::fromErrno("cannot write to", path));
  } catch (...) {
    finish();
    lock_.release();
    throw;
  }
  drainOutput(fd, kPreOpenDrainSeconds);
  finish();
}

void SerialDevice::openLine(int port, int, const LineFormat& format) {
  if (fd_ >= 0) closeLine();
  std::string path;
  const int fd = lockAndOpen(port, path);
  termios saved{};
  bool changed = false;
  // A failed open leaves the device as it found it, and unlocked.
  auto giveUp = [&](PlatformStatus why) {
    if (changed) tcsetattr(fd, TCSANOW, &saved);
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    lock_.release();
    fail(std::move(why));
  };
  ioctl(fd, TIOCEXCL);  // keeps further opens out (a privileged opener is stopped by the lock)

  if (tcgetattr(fd, &saved) != 0)
    giveUp(PlatformStatus::fromErrno("cannot read the settings of", path));
  const SpeedChoice speed = speedFor(format.baud);
  const PlatformStatus refused =
      PlatformStatus::said(path + " cannot run at " + std::to_string(format.baud) + " baud");
  if (speed.kind == SpeedChoice::Kind::Refused) giveUp(refused);
  const termios t = lineTermios(saved, format);
  changed = true;
  if (tcsetattr(fd, TCSANOW, &t) != 0) giveUp(PlatformStatus::fromErrno("cannot set up", path));
  if (speed.kind == SpeedChoice::Kind::Table) {
    termios now{};
    if (tcgetattr(fd, &now) != 0 || cfgetospeed(&now) != speed.table) giveUp(refused);
  } else if (speed.kind == SpeedChoice::Kind::Arbitrary) {
    const auto baud = static_cast<unsigned>(format.baud);
    unsigned now = 0;
    if (!setArbitrarySpeed(fd, baud) || !readOutputSpeed(fd, now) || now != baud) giveUp(refused);
  }

  const bool modemLines = hasModemLines(fd);
  if (!setModemLine(fd, TIOCM_DTR | TIOCM_RTS, true) && modemLines)
    giveUp(PlatformStatus::fromErrno("cannot raise DTR and RTS on", path));
  // Stale received bytes go; output is left alone, as the pre-open commands may still be on
  // their way (on a pty, flushing output would drop what the other end has not read yet).
  tcflush(fd, TCIFLUSH);

  fd_ = fd;
  path_ = path;
  saved_ = saved;
  head_ = tail_ = 0;
  carrierSampledAt_ = -1;
  hungUp_ = false;
  modemLines_ = modemLines;
  gOpenDevice.publish(OpenDevice{fd, modemLines, saved});
  if (modemLines) watch_.start(fd);
  if (trace_) trace_->note("line " + path + " opened at " + std::to_string(format.baud) + " baud");
}

void SerialDevice::flushReceive() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIFLUSH);
  head_ = tail_ = 0;
}

void SerialDevice::setDtr(bool on) {
  if (fd_ < 0) return;
  const bool done = setModemLine(fd_, TIOCM_DTR, on);
  const int why = errno;
  if (trace_) trace_->note(on ? "DTR on" : "DTR off");
  if (done || !modemLines_) return;
  errno = why;
  // A DTR drop that did not happen is a hang-up that did not happen: the run must not go on
  // as if the call were down. Closing the line still tries to hang up.
  fail(PlatformStatus::fromErrno(on ? "cannot raise DTR on" : "cannot lower DTR on", path_));
}

void SerialDevice::fill() {
  head_ = tail_ = 0;
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  lastFill_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (n > 0) {
    tail_ = static_cast<std::size_t>(n);
    if (trace_) trace_->record(LineTrace::Direction::Received, buffer_.data(), tail_);
  } else if (n == 0 || errno != EAGAIN) {
    carrierSampledAt_ = -1;  // perhaps hung up: the next carrier reading asks the driver
  }
}

bool SerialDevice::dataWaiting() {
  if (head_ < tail_) return true;
  if (fd_ < 0) return false;
  fill();
  return head_ < tail_;
}

std::string_view SerialDevice::receivedBytes() {
  if (!dataWaiting()) return {};
  return {reinterpret_cast<const char*>(buffer_.data()) + head_, tail_ - head_};
}

void SerialDevice::takeReceived(std::size_t count) { head_ += std::min(count, tail_ - head_); }

int SerialDevice::readByte() {
  if (!dataWaiting()) return 0;
  return buffer_[head_++];
}

void SerialDevice::writeString(std::string_view text) {
  if (fd_ < 0) fail(PlatformStatus::said("cannot write: the serial line is not open"));
  // Once the device has hung up, what is written goes nowhere, as it would to a modem whose
  // carrier is gone; the abort watch then finds the carrier lost.
  if (!hungUp_ && !sendToDevice(fd_, path_, text, kWriteStallSeconds, trace_.get())) {
    hungUp_ = true;
    if (trace_) trace_->note("the device has hung up: what is written goes nowhere");
  }
}

bool SerialDevice::carrierLost() {
  if (fd_ < 0) return false;
  // A device without modem lines (a pty) changes its carrier only by hanging up, which a
  // wait's poll or a read reports; until then there is nothing to ask the driver.
  if (!modemLines_ && !hungUp_ && carrierSampledAt_ >= 0) return carrierLost_;
  if (carrierSampledAt_ >= 0 && ++callsSinceSample_ < kCarrierCallsPerClockLook)
    return carrierLost_;
  callsSinceSample_ = 0;
  const long long now = coarseMonotonicMicros();
  if (carrierSampledAt_ >= 0 && now - carrierSampledAt_ < kCarrierSampleMicros)
    return carrierLost_;
  int bits = 0;
  if (hungUp_) {
    carrierLost_ = true;
  } else if (ioctl(fd_, TIOCMGET, &bits) == 0) {
    carrierLost_ = (bits & TIOCM_CAR) == 0;
  } else {
    // A pty has no modem lines (ENOTTY) and counts as carrier present until its other end
    // goes. A device that has hung up answers EIO and counts as carrier lost from then on,
    // so that no wait, and above all no capture, goes on for ever on a vanished line.
    hungUp_ = errno == EIO;
    carrierLost_ = hungUp_;
  }
  carrierSampledAt_ = now;
  return carrierLost_;
}

void SerialDevice::closeLine() {
  if (fd_ < 0) {
    lock_.release();  // held since the pre-open commands
    return;
  }
  watch_.stop();  // before the device goes: the watch's thread is inside its driver
  // Bytes that flow control still holds back are dropped, so that closing cannot wait on them.
  if (!drainOutput(fd_, kCloseDrainSeconds)) tcflush(fd_, TCOFLUSH);
  tcsetattr(fd_, TCSANOW, &saved_);
  if (!setModemLine(fd_, TIOCM_DTR, false) && modemLines_) {
    // The driver would not drop DTR: hang-up on close is the last way to end the call.
    termios hangUp = saved_;
    hangUp.c_cflag |= HUPCL;
    tcsetattr(fd_, TCSANOW, &hangUp);
  }
  ioctl(fd_, TIOCNXCL);
  gOpenDevice.withdraw();
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  head_ = tail_ = 0;
  lock_.release();  // only once the device is closed: a getty waiting on it may take it then
  if (trace_) trace_->note("line " + path_ + " closed, DTR off");
}

SerialDevice::WaitEnd SerialDevice::pollOnce(bool watchLine, int keys, double seconds) {
  pollfd fds[4];
  nfds_t n = 0;
  if (watchLine) fds[n++] = {fd_, POLLIN, 0};
  const nfds_t others = n;
  if (keys >= 0) fds[n++] = {keys, POLLIN, 0};
  if (signalWake().readFd() >= 0) fds[n++] = {signalWake().readFd(), POLLIN, 0};
  if (watch_.wakeFd() >= 0) fds[n++] = {watch_.wakeFd(), POLLIN, 0};
  if (::poll(fds, n, millisFrom(seconds)) <= 0) return WaitEnd::Time;
  for (nfds_t i = others; i < n; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    if (fds[i].fd == signalWake().readFd()) {
      signalWake().drain();
    } else if (fds[i].fd == watch_.wakeFd()) {
      watch_.drain();
      carrierSampledAt_ = -1;  // the carrier changed: the next look asks the driver
    }
  }
  if (watchLine && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return WaitEnd::HungUp;
  return WaitEnd::Woken;
}

void SerialDevice::noteStep(std::string_view words) {
  if (trace_) trace_->step(words);
}

void SerialDevice::waitForInput(double seconds) {
  if (head_ < tail_) return;
  if (trace_) seconds = trace_->beforeWait(seconds);
  callsSinceSample_ = kCarrierCallsPerClockLook;
  // A port with modem lines wakes the wait when its carrier changes, where the driver can
  // tell (the watch); otherwise it is looked at again after a short while, so that a carrier
  // that drops shows in time. Even a watched one is looked at now and then: a change that
  // comes just as the watch goes back into the driver's wait is not reported. A pty has no
  // carrier line, and its hang-up wakes the poll itself.
  if (fd_ >= 0 && modemLines_ && !hungUp_)
    seconds = std::min(seconds, watch_.active() ? kCarrierBackstopSeconds : kCarrierWatchSeconds);
  const int keys = wakeFd_ >= 0 && (!wakeWanted_ || wakeWanted_()) ? wakeFd_ : -1;
  // A keyboard that may not wake the wait (the run is in the background) is looked at again
  // now and then: nothing announces that the run has been brought back to the foreground.
  if (wakeFd_ >= 0 && keys < 0) seconds = std::min(seconds, kUnheardKeyboardSeconds);
  const long long until = monotonicMicros() + static_cast<long long>(seconds * 1e6);
  // The last read brought a few bytes only, as a slow line sends them: the sender gets a few
  // milliseconds to send more before the wait watches the line again, so that a slow stream
  // costs one wake-up per group of bytes rather than one per byte or two. A key, a signal, a
  // carrier change or the end of the wait still ends it at once.
  const bool gather = lastFill_ > 0 && lastFill_ < kGatherBelow && seconds > 0;
  lastFill_ = 0;
  if (gather) {
    const double pause = std::min(seconds, kGatherSeconds);
    if (pollOnce(false, keys, pause) != WaitEnd::Time) return;
    seconds -= pause;
  }
  if (pollOnce(fd_ >= 0, keys, seconds) != WaitEnd::HungUp) return;
  // The device has hung up (a pty whose other end is gone). The first time, the wait ends at
  // once, so the abort watch sees the carrier gone; afterwards the device would wake every
  // poll at once, so the rest of the wait watches the others alone.
  if (!carrierLost_) {
    carrierSampledAt_ = -1;
    return;
  }
  pollOnce(false, keys, (until - monotonicMicros()) / 1e6);
}

void SerialDevice::wakeForSignal() { signalWake().wake(); }

void SerialDevice::setWakeFd(int fd, std::function<bool()> wanted) {
  wakeFd_ = fd;
  wakeWanted_ = std::move(wanted);
}

void SerialDevice::setTrace(std::unique_ptr<LineTrace> trace) { trace_ = std::move(trace); }

void SerialDevice::hangUpForSignal() {
  if (const OpenDevice* device = gOpenDevice.get()) {
    // What flow control still holds back is dropped: the close at exit would otherwise wait
    // for it (up to the driver's closing wait, half a minute on a UART).
    tcflush(device->fd, TCOFLUSH);
    tcsetattr(device->fd, TCSANOW, &device->saved);
    int bits = TIOCM_DTR;
    if (ioctl(device->fd, TIOCMBIC, &bits) != 0 && device->modemLines) {
      termios hangUp = device->saved;  // the exit's close hangs up instead
      hangUp.c_cflag |= HUPCL;
      tcsetattr(device->fd, TCSANOW, &hangUp);
    }
  }
  DeviceLock::releaseForSignal();
}

}  // namespace nx
