#pragma once
#include "core/run_context.h"

namespace nx {

/// The abort watch: ESC ends the run with outcome 2 (DTR lowered); a carrier lost while
/// Online ends it with outcome 3; otherwise rewrites the carrier status line on row 20 and
/// returns: true when it took a key (any key but ESC, which is dropped). Never waits.
/// Before anything else, a stop signal received ends the run (stopSignalEnd).
bool pollAbort(RunContext& ctx);

/// Ends the run when the keyboard reports a stop signal: no outcome stored, the screen left
/// as it stands, the reason `stopped by SIGTERM while receiving LOCAL.2` (the step as
/// stepActivity names it). Returns otherwise. Every wait, drain and pause of the run calls it
/// at each turn, and the driver before each step, so that a stop ends the run at once.
void endIfStopped(RunContext& ctx);

}  // namespace nx
