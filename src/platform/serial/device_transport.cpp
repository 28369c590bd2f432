#include "platform/serial/device_transport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/serial/arbitrary_speed.h"
#include "platform/serial/line_termios.h"
#include "platform/serial/line_trace.h"
#include "platform/serial/port_map.h"
#include "platform/system/failure.h"
#include "platform/system/full_write.h"
#include "platform/system/monotonic.h"
#include "platform/system/poll_wait.h"
#include "platform/system/signal_shared.h"
#include "platform/system/text.h"

namespace nx {
namespace {

// Large enough that one read takes whatever the kernel holds, small enough to stay in cache.
constexpr std::size_t kReadChunk = 64 * 1024;
// A write that flow control holds back this long without a single byte moving is given up.
constexpr double kWriteStallSeconds = 60;
// How long the pre-open commands may take to leave the device before it is closed.
constexpr double kPreOpenDrainSeconds = 10;
// How long closing waits for bytes still on their way out before it discards them.
constexpr double kCloseDrainSeconds = 1;
constexpr long long kCarrierSampleMicros = 1000;
// While bytes stream in, the carrier is asked once per byte: most of those calls answer from
// the last reading without even looking at the clock. A wait lets the next call look again.
constexpr int kCarrierCallsPerClockLook = 64;
// How long a wait on a port with modem lines may go without looking at the carrier again:
// where the driver wakes the wait on a change, and where it cannot.
constexpr double kCarrierBackstopSeconds = 2.0;
constexpr double kCarrierWatchSeconds = 0.2;

// The open device, for the signal handler.
struct OpenDevice {
  int fd;
  bool modemLines;
  termios saved;
};
SignalShared<OpenDevice> gOpenDevice;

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

/// Waits until the device has sent what it holds, at most `seconds`; false when bytes are
/// still waiting to go out then.
bool drainOutput(int fd, double seconds) {
  const long long until = monotonicMicros() + static_cast<long long>(seconds * 1e6);
  for (;;) {
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending <= 0) return true;
    if (monotonicMicros() >= until) return false;
    pollWithin(nullptr, 0, 0.005);
  }
}

/// False when the device did not take the change (always on a pty, which has no modem lines).
bool setModemLine(int fd, int line, bool on) {
  int bits = line;
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

/// Whether an error of the device says it has hung up or is gone: EIO (a pty whose other end
/// has closed, a line the driver hung up), ENODEV and ENXIO (an adapter unplugged).
bool deviceGone(int error) { return error == EIO || error == ENODEV || error == ENXIO; }

/// Whether the device has modem-control lines at all (a UART, a USB modem; a pty has none).
bool hasModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

}  // namespace

DeviceTransport::~DeviceTransport() { close(); }

/// Hands every byte to the device through writeFully, the one full write, and says what its
/// end means for the line: giving up after the stall limit without progress (flow control
/// held) is a PlatformError, and so is any failure but a hang-up. False when the device has
/// hung up (EIO: a pty whose other end is gone, an unplugged adapter): the rest is dropped.
bool DeviceTransport::sendToDevice(int fd, std::string_view bytes) {
  const std::string& path = path_;
  switch (writeFully(fd, bytes, kWriteStallSeconds)) {
    case WriteEnd::Done: return true;
    case WriteEnd::Stalled:
      fail(PlatformStatus::failure("cannot write to", path,
                                   "no byte accepted for " +
                                       std::to_string(static_cast<int>(kWriteStallSeconds)) +
                                       " seconds (flow control held)"));
    case WriteEnd::Failed: break;
  }
  if (deviceGone(errno)) return false;
  fail(PlatformStatus::fromErrno("cannot write to", path));
}

int DeviceTransport::lockAndOpen(int port, std::string& path) {
  if (PlatformStatus mapped = devicePathForPort(port, path); !mapped) fail(std::move(mapped));
  if (lock_.device().empty() || lock_.device() != path) {
    lock_.release();
    std::string dir;
    if (PlatformStatus named = lockDirectoryFor(std::getenv("NIMBORAX_LOCK_DIR"), dir); !named)
      fail(std::move(named));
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

void DeviceTransport::sendBeforeOpen(int port, std::string_view text) {
  // The lock is kept from the first command on, so that no getty takes the device between
  // the commands and the open.
  std::string path;
  const int fd = lockAndOpen(port, path);
  path_ = path;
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
    if (trace_) {
      trace_->note("pre-open command to " + path);
      trace_->record(LineTrace::Direction::Sent, line.data(), line.size());
    }
    if (!sendToDevice(fd, line)) fail(PlatformStatus::fromErrno("cannot write to", path));
  } catch (...) {
    finish();
    lock_.release();
    throw;
  }
  drainOutput(fd, kPreOpenDrainSeconds);
  finish();
}

void DeviceTransport::open(int port, const LineFormat& format) {
  if (fd_ >= 0) close();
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
  carrierSampledAt_ = -1;
  hungUp_ = false;
  modemLines_ = modemLines;
  gOpenDevice.publish(OpenDevice{fd, modemLines, saved});
  if (modemLines) watch_.start(fd);
  if (trace_) trace_->note("line " + path + " opened at " + std::to_string(format.baud) + " baud");
}

std::size_t DeviceTransport::receive(std::string& data) {
  if (fd_ < 0) return 0;
  chunk_.resize(kReadChunk);
  ssize_t n;
  do {
    n = ::read(fd_, chunk_.data(), chunk_.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    data.append(chunk_.data(), static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
  // EIO (a pty whose other end has closed) or ENODEV (an adapter unplugged) is the device's
  // hang-up, final whether or not it has modem lines. A read of nothing is no more than that
  // (the line reads with no minimum), or a line the driver hung up: the carrier is asked.
  if (n < 0 && deviceGone(errno)) noteHungUp();
  else if (n == 0 || errno != EAGAIN) carrierSampledAt_ = -1;
  return 0;
}

void DeviceTransport::purgeReceive() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

void DeviceTransport::noteHungUp() {
  carrierLost_ = true;
  carrierSampledAt_ = coarseMonotonicMicros();
  if (hungUp_) return;
  hungUp_ = true;
  if (trace_) trace_->note("the device has hung up: carrier lost, what is written goes nowhere");
}

void DeviceTransport::write(std::string_view bytes) {
  if (fd_ < 0) fail(PlatformStatus::said("cannot write: the serial line is not open"));
  // Once the device has hung up, what is written goes nowhere, as it would to a modem whose
  // carrier is gone; the abort watch then finds the carrier lost.
  if (!hungUp_ && !sendToDevice(fd_, bytes)) noteHungUp();
}

void DeviceTransport::setDtr(bool on) {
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

bool DeviceTransport::carrierLost() {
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
  } else if (deviceGone(errno)) {
    // A device that has hung up answers EIO (ENODEV once unplugged) and counts as carrier
    // lost from then on, so that no wait, and above all no capture, goes on for ever on a
    // vanished line.
    noteHungUp();
  } else {
    carrierLost_ = false;  // a pty has no modem lines (ENOTTY): present until its other end goes
  }
  carrierSampledAt_ = now;
  return carrierLost_;
}

FarEnd DeviceTransport::farEnd() {
  const bool lost = carrierLost();
  if (hungUp_) return FarEnd::HungUp;
  return modemLines_ && lost ? FarEnd::CarrierDown : FarEnd::Present;
}

TransportWait DeviceTransport::waitOn() {
  callsSinceSample_ = kCarrierCallsPerClockLook;
  TransportWait wait;
  wait.dataFd = fd_;
  wait.changeFd = watch_.wakeFd();
  // A port with modem lines wakes the wait when its carrier changes, where the driver can
  // tell (the watch); otherwise it is looked at again after a short while, so that a carrier
  // that drops shows in time. Even a watched one is looked at now and then: a change that
  // comes just as the watch goes back into the driver's wait is not reported. A pty has no
  // carrier line, and its hang-up wakes the poll itself.
  if (fd_ >= 0 && modemLines_ && !hungUp_)
    wait.longest = watch_.active() ? kCarrierBackstopSeconds : kCarrierWatchSeconds;
  return wait;
}

bool DeviceTransport::hangUpSeen() {
  // POLLHUP on a terminal is its hang-up, which is final. The first time, the wait ends at
  // once, so the abort watch sees the carrier gone; afterwards the device would wake every
  // poll at once.
  const bool known = hungUp_;
  noteHungUp();
  return known;
}

void DeviceTransport::close() {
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
  lock_.release();  // only once the device is closed: a getty waiting on it may take it then
  if (trace_) trace_->note("line " + path_ + " closed, DTR off");
}

void DeviceTransport::hangUpForSignal() {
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
