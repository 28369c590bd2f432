#include "core/call_budget.h"

#include <algorithm>
#include <string>

#include "core/shutdown.h"

namespace nx {

void startCallClock(RunContext& ctx) { ctx.callStartedAt = ctx.clock.secondsSinceMidnight(); }

void stopCallClock(RunContext& ctx) { ctx.callStartedAt = -1; }

double callSecondsLeft(RunContext& ctx) {
  const double limit = ctx.callBudget.maxSeconds;
  if (ctx.callStartedAt < 0) return limit;
  // The limit is below a day, and no wait sleeps past it, so the clock's restart at midnight
  // is never missed.
  const double taken = elapsedSince(ctx.clock, ctx.callStartedAt);
  if (taken > limit)
    endRun(ctx, EndKind::TimeOut,
           "the call passed its budget of " + std::to_string(static_cast<long long>(limit)) +
               " seconds from the dial (NIMBORAX_CALL_MAX_SECONDS)");
  return limit - taken;
}

void countCallBytes(RunContext& ctx, unsigned long long bytes) {
  const unsigned long long limit = ctx.callBudget.maxBytes;
  if (bytes > limit - std::min(ctx.callBytes, limit))
    endRun(ctx, EndKind::TimeOut,
           "the call passed its budget of " + std::to_string(limit) +
               " bytes written, reports and display files together (NIMBORAX_CALL_MAX_BYTES)");
  ctx.callBytes += bytes;
}

}  // namespace nx
