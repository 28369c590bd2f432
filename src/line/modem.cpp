#include "line/modem.h"

#include <string>

#include "line/reply_wait.h"
#include "run/shutdown.h"
#include "run/status_screen.h"

namespace nx {
namespace {

constexpr double kDrainSeconds = 1.0;
constexpr const char* kDialPrefix = "ATM3DT";

/// Reads and throws away what arrives for one second after a send. Only the clock ends it:
/// no abort watch runs, so a key pressed now waits for the next reply wait. When nothing is
/// waiting it sleeps for the rest of the second instead of spinning.
void drain(RunContext& ctx) {
  const double start = ctx.clock.secondsSinceMidnight();
  for (;;) {
    const double elapsed = elapsedSince(ctx.clock, start);
    if (elapsed >= kDrainSeconds) return;
    if (ctx.line.dataWaiting())
      ctx.line.readByte();
    else
      ctx.line.waitForInput(kDrainSeconds - elapsed);
  }
}

[[noreturn]] void modemError(RunContext& ctx) {
  ctx.console.moveTo(kMessageRow, 1);
  ctx.console.write("Error!", true);
  endRun(ctx);
}

}  // namespace

void initModem(RunContext& ctx) {
  markWorking(ctx);
  const std::string command = ctx.settings.modemSetup + ctx.lineEnd;
  // The first two answers may be echoes or replies to a modem that was still busy with an
  // earlier call; only the answer to the third send decides.
  ctx.line.writeString(command);
  drain(ctx);
  ctx.line.writeString(command);
  drain(ctx);
  ctx.line.writeString(command);
  if (!awaitReply(ctx, "OK", "ERROR", ctx.settings.replyTimeout)) modemError(ctx);
}

void dialService(RunContext& ctx) {
  markWorking(ctx);
  ctx.line.writeString(kDialPrefix + ctx.phoneNumber + ctx.lineEnd);
  if (!awaitReply(ctx, "CONNECT", "NO CARRIER", ctx.settings.replyTimeout)) modemError(ctx);
}

}  // namespace nx
