#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel_record.h"
#include "core/configuration.h"
#include "platform/system/failure.h"

namespace nx {

/// One thing the set-up reading found, in the words a run ends with (an error) or the
/// operator is told (a warning), and the environment variable it concerns ("" for none).
struct SetUpFinding {
  enum class Grade { Warning, Error };
  Grade grade = Grade::Error;
  std::string reason;
  std::string variable;
};

/// The part of the set-up a finding belongs to, where --check shows it.
enum class SetUpPart { Configuration, Channel, RequestList, CallInputs, Environment };

/// What the reading of the set-up found, part by part, for a run of one channel.
struct SetUp {
  /// Items 1 to 6 as line preparation reads them; the rest is unread when they could not be.
  bool lineRead = false;
  LineSettings line;
  /// The channel (none: --check without one) and its record, as far as they were read.
  std::optional<ChannelNumber> channel;
  bool channelInRange = false;
  bool recordRead = false;
  ChannelRecord record;

  struct Found {
    SetUpPart part;
    SetUpFinding finding;
  };
  std::vector<Found> found;

  /// The first error found: the one a run ends with. Null when there is none.
  const SetUpFinding* firstError() const;
  /// The findings of one part, in the order found.
  std::vector<SetUpFinding> of(SetUpPart part) const;
};

/// How a port is asked whether it could be opened: the run asks its line, --check the
/// platform (platform/serial/port_check.h), by the same function.
using PortCheck = std::function<PlatformStatus(int port)>;

/// Reads the working directory's set-up for a run of `channel` as the run will use it, with
/// the identity the run uses, and touches nothing: no file is created or written, no port
/// opened. In order: items 1 to 6 of NIMBORAX.CFG and whether a blank or comma in them moves
/// the reply time-out out of its sense (not above 0, or over an hour), a reply time-out not
/// above 0; the channel number (a number out of range is left to the run, which ends
/// silently), the channel record file and record, the port (portCheck), the environment's
/// NIMBORAX_ names the program does not know (warnings); then the request list's line ends
/// (a lone LF), the list and the headers its sets need (checkCallInputs). Each part stops at its first error; a part
/// that needs an earlier one is skipped when that one failed. `stopAtFirstError` stops the
/// whole reading there (a run).
SetUp readSetUp(const std::optional<ChannelNumber>& channel, const PortCheck& portCheck,
                bool stopAtFirstError);

/// The longest reply time-out that makes sense: a wait of over an hour holds a dead line.
inline constexpr double kLongestReplyTimeout = 3600;

}  // namespace nx
