#pragma once
#include "core/run_context.h"

namespace nx {

/// The dial is going out: the call's seconds (ctx.callBudget.maxSeconds) run from now.
void startCallClock(RunContext& ctx);
/// The line has been hung up: the call's seconds stop.
void stopCallClock(RunContext& ctx);

/// The seconds the call may still take before its budget, for a wait to sleep no longer;
/// ends the run (no outcome, the reason naming NIMBORAX_CALL_MAX_SECONDS) once it has passed.
/// Outside the call (before the dial, after the hang-up) the whole budget.
double callSecondsLeft(RunContext& ctx);

/// `bytes` more are about to be written to the disk for the call (a report's text as received,
/// its echo and closing question included, which is at most what its file gets; a display
/// file's bytes): ends the run before they are, once the call's reports and display files
/// together would pass ctx.callBudget.maxBytes (the reason naming NIMBORAX_CALL_MAX_BYTES).
void countCallBytes(RunContext& ctx, unsigned long long bytes);

}  // namespace nx
