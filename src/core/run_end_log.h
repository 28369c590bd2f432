#pragma once
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "platform/files/run_log_file.h"

namespace nx {

/// How a run ended, in one line for the run log (without the time and a line end):
///   "channel 3: completed (byte 0), after 83.4 s, 2 sets fetched"
///   "channel 3: time-out (byte unchanged), after 31.2 s, 0 sets fetched: no \"OK\" ..."
/// The channel the run ran as ("channel 1" for a tail of 1.4; a number that selects no channel
/// as read; "channel none" for an empty command tail), the kind of end
/// in words and the outcome byte it stored, the run's length in seconds, the sets whose
/// reports were all captured, and the reason of an end that did not complete.
std::string runLogLine(const RunContext& ctx, double seconds);

/// What a completed run says when it ends, in the run log's words:
///   "channel 1 completed: 4 sets, 9 reports fetched, 14.2 s"
std::string completedLine(const RunContext& ctx, double seconds);

/// Appends the time and runLogLine to the run log: syslog and the NIMBORAX_LOG file, as
/// platform/files/run_log_file.h takes them from the environment. `startedAt` is the clock's reading
/// at the start of the run. A failure says why when the line could not be kept where the
/// environment asks.
PlatformStatus logRunEnd(const RunContext& ctx, double startedAt);

/// Appends the line of a run refused before it started (the directory owner's identity not
/// taken, a malformed NIMBORAX_PHONE or ceiling) to the run log, as logRunEnd does:
///   "channel 3: refused (byte unchanged), after 0.0 s, 0 sets fetched: <reason>"
/// `commandTail` names the channel as a run reads it.
PlatformStatus logRefusedStart(std::string_view commandTail, const std::string& reason);

}  // namespace nx
