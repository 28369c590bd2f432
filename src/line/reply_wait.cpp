#include "line/reply_wait.h"

#include <algorithm>
#include <cstdio>

#include "core/abort_watch.h"
#include "core/call_budget.h"
#include "core/shutdown.h"
#include "core/status_screen.h"
#include "core/text_records.h"
#include "line/reply_match.h"
#include "platform/system/text.h"

namespace nx {

void sendLine(RunContext& ctx, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  ctx.line.writeString(line);
}

std::string timeOutReason(std::string_view success, Answerer from, double timeout,
                          std::string_view lastLine) {
  std::string text;
  for (char c : success) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) {
      text += c;
    } else if (b < 32) {
      text += '^';  // a control byte in caret notation: ENQ is ^E
      text += static_cast<char>(b + 64);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", b);
      text += hex;
    }
  }
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", timeout);
  const std::string who = from == Answerer::Modem ? "modem" : "service";
  std::string reason = "no \"" + text + "\" from the " + who + " within " + limit + " s";
  if (!lastLine.empty())
    reason += " (last from the " + who + ": \"" + escapedText(lastLine) + "\")";
  return reason;
}

std::string_view takeTurn(RunContext& ctx) {
  const bool tookKey = pollAbort(ctx);
  callSecondsLeft(ctx);  // a call past its budget ends here, whatever the wait
  const std::string_view burst = ctx.line.receivedBytes();
  return tookKey ? burst.substr(0, 1) : burst;
}

bool callOver(RunContext& ctx) {
  const FarEnd far = ctx.line.farEnd();
  if (far == FarEnd::Present || !ctx.line.receivedBytes().empty()) return false;
  if (ctx.linkPhase == LinkPhase::Online) return false;
  if (ctx.wasOnline) return true;
  // Nothing can answer the dial or the log-in any more: waiting out the reply time-out would
  // only blame the modem or the service for it. A carrier reported down is no end here: a
  // modem raises it only with CONNECT.
  const std::string doing = stepActivity(ctx);
  const std::string during = doing.empty() ? "" : " while " + doing;
  if (far == FarEnd::Closed)
    endRun(ctx, EndKind::LineClosed,
           "the server closed the connection (" + ctx.line.portName() + ")" + during);
  if (far == FarEnd::HungUp) endRun(ctx, EndKind::LineClosed, "the line hung up" + during);
  return false;
}

std::string silentLineReason(std::string_view portName, double timeout) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", timeout);
  const std::string from = portName.empty() ? "the modem's port" : std::string(portName);
  return "nothing at all from " + from + " within " + limit + " s: is it the modem, and is it on?";
}

bool awaitReply(RunContext& ctx, std::string_view success, std::string_view failure,
                double timeout, Answerer from) {
  const double start = ctx.clock.secondsSinceMidnight();
  ReplyMatch match(success, failure, ctx.linkPhase == LinkPhase::Offline);
  bool anyByte = false;  // a wait on the modem that gets not one byte points at the port

  for (;;) {
    // The match stops at the byte that completes a text, so what follows stays queued.
    const std::string_view burst = takeTurn(ctx);
    const bool took = !burst.empty();
    anyByte = anyByte || took;
    ctx.line.takeReceived(match.take(burst));

    switch (match.found()) {
      case ReplyMatch::Found::Success:
        return true;
      case ReplyMatch::Found::Failure:
        return false;
      case ReplyMatch::Found::Busy:
        showMessage(ctx, "Busy");
        endRun(ctx, EndKind::Busy, "the number is busy (\"BUSY\" from the modem)");
      case ReplyMatch::Found::None:
        break;
    }

    if (!took && callOver(ctx)) return false;

    const double elapsed = elapsedSince(ctx.clock, start);
    if (elapsed > timeout)
      endRun(ctx, EndKind::TimeOut,
             from == Answerer::Modem && !anyByte
                 ? silentLineReason(ctx.portName, timeout)
                 : timeOutReason(success, from, timeout, match.lastLine()));

    // Nothing came this turn: sleep until a byte, a key or a carrier change may be there
    // (the line knows when to look at its carrier again), else until just past the time-out,
    // so the loop costs nothing while the other end is quiet.
    if (!took)
      ctx.line.waitForInput(std::max(std::min(timeout - elapsed, callSecondsLeft(ctx)), 0.0) +
                            kClockTick);
  }
}

}  // namespace nx
