#include "service/service_navigation.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "line/reply_wait.h"
#include "core/abort_watch.h"
#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {
namespace {

constexpr std::string_view kNoCarrier = "NO CARRIER";
// The service's log-in starts with an ENQ byte, not with a text.
constexpr std::string_view kEnquiry{"\x05", 1};
constexpr std::string_view kQuestion = "...?";
// What the service sends when it does not know a location identifier.
constexpr std::string_view kUnknownIdentifier = "IDENTIFIER.";
// Leaving the service can take long on a busy host; the configured time-out does not apply.
constexpr double kLogOutTimeout = 120;

// One step of a script: the wait's result is never looked at, the answer and its line end
// go out anyway.
void step(RunContext& ctx, std::string_view awaited, std::string_view failure, double timeout,
          std::string_view answer) {
  awaitReply(ctx, awaited, failure, timeout);
  sendLine(ctx, answer);
}

}  // namespace

void logIn(RunContext& ctx) {
  markWorking(ctx);
  const double t = ctx.settings.replyTimeout;
  step(ctx, kEnquiry, kNoCarrier, t, "");
  step(ctx, kQuestion, kNoCarrier, t, "");
  step(ctx, "[80]", kNoCarrier, t, "80");
  step(ctx, "[24]", kNoCarrier, t, "0");
}

void findReports(RunContext& ctx) {
  markWorking(ctx);
  const double t = ctx.settings.replyTimeout;
  step(ctx, kQuestion, kNoCarrier, t, "1");
  awaitReply(ctx, kQuestion, kNoCarrier, t);
  // The tag is drawn only now, so that it is seeded with the time the service asked for it.
  sendLine(ctx, callerTag(ctx.clock.secondsSinceMidnight()));
  step(ctx, kQuestion, kNoCarrier, t, "E");
}

void selectLocation(RunContext& ctx, std::string_view identifier) {
  const double t = ctx.settings.replyTimeout;
  step(ctx, kQuestion, kNoCarrier, t, "4");
  step(ctx, kQuestion, kNoCarrier, t, identifier);
  step(ctx, kQuestion, kUnknownIdentifier, t, "1200");
}

void logOut(RunContext& ctx) {
  markWorking(ctx);
  // The service may hang up anywhere in its goodbye: then the call is over, the rest of the
  // script would go nowhere, and the run goes on to format what it has captured.
  struct Step {
    std::string_view answer;
    std::string_view lineEnd;
  };
  // The last answer is the one byte "N", with no line end.
  constexpr Step kSteps[] = {{"M", kLineEnd}, {"X", kLineEnd}, {"N", ""}};
  for (const Step& s : kSteps) {
    awaitReply(ctx, "?", kNoCarrier, kLogOutTimeout);
    if (callOver(ctx)) break;
    ctx.line.writeString(std::string(s.answer) + std::string(s.lineEnd));
  }
  // Lets an ESC pressed during the last answer still end the run as a user abort.
  pollAbort(ctx);
  ctx.line.setDtr(false);
}

std::string callerTag(double seed) {
  // The clock gives hundredths; all of them go into the seed.
  std::mt19937 gen(static_cast<std::uint32_t>(std::llround(seed * 100)));
  // gen() / 2^32 is exactly representable and strictly below 1.
  const double r = static_cast<double>(gen()) / 4294967296.0;
  return "NX" + bareNumber(std::floor(r * 9999 + 1));
}

}  // namespace nx
