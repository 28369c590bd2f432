#include "core/run_end_log.h"

#include <cstdio>

#include "core/text_records.h"

namespace nx {

namespace {

std::string logLine(const std::string& channel, EndKind kind, double seconds, int sets,
                    const std::string& reason) {
  std::string line = channel + ": ";
  line += endKindName(kind);
  const auto outcome = outcomeOf(kind);
  line += outcome ? " (byte " + std::to_string(static_cast<int>(*outcome)) + ")"
                  : std::string(" (byte unchanged)");
  char duration[48];
  std::snprintf(duration, sizeof duration, ", after %.1f s, ", seconds < 0 ? 0.0 : seconds);
  line += duration;
  line += std::to_string(sets) + (sets == 1 ? " set" : " sets") + " fetched";
  if (kind != EndKind::Completed && !reason.empty()) line += ": " + reason;
  return line;
}

PlatformStatus appendLine(const std::string& line, EndKind kind) {
  RunLogPlace place;
  const PlatformStatus placeKnown = runLogPlaceFromEnvironment(place);
  const RunLogLevel level = kind == EndKind::Completed                            ? RunLogLevel::Info
                            : kind == EndKind::Fatal || kind == EndKind::Refused ? RunLogLevel::Error
                                                                                 : RunLogLevel::Notice;
  // The line goes to the default facility also when the setting names none; both failures
  // are said.
  PlatformStatus written = appendRunLog(place, localTimeStamp() + " " + line, line, level);
  if (placeKnown) return written;
  if (written) return placeKnown;
  written.message += "; " + placeKnown.message;
  return written;
}

}  // namespace

std::string runLogLine(const RunContext& ctx, double seconds) {
  return logLine(ctx.end.kind == EndKind::NoChannel ? std::string("channel none")
                                                    : "channel " + ctx.channelNumber.named(),
                 ctx.end.kind, seconds, ctx.setsFetched, ctx.end.reason);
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
  return appendLine(runLogLine(ctx, elapsedSince(ctx.clock, startedAt)), ctx.end.kind);
}

PlatformStatus logRefusedStart(std::string_view commandTail, const std::string& reason) {
  const bool none = commandTail.find_first_not_of(' ') == std::string_view::npos;
  const std::string channel =
      none ? std::string("channel none")
           : "channel " + ChannelNumber::fromText(commandTail.substr(commandTail.find_first_not_of(' '))).named();
  return appendLine(logLine(channel, EndKind::Refused, 0, 0, reason), EndKind::Refused);
}

}  // namespace nx
