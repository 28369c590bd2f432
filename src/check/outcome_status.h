#pragma once
#include <ostream>
#include <string>
#include <string_view>

namespace nx {

/// The end of one run as a line of the run log tells it.
struct LoggedRun {
  int channel = 0;
  std::string time;  // the line's time stamp, as written
  std::string how;   // how the run ended, with its reason: "time-out: no "OK" from ..."
};

/// Reads one line of the run log ("<time> channel 3: completed (byte 0), after 83.2 s, 4 sets
/// fetched[: reason]"); the channel is read as a run reads its command tail, so that "channel
/// 1.4" is channel 1. False for a line that is no run of a channel 1 to kChannelCount.
bool parseRunLogLine(std::string_view line, LoggedRun& run);

/// What an outcome byte means: "completed", "busy", "aborted by the user", "carrier lost",
/// or "unknown byte N".
std::string outcomeMeaning(unsigned char byte);

/// `nimborax --status`: one row per channel that NIMBORAX.DAT of the current directory holds
/// a byte for, with the byte and its meaning; when `logPath` is not empty, also the time and
/// the end of that channel's last run in that run log. Reads both files, writes neither.
/// Everything taken from a file is printed escaped. Gives the exit status: 0, also when
/// NIMBORAX.DAT is missing (which it says); 2 when a file is there but cannot be read.
int showOutcomeStatus(std::ostream& out, std::ostream& err, const std::string& logPath);

}  // namespace nx
