#pragma once
#include <signal.h>

#include <string>

namespace nx {

/// The signals that ask the process to stop: SIGTERM, SIGHUP, SIGINT, SIGQUIT.
sigset_t stopSignals();

/// Async-signal-safe: notes that stop signal `sig` has come (the first one counts).
void noteStopSignal(int sig);
/// The stop signal noted, 0 for none.
int pendingStopSignal();
/// "SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "a stop signal" for another; async-signal-safe.
const char* stopSignalName(int sig);
/// The name of the stop signal noted, "" for none: what a keyboard answers for stopRequest.
std::string stopSignalNoted();

/// Holds the stop signals back while it lives, so that a step the stop-signal path must find
/// either not begun or whole (a lock file made and noted) is never cut in two; a stop that
/// came meanwhile is handled as the guard ends.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  ~StopSignalsHeld();

 private:
  sigset_t before_;
};

}  // namespace nx
