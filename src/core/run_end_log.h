#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/channel_number.h"
#include "core/run_context.h"
#include "platform/files/run_log_file.h"

namespace nx {

/// One line of the run log: how a run ended. The run writes it (logRunEnd) and --status reads
/// it back, both through this type:
///   "2027-01-02T10:00:00+0000 channel 3: completed (byte 0), after 83.4 s, 2 sets fetched"
///   "... channel 3: time-out (byte unchanged), after 31.2 s, 0 sets fetched: no \"OK\" ..."
/// The channel as the run ran as it ("channel 1" for a tail of 1.4; a number that selects no
/// channel as read; "channel none" for an empty command tail), the kind of end in words and
/// the outcome byte that kind stores, the run's length in tenths of a second, the sets whose
/// reports were all captured, and the reason of an end that did not complete.
struct RunLogLine {
  /// The local time stamp in front ("2027-01-02T10:00:00+0000"); syslog's line has none.
  std::string time;
  /// The number the run read; not written for EndKind::NoChannel.
  ChannelNumber channel;
  EndKind kind = EndKind::Completed;
  double seconds = 0;
  int setsFetched = 0;
  /// Why the run ended; never written for a completed run.
  std::string reason;

  /// The line of the run that `ctx` holds, `seconds` long, without a time stamp.
  static RunLogLine of(const RunContext& ctx, double seconds);
  /// The line as the run log holds it (without a line end): the time stamp and a blank in
  /// front when there is one. A negative length is written as 0.
  std::string format() const;
  /// Reads what format() wrote with a time stamp; none for a line that is not such a line (a
  /// kind of end or a byte that is no run's, a byte that is not its kind's, a stamp missing).
  /// Lines that older runs wrote with the channel as read ("channel 2.6") read as well.
  static std::optional<RunLogLine> parse(std::string_view text);

  /// The channel the line's run ran as, 1 to kChannelCount, or 0 when it ran as none.
  long ranAs() const { return kind == EndKind::NoChannel ? 0 : channel.channel(); }

  friend bool operator==(const RunLogLine&, const RunLogLine&) = default;
};

/// What a completed run says when it ends, in the run log's words:
///   "channel 1 completed: 4 sets, 9 reports fetched, 14.2 s"
std::string completedLine(const RunContext& ctx, double seconds);

/// The syslog identifier of a run's line under a service whose output the journal keeps: the
/// unit's own, nimborax@ and its instance, which the unit gives as the command tail
/// ("nimborax@03" for a tail of "03"); nimborax@ and the channel for a tail that is not
/// the channel's digits alone; "nimborax" for a run of no channel.
std::string journalIdentifier(std::string_view commandTail, const RunLogLine& line);

/// Appends the time and the run's RunLogLine to the run log: syslog and the NIMBORAX_LOG file,
/// as platform/files/run_log_file.h takes them from the environment. `startedAt` is the clock's
/// reading at the start of the run; `commandTail` the run's, which names a service's instance
/// (journalIdentifier). A failure says why when the line could not be kept where the
/// environment asks.
PlatformStatus logRunEnd(const RunContext& ctx, double startedAt, std::string_view commandTail);

/// Appends the line of a run refused before it started (the directory owner's identity not
/// taken, a malformed NIMBORAX_PHONE or ceiling) to the run log, as logRunEnd does:
///   "channel 3: refused (byte unchanged), after 0.0 s, 0 sets fetched: <reason>"
/// `commandTail` names the channel as a run reads it.
PlatformStatus logRefusedStart(std::string_view commandTail, const std::string& reason);

}  // namespace nx
