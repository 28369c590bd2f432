#include "line/reply_wait.h"

#include <algorithm>
#include <cstdio>

#include "core/abort_watch.h"
#include "core/shutdown.h"
#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {
namespace {

constexpr std::string_view kBusy = "BUSY";

std::string upperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upperLetter);
  return out;
}

/// The texts one wait watches for, and whether each is in the received text so far. Looked at
/// after every appended byte, a text can only newly appear at the end: an earlier occurrence
/// was already seen when its last byte arrived.
struct Watch {
  std::string text;
  bool seen;
  explicit Watch(std::string_view t) : text(upperCase(t)), seen(text.empty()) {}
  void update(const std::string& received) { seen = seen || endsWith(received, text); }
};

}  // namespace

void sendLine(RunContext& ctx, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  ctx.line.writeString(line);
}

std::string timeOutReason(std::string_view success, Answerer from, double timeout) {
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
  return "no \"" + text + "\" from the " + (from == Answerer::Modem ? "modem" : "service") +
         " within " + limit + " s";
}

bool awaitReply(RunContext& ctx, std::string_view success, std::string_view failure,
                double timeout, Answerer from) {
  const double start = ctx.clock.secondsSinceMidnight();
  std::string received;  // upper-cased, every byte of this wait
  Watch ok(success), bad(failure), busy(kBusy);

  for (;;) {
    pollAbort(ctx);

    const bool took = ctx.line.dataWaiting();
    if (took) {
      received.push_back(upperLetter(static_cast<char>(ctx.line.readByte())));
      ok.update(received);
      bad.update(received);
      busy.update(received);
    }

    if (ok.seen) return true;
    if (bad.seen) return false;
    if (busy.seen && ctx.linkPhase == LinkPhase::Offline) {
      showMessage(ctx, "Busy");
      endRun(ctx, EndKind::Busy, "the number is busy (\"BUSY\" from the modem)");
    }

    const double elapsed = elapsedSince(ctx.clock, start);
    if (elapsed > timeout) endRun(ctx, EndKind::TimeOut, timeOutReason(success, from, timeout));

    // Nothing came this turn: sleep until a byte, a key or a carrier change may be there
    // (the line knows when to look at its carrier again), else until just past the time-out,
    // so the loop costs nothing while the other end is quiet.
    if (!took) ctx.line.waitForInput(std::max(timeout - elapsed, 0.0) + kClockTick);
  }
}

}  // namespace nx
