#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel_record.h"
#include "core/configuration.h"
#include "platform/files/run_log_file.h"
#include "platform/system/environment.h"
#include "platform/system/failure.h"

namespace nx {

/// One thing the set-up reading found, in the words a run ends with (an error) or the
/// operator is told (a warning), and the environment variable it concerns ("" for none).
struct SetUpFinding {
  enum class Grade { Warning, Error };
  Grade grade = Grade::Error;
  std::string reason;
  std::string variable;
  /// A run that ends with it says that the check tells more (kCheckTellsMore); --check,
  /// which is that check, says the reason alone.
  bool checkTellsMore = false;

  /// The reason as a run ends with it.
  std::string runMessage() const { return checkTellsMore ? reason + kCheckTellsMore : reason; }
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
/// above 0, whether a comma in them leaves the line speed a text that is no rate; the channel number (a number out of range is left to the run, which ends
/// silently), the channel record file and record, the port (portCheck), the environment's
/// NIMBORAX_ names the program does not know (warnings); then the request list's line ends
/// (a lone LF), the list and the headers its sets need (checkCallInputs). Each part stops at its first error; a part
/// that needs an earlier one is skipped when that one failed. `stopAtFirstError` stops the
/// whole reading there (a run).
SetUp readSetUp(const std::optional<ChannelNumber>& channel, const PortCheck& portCheck,
                bool stopAtFirstError);

/// The environment's part of the set-up, read once for a run and for --check alike: the values
/// a run takes, and what is wrong with them, judged by the functions the run's own opens use.
struct EnvironmentSetUp {
  /// What a finding concerns, where --check shows it.
  enum class Item { TraceCeiling, Phone, ReportCeiling, CallBudget, LockDirectory, RunLog, Trace };
  struct Found {
    Item item;
    SetUpFinding finding;
  };

  std::string phone;
  ReportCeiling reportCeiling;
  CallBudget callBudget;
  unsigned long long traceMaxBytes = kDefaultTraceMaxBytes;
  /// The lock directory as NIMBORAX_LOCK_DIR names it ("" for none: no lock files); unknown
  /// when the setting is refused (a LockDirectory error).
  std::string lockDirectory;
  bool lockSettingRead = true;
  RunLogPlace runLog;
  /// NIMBORAX_TRACE ("" when not set).
  std::string trace;
  /// In the order read. An error refuses a run before it starts (exit status 2), except the
  /// lock directory's, which the run meets as it locks its port; a warning's run goes on.
  std::vector<Found> found;

  /// The first error a run is refused with before it starts. Null when there is none.
  const SetUpFinding* refusal() const;
  /// The first finding of `item`, or null.
  const SetUpFinding* of(Item item) const;
};

/// Reads the environment's part of the set-up, touching nothing: the trace's ceiling, the
/// phone number, the report's ceiling and the call's budget (each an error that refuses the
/// run); the lock directory (an error where it cannot take lock files, judged by the lock's
/// own probe only when `judgeLockDirectory`: with a channel, its port's check has said it);
/// the run log and the trace, each a warning where the run's open of it would refuse it.
EnvironmentSetUp readEnvironmentSetUp(bool judgeLockDirectory);

/// The longest reply time-out that makes sense: a wait of over an hour holds a dead line.
inline constexpr double kLongestReplyTimeout = 3600;

}  // namespace nx
