#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/channel_number.h"
#include "core/screen_memory.h"
#include "platform/serial_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/progress_line.h"
#include "platform/system/environment.h"

namespace nx {

class TextReader;

enum class LinkPhase { Offline, Online };

/// Thrown by endRun: the run is over. main catches it and exits with status 0.
struct RunEnded {};

/// The kinds of end a run can take. Only the first four store an outcome (outcomeOf).
enum class EndKind {
  Completed,    // outcome 0
  Busy,         // outcome 1: "BUSY" while Offline
  UserAbort,    // outcome 2: ESC
  CarrierLost,  // outcome 3: carrier gone while Online
  TimeOut,      // a reply wait ran past its limit
  Stopped,      // a stop signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT)
  LineClosed,   // the far end went (a connection closed, a device hung up) before the call was Online
  ModemError,   // "ERROR" to the set-up string, "NO CARRIER" to the dial
  BadChannel,   // a channel number outside 1 to kChannelCount
  NoChannel,    // an empty command tail
  Fatal,        // a failure no step handles: a file, the line, memory
  Refused,      // a fault found before any run starts: the owner's identity, the environment
};

/// Every kind of end, for the readers that look a kind up by its name.
inline constexpr EndKind kEndKinds[] = {
    EndKind::Completed,  EndKind::Busy,       EndKind::UserAbort,  EndKind::CarrierLost,
    EndKind::TimeOut,    EndKind::Stopped,    EndKind::LineClosed, EndKind::ModemError,
    EndKind::BadChannel, EndKind::NoChannel,  EndKind::Fatal,      EndKind::Refused,
};

/// How a run ended: its kind and one line for the operator saying why ("no \"OK\" from the
/// modem within 30 s"), empty for a completed run. Set by every end, read by main once the
/// terminal is restored. Never shown on the status screen.
struct RunEnd {
  EndKind kind = EndKind::Completed;
  std::string reason;
};

/// The kind of end in a few words ("completed", "user abort", "time-out", ...).
std::string_view endKindName(EndKind kind);

/// A failure that no operation handles itself: a missing or unwritable file, a read past the
/// end of a file, a bad length, a line that cannot be opened. The run ends through
/// onFatalError; `what()` is a short message for stderr, never shown on the status screen.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The case of the display lines: title case, or every letter small or capital.
enum class CaseMode { Title, Lower, Upper };

/// The settings that readSettings takes from NIMBORAX.CFG.
struct Settings {
  float replyTimeout = 0;
  std::string modemSetup;
  char lineColour = ' ';
  char bulletColour = ' ';
  CaseMode caseMode = CaseMode::Title;
};

/// The service's telephone number when NIMBORAX_PHONE does not give one: 11 digits.
inline constexpr const char* kDefaultPhoneNumber = "18005550199";

/// A progress line that says nothing, shared by every run built without one.
ProgressLine& silentProgress();

/// Everything one run works with. Operations take it by reference; tests build one from fakes.
struct RunContext {
  /// A run that tells nothing in words when `p` is not given.
  RunContext(SerialLine& l, Console& c, Keyboard& k, Clock& t, ProgressLine& p = silentProgress());
  ~RunContext();

  SerialLine& line;
  /// The console and the progress line, drawn and fed by the status screen alone
  /// (status_screen.h), which remembers in `screen` what it drew and said.
  Console& console;
  ProgressLine& progress;
  ScreenMemory screen;
  Keyboard& keyboard;
  Clock& clock;

  ChannelNumber channelNumber;
  LinkPhase linkPhase = LinkPhase::Offline;
  /// Set with the first switch to Online: Offline after it is the log-out, where a far end
  /// that hangs up ends the call, not the run.
  bool wasOnline = false;
  /// Set by the abort watch whenever it finds the carrier present since the dial began: a
  /// carrier lost that never came up points at the wiring or the modem's set-up.
  bool carrierSeenUp = false;
  Settings settings;
  int setCount = 0;
  /// Report sets whose every requested report has been captured (for the run log).
  int setsFetched = 0;
  /// Reports captured whole (for the line that tells a completed run).
  int reportsFetched = 0;
  /// The channel's port as the operator maps it, once line preparation has found it
  /// ("/dev/ttyUSB0 (NIMBORAX_PORT_1)"); empty before.
  std::string portName;
  std::string anyOtherPrompt;
  std::string adversePrompt;
  std::string phoneNumber = kDefaultPhoneNumber;
  /// The most one report may take, in bytes and in seconds from its first byte.
  ReportCeiling reportCeiling;
  /// The most the whole call may take: seconds from the dial to the hang-up, bytes written
  /// for its reports and display files (core/call_budget.h).
  CallBudget callBudget;
  /// When the dial went out (seconds since midnight); -1 before it and after the hang-up.
  double callStartedAt = -1;
  /// The bytes the call has written to the disk so far, reports and display files together.
  unsigned long long callBytes = 0;
  /// The request list while it is open (from the first pass to the end of the run).
  std::unique_ptr<TextReader> requestList;
  /// How the run ended; set by endRun.
  RunEnd end;
};

}  // namespace nx
