#pragma once
#include <signal.h>

namespace nx {

/// The signals that ask the process to stop: SIGTERM, SIGHUP, SIGINT, SIGQUIT.
sigset_t stopSignals();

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
