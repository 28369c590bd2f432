/*
 * Turns a finished or refused run into one log line, reads such a line back, and hands it to the
 * run log. A RunLogLine is filled from the context or from a refused start; appendLine then
 * formats it twice, bare and with a time stamp, and picks its level. format and parse share their
 * fixed words and must change together, since parse walks the text left to right in the order
 * format wrote it and gives up at the first mismatch.
 */
#include "core/run_end_log.h"

#include <charconv>
#include <cstdio>

#include "core/outcome_record.h"
#include "core/text_records.h"

namespace nx {
namespace {

constexpr std::string_view kChannel = "channel ";
constexpr std::string_view kNoChannel = "none";
constexpr std::string_view kByte = " (byte ";
constexpr std::string_view kUnchanged = "unchanged";
constexpr std::string_view kAfter = "), after ";
constexpr std::string_view kSeconds = " s, ";
constexpr std::string_view kReasonIntro = ": ";

// parse calls this with the count it has just read, so "1 sets fetched" is rejected.
std::string_view setsFetchedWords(int sets) { return sets == 1 ? " set fetched" : " sets fetched"; }

// A field of the line: the text before `end`, which is taken off `rest` with it.
std::optional<std::string_view> takeUntil(std::string_view& rest, std::string_view end) {
  const std::size_t at = rest.find(end);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(0, at);
  rest.remove_prefix(at + end.size());
  return field;
}

bool takePrefix(std::string_view& rest, std::string_view prefix) {
  if (!rest.starts_with(prefix)) return false;
  rest.remove_prefix(prefix.size());
  return true;
}

// A number at the start of `rest` in the whole of its digits, taken off `rest`.
template <typename Number>
bool takeNumber(std::string_view& rest, Number& value) {
  // The digit test keeps out a minus sign and, for a double, "inf" and "nan", which from_chars
  // would accept.
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') return false;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc()) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return true;
}

std::optional<EndKind> endKindNamed(std::string_view name) {
  for (const EndKind kind : kEndKinds)
    if (endKindName(kind) == name) return kind;
  return std::nullopt;
}

}  // namespace

RunLogLine RunLogLine::of(const RunContext& ctx, double seconds) {
  RunLogLine line;
  line.channel = ctx.channelNumber;
  line.kind = ctx.end.kind;
  line.seconds = seconds;
  line.setsFetched = ctx.setsFetched;
  if (ctx.end.kind != EndKind::Completed) line.reason = ctx.end.reason;
  return line;
}

std::string RunLogLine::format() const {
  std::string line = time.empty() ? std::string() : time + " ";
  line += kChannel;
  line += kind == EndKind::NoChannel ? std::string(kNoChannel) : channel.named();
  line += ": ";
  line += endKindName(kind);
  line += kByte;
  const auto outcome = outcomeOf(kind);
  // Busy gives "1" here; a time-out stores no outcome and gives "unchanged".
  line += outcome ? std::to_string(static_cast<int>(*outcome)) : std::string(kUnchanged);
  char duration[48];
  // One decimal is kept, so 83.44 reads back as 83.4.
  std::snprintf(duration, sizeof duration, "%.1f", seconds < 0 ? 0.0 : seconds);
  line += kAfter;
  line += duration;
  line += kSeconds;
  line += std::to_string(setsFetched);
  line += setsFetchedWords(setsFetched);
  if (kind != EndKind::Completed && !reason.empty()) {
    line += kReasonIntro;
    line += reason;
  }
  return line;
}

std::optional<RunLogLine> RunLogLine::parse(std::string_view text) {
  RunLogLine line;
  std::string_view rest = text;
  // A line without its stamp fails here: from "channel 3: busy" the first word is taken as the
  // stamp, and "3: busy" lacks the channel prefix.
  const auto stamp = takeUntil(rest, " ");
  if (!stamp || stamp->empty() || !takePrefix(rest, kChannel)) return std::nullopt;
  line.time = std::string(*stamp);

  // A channel's text holds no colon: the first ": " ends it.
  const auto channelText = takeUntil(rest, ": ");
  // Each step runs only if the one before succeeded, so an empty kind covers a missing colon, a
  // missing byte part and an unknown name alike.
  const auto kindText = channelText ? takeUntil(rest, kByte) : std::nullopt;
  const auto kind = kindText ? endKindNamed(*kindText) : std::nullopt;
  if (!kind) return std::nullopt;
  line.kind = *kind;
  // The word "none" and the NoChannel kind must come together: "channel none: busy" is rejected,
  // and so is a no-channel end with a number.
  if ((*channelText == kNoChannel) != (line.kind == EndKind::NoChannel)) return std::nullopt;
  if (line.kind != EndKind::NoChannel) line.channel = ChannelNumber::fromText(*channelText);

  // The byte the kind stores, and no other.
  if (const auto outcome = outcomeOf(line.kind)) {
    int byte = -1;
    if (!takeNumber(rest, byte) || byte != static_cast<int>(*outcome)) return std::nullopt;
  } else if (!takePrefix(rest, kUnchanged)) {
    return std::nullopt;
  }
  // The tests run left to right and stop at the first failure, so setsFetched is already filled
  // when its singular or plural words are chosen.
  if (!takePrefix(rest, kAfter) || !takeNumber(rest, line.seconds) ||
      !takePrefix(rest, kSeconds) || !takeNumber(rest, line.setsFetched) ||
      !takePrefix(rest, setsFetchedWords(line.setsFetched)))
    return std::nullopt;
  if (rest.empty()) return line;
  // Text left over must be a reason, which a completed run may not have and which may not be empty
  // after its colon.
  if (line.kind == EndKind::Completed || !takePrefix(rest, kReasonIntro) || rest.empty())
    return std::nullopt;
  line.reason = std::string(rest);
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

std::string journalIdentifier(std::string_view commandTail, const RunLogLine& line) {
  const long channel = line.ranAs();
  if (channel <= 0) return "nimborax";
  const std::size_t first = commandTail.find_first_not_of(' ');
  const std::size_t last = commandTail.find_last_not_of(' ');
  // Testing first guards the subtraction: an empty or blank tail has no positions to subtract.
  const std::string_view tail =
      first == std::string_view::npos ? std::string_view() : commandTail.substr(first, last - first + 1);
  // The instance as the unit names it (nimborax@03), when it is the channel's digits alone;
  // anything else a tail holds is no part of a unit's name.
  const bool digitsAlone =
      !tail.empty() && tail.size() <= 8 &&
      tail.find_first_not_of("0123456789") == std::string_view::npos;
  // A tail of "03" keeps its zero and gives nimborax@03, while "1.4" has a dot and falls through
  // to nimborax@1.
  if (digitsAlone && ChannelNumber::fromText(tail).channel() == channel)
    return "nimborax@" + std::string(tail);
  return "nimborax@" + std::to_string(channel);
}

namespace {

PlatformStatus appendLine(RunLogLine line, std::string_view commandTail) {
  RunLogPlace place;
  const PlatformStatus placeKnown = runLogPlaceFromEnvironment(place);
  // Under a service whose output the journal keeps, the line stands under the unit's own
  // identifier (nimborax@3), beside what the run printed.
  if (place.journal) place.ident = journalIdentifier(commandTail, line);
  // Formatted before the stamp is set, so this copy carries none.
  const std::string syslogLine = line.format();
  line.time = localTimeStamp();
  const RunLogLevel level = line.kind == EndKind::Completed ? RunLogLevel::Info
                            : line.kind == EndKind::Fatal || line.kind == EndKind::Refused
                                ? RunLogLevel::Error
                                : RunLogLevel::Notice;
  // The line goes to the default facility also when the setting names none; both failures
  // are said.
  PlatformStatus written = appendRunLog(place, line.format(), syslogLine, level);
  // With the setting understood, the write's status is the answer; otherwise a good write still
  // reports the setting's failure, and two failures are joined by "; ".
  if (placeKnown) return written;
  if (written) return placeKnown;
  written.message += "; " + placeKnown.message;
  return written;
}

}  // namespace

PlatformStatus logRunEnd(const RunContext& ctx, double startedAt, std::string_view commandTail) {
  return appendLine(RunLogLine::of(ctx, elapsedSince(ctx.clock, startedAt)), commandTail);
}

PlatformStatus logRefusedStart(std::string_view commandTail, const std::string& reason) {
  RunLogLine line;
  line.kind = EndKind::Refused;
  line.reason = reason;
  // A blank tail leaves a default channel; as the kind is Refused, format still writes it through
  // named() and not as "none".
  const std::size_t first = commandTail.find_first_not_of(' ');
  line.channel = first == std::string_view::npos ? ChannelNumber()
                                                 : ChannelNumber::fromText(commandTail.substr(first));
  return appendLine(line, commandTail);
}

}  // namespace nx
