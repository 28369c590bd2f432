#include "platform/serial/modem_line_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/monotonic.h"

namespace nx {
namespace {

// Interrupts the thread's wait in the driver so that it can end; nothing else sends it.
constexpr int kStopSignal = SIGURG;
// How long the thread must have been in the driver's wait before the waits rely on it: a
// driver without it fails at once.
constexpr long long kTrustedAfterMicros = 300000;

extern "C" void onWatchStop(int) {}

}  // namespace

ModemLineWatch::~ModemLineWatch() { stop(); }

bool ModemLineWatch::start(int fd) {
  stop();
  auto state = std::make_shared<State>();
  if (state->wake.readFd() < 0) return false;
  state->fd = fd;
  // No SA_RESTART: the signal must end the driver's wait rather than restart it.
  struct sigaction sa {};
  sa.sa_handler = onWatchStop;
  sigemptyset(&sa.sa_mask);
  sigaction(kStopSignal, &sa, &savedStop_);
  state_ = state;
  // The thread is born with every signal blocked, so that the run's own signals (a stop, a
  // resize) always reach the main thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread(run, state_);
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(kStopSignal, &savedStop_, nullptr);
    state_.reset();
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
  while (!state->stop) {
    state->waitingSince = monotonicMicros();
    const int r = ioctl(state->fd, TIOCMIWAIT, TIOCM_CD);
    state->waitingSince = -1;
    if (r == 0) {
      state->wake.wake();
    } else if (errno != EINTR) {
      state->failed = true;  // no such wait in this driver, or the device is gone
      state->wake.wake();
      break;
    }
  }
  state->done = true;
}

bool ModemLineWatch::active() const {
  if (!state_ || state_->failed) return false;
  const long long since = state_->waitingSince;
  return since >= 0 && monotonicMicros() - since >= kTrustedAfterMicros;
}

void ModemLineWatch::drain() {
  if (state_) state_->wake.drain();
}

void ModemLineWatch::stop() {
  if (!thread_.joinable()) return;
  state_->stop = true;
  // The signal may come just before the thread enters the driver's wait: send it again until
  // the thread has seen the stop.
  for (int i = 0; i < 1000 && !state_->done; ++i) {
    pthread_kill(thread_.native_handle(), kStopSignal);
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  if (state_->done) {
    thread_.join();
  } else {
    thread_.detach();  // it keeps its share of the state, pipe and all, until it ends
  }
  // A thread left behind takes the signal no more either: it blocks every other one and
  // nothing sends this one again.
  sigaction(kStopSignal, &savedStop_, nullptr);
  state_.reset();
}

}  // namespace nx
