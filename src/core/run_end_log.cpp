#include "core/run_end_log.h"

#include <cstdio>

#include "core/text_records.h"

namespace nx {

std::string runLogLine(const RunContext& ctx, double seconds) {
  std::string line = ctx.end.kind == EndKind::NoChannel
                         ? std::string("channel none")
                         : "channel " + ctx.channelNumber.named();
  line += ": ";
  line += endKindName(ctx.end.kind);
  const auto outcome = outcomeOf(ctx.end.kind);
  line += outcome ? " (byte " + std::to_string(static_cast<int>(*outcome)) + ")"
                  : std::string(" (byte unchanged)");
  char duration[48];
  std::snprintf(duration, sizeof duration, ", after %.1f s, ", seconds < 0 ? 0.0 : seconds);
  line += duration;
  line += std::to_string(ctx.setsFetched) + (ctx.setsFetched == 1 ? " set" : " sets") +
          " fetched";
  if (ctx.end.kind != EndKind::Completed && !ctx.end.reason.empty()) line += ": " + ctx.end.reason;
  return line;
}

std::string completedLine(const RunContext& ctx, double seconds) {
  char duration[32];
  std::snprintf(duration, sizeof duration, ", %.1f s", seconds < 0 ? 0.0 : seconds);
  const auto count = [](int n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  return "channel " + ctx.channelNumber.named() + " completed: " + count(ctx.setsFetched, "set") +
         ", " + count(ctx.reportsFetched, "report") + " fetched" + duration;
}

PlatformStatus logRunEnd(const RunContext& ctx, double startedAt) {
  RunLogPlace place;
  const PlatformStatus placeKnown = runLogPlaceFromEnvironment(place);
  // Under a service whose output the journal keeps, the line stands under the unit's own
  // identifier (nimborax@3), beside what the run printed.
  if (place.journal && ctx.channelNumber.channel() > 0)
    place.ident = "nimborax@" + std::to_string(ctx.channelNumber.channel());
  const std::string line = runLogLine(ctx, elapsedSince(ctx.clock, startedAt));
  const RunLogLevel level = ctx.end.kind == EndKind::Completed ? RunLogLevel::Info
                            : ctx.end.kind == EndKind::Fatal   ? RunLogLevel::Error
                                                               : RunLogLevel::Notice;
  // The line goes to the default facility also when the setting names none; both failures
  // are said.
  PlatformStatus written = appendRunLog(place, localTimeStamp() + " " + line, line, level);
  if (placeKnown) return written;
  if (written) return placeKnown;
  written.message += "; " + placeKnown.message;
  return written;
}

}  // namespace nx
