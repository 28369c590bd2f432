#include "platform/serial/modem_line_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace nx {
namespace {

// Interrupts the thread's wait in the driver so that it can end; nothing else sends it.
constexpr int kStopSignal = SIGURG;
// How long the thread must have been in the driver's wait before the waits rely on it: a
// driver without it fails at once.
constexpr long long kTrustedAfterMicros = 300000;

long long nowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

extern "C" void onWatchStop(int) {}

}  // namespace

ModemLineWatch::~ModemLineWatch() { stop(); }

bool ModemLineWatch::start(int fd) {
  stop();
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return false;
  }
  // No SA_RESTART: the signal must end the driver's wait rather than restart it.
  struct sigaction sa {};
  sa.sa_handler = onWatchStop;
  sigemptyset(&sa.sa_mask);
  sigaction(kStopSignal, &sa, nullptr);
  state_ = std::make_shared<State>();
  state_->fd = fd;
  state_->wakeWrite = pipe_[1];
  // The thread is born with every signal blocked, so that the run's own signals (a stop, a
  // resize) always reach the main thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread(run, state_);
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
    return false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return true;
}

void ModemLineWatch::run(std::shared_ptr<State> state) {
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, kStopSignal);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  const char byte = 1;
  while (!state->stop) {
    state->waitingSince = nowMicros();
    const int r = ioctl(state->fd, TIOCMIWAIT, TIOCM_CD);
    state->waitingSince = -1;
    if (r == 0) {
      (void)!::write(state->wakeWrite, &byte, 1);
    } else if (errno != EINTR) {
      state->failed = true;  // no such wait in this driver, or the device is gone
      (void)!::write(state->wakeWrite, &byte, 1);
      break;
    }
  }
  state->done = true;
}

bool ModemLineWatch::active() const {
  if (!state_ || state_->failed) return false;
  const long long since = state_->waitingSince;
  return since >= 0 && nowMicros() - since >= kTrustedAfterMicros;
}

void ModemLineWatch::drain() {
  char drained[64];
  while (pipe_[0] >= 0 && ::read(pipe_[0], drained, sizeof drained) > 0) {
  }
}

void ModemLineWatch::stop() {
  bool finished = true;
  if (thread_.joinable()) {
    state_->stop = true;
    // The signal may come just before the thread enters the driver's wait: send it again
    // until the thread has seen the stop.
    for (int i = 0; i < 1000 && !state_->done; ++i) {
      pthread_kill(thread_.native_handle(), kStopSignal);
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
    finished = state_->done;
    if (finished)
      thread_.join();
    else
      thread_.detach();
  }
  if (pipe_[0] >= 0) {
    ::close(pipe_[0]);
    if (finished) ::close(pipe_[1]);  // a thread left behind may still write to it
  }
  pipe_[0] = pipe_[1] = -1;
  state_.reset();
}

}  // namespace nx
