/*
 * Keeps the first stop signal in a static that a handler can set and ordinary code can read, and
 * lets a guard block the whole set in the calling thread.
 */
#include "platform/system/stop_signals.h"

#include <pthread.h>

#include <csignal>

namespace nx {

namespace {
volatile std::sig_atomic_t gStopSignal = 0;
}  // namespace

void noteStopSignal(int sig) {
  // SIGINT followed by SIGTERM still reads as SIGINT.
  if (gStopSignal == 0) gStopSignal = sig;
}

int pendingStopSignal() { return gStopSignal; }

const char* stopSignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return "a stop signal";
  }
}

std::string stopSignalNoted() {
  const int sig = pendingStopSignal();
  return sig == 0 ? std::string() : std::string(stopSignalName(sig));
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  return set;
}

StopSignalsHeld::StopSignalsHeld() {
  const sigset_t stops = stopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, &before_);
}

// Restores the saved mask instead of unblocking the set, so an inner guard leaves an outer one's
// signals held.
StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace nx
