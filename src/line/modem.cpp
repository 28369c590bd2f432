#include "line/modem.h"

#include <algorithm>
#include <string>
#include <utility>

#include "line/reply_wait.h"
#include "core/abort_watch.h"
#include "core/call_budget.h"
#include "core/pause.h"
#include "core/shutdown.h"
#include "core/status_screen.h"

namespace nx {
namespace {

constexpr double kDrainSeconds = 1.0;
// A drain that a pending key keeps waking rests this long between looks at the line.
constexpr double kDrainNap = 0.01;
constexpr const char* kDialPrefix = "ATM3DT";
constexpr double kHangUpPause = 3.0;
constexpr double kDtrDropHold = 0.5;

/// Reads and throws away what arrives for one second after a send. Only the clock ends it:
/// no abort watch runs, so a key pressed now waits for the next reply wait. When nothing is
/// waiting it sleeps for the rest of the second instead of spinning.
void drain(RunContext& ctx) {
  bool woken = false;  // a wait has just returned: with no byte come of it, a key woke it
  waitOut(ctx.clock, kDrainSeconds, [&](double left) {
    endIfStopped(ctx);
    if (const std::string_view burst = ctx.line.receivedBytes(); !burst.empty()) {
      ctx.line.takeReceived(burst.size());
      woken = false;
    } else if (woken) {
      // A key left for the reply wait wakes every wait at once: rest on the clock instead.
      ctx.clock.pause(std::min(kDrainNap, left));
      woken = false;
    } else {
      ctx.line.waitForInput(left);
      woken = true;
    }
  });
}

[[noreturn]] void modemError(RunContext& ctx, std::string reason) {
  showMessage(ctx, "Error!");
  endRun(ctx, EndKind::ModemError, std::move(reason));
}

}  // namespace

double dropDtrForSetUp(RunContext& ctx) {
  ctx.line.flushReceive();
  ctx.line.setDtr(false);
  return ctx.clock.secondsSinceMidnight();
}

void raiseDtrForSetUp(RunContext& ctx, double droppedAt) {
  pauseSince(ctx.clock, droppedAt, kDtrDropHold, [&] { endIfStopped(ctx); });
  ctx.line.setDtr(true);
}

void hangUp(RunContext& ctx) {
  ctx.line.setDtr(false);
  stopCallClock(ctx);
  pauseSeconds(ctx.clock, kHangUpPause, [&] { endIfStopped(ctx); });
  ctx.line.writeString(kLineEnd);
}

void initModem(RunContext& ctx) {
  markWorking(ctx);
  // The first two answers may be echoes or replies to a modem that was still busy with an
  // earlier call; only the answer to the third send decides.
  sendLine(ctx, ctx.settings.modemSetup);
  drain(ctx);
  sendLine(ctx, ctx.settings.modemSetup);
  drain(ctx);
  sendLine(ctx, ctx.settings.modemSetup);
  if (!awaitReply(ctx, "OK", "ERROR", ctx.settings.replyTimeout, Answerer::Modem))
    modemError(ctx, "the modem answered \"ERROR\" to its set-up string");
}

void dialService(RunContext& ctx) {
  markWorking(ctx);
  startCallClock(ctx);
  sendLine(ctx, kDialPrefix + ctx.phoneNumber);
  if (!awaitReply(ctx, "CONNECT", "NO CARRIER", ctx.settings.replyTimeout, Answerer::Modem))
    modemError(ctx, "the call did not connect (\"NO CARRIER\" from the modem)");
}

}  // namespace nx
