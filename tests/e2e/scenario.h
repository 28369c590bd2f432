#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/terminal_harness.h"
#include "e2e/work_dir.h"

namespace e2e {

/// One report set of a request list and the texts the simulator serves for it.
struct SetPlan {
  std::string id;
  std::string flags;  // four characters, Local Regional Zone Recreational, 'Y' requests
  /// Report texts by kind index (0 LFP, 1 FA, 2 ZFP, 3 REC), as the service sends them.
  std::array<std::string, 4> reports;
};

/// One line of the program's line trace (NIMBORAX_TRACE): its time of day in milliseconds,
/// '>' for bytes sent, '<' for bytes received or '-' for a note, and the bytes (escapes
/// undone) or the note's text (a step's note with its "-- " in front: "-- 7 dialling").
struct TraceLine {
  long long millis = 0;
  char kind = '-';
  std::string text;
};
using Trace = std::vector<TraceLine>;

/// The bytes a trace record's quoted text stands for, its escapes undone.
std::string traceText(const std::string& quoted);
/// Every byte of the records of one kind ('>' or '<'), in order.
std::string traceBytes(const Trace& trace, char kind);
/// The records of one kind.
int traceRecords(const Trace& trace, char kind);
/// Milliseconds from `from` to `to`, right across midnight.
long long traceMillis(const TraceLine& from, const TraceLine& to);

inline constexpr const char* kCommands[4] = {"LFP", "FA", "ZFP", "REC"};
inline constexpr const char* kStems[4] = {"LOCAL.", "REGION.", "ZONE.", "REC."};
inline constexpr const char* kHeaders[4] = {"HEADER.LOC", "HEADER.REG", "HEADER.ZON",
                                            "HEADER.REC"};

/// A run of the program against the simulator in a fresh working directory: channel 3 on
/// port 2, the simulator's slave reached through NIMBORAX_PORT_2, lock files in a directory of
/// its own, an outcome file whose 64 bytes are all 9 before the run.
class Scenario : public ::testing::Test {
 protected:
  static constexpr int kChannel = 3;
  static constexpr int kPort = 2;
  static constexpr double kRunLimit = 60.0;  // seconds for a whole run to end

  void SetUp() override;

  /// Writes the request list and the simulator's report texts for these sets.
  void plan(const std::vector<SetPlan>& sets);
  /// Starts the simulator with `simArgs` (added to --speed 0, --dial-delay 0, the transcript
  /// and the report directory), then the program on a terminal with `extraEnv`.
  void start(const std::vector<std::string>& simArgs = {}, const EnvList& extraEnv = {});
  /// The two halves of start: the simulator, then the program.
  void startSimulator(const std::vector<std::string>& simArgs = {});
  void startProgram(const EnvList& extraEnv = {});
  /// The program's arguments after its path.
  std::vector<std::string> programArgs = {"3"};
  /// The size of the terminal the program starts on.
  int termRows = TerminalSession::kRows, termCols = TerminalSession::kCols;
  /// The environment that points the program at the simulator.
  EnvList programEnv() const;
  /// The environment for startProgram that has the program trace its line into trace.txt;
  /// a trace of an earlier run there is removed first.
  EnvList tracedEnv() const;
  /// The line trace so far (empty before the program has written one).
  Trace trace() const;
  /// Pumps the terminal until `holds` is true of the trace; false after `seconds`.
  bool waitForTrace(const std::function<bool(const Trace&)>& holds, double seconds);
  /// Waits for the program to exit; a failure shows the screen. Checks that no lock file is
  /// left behind.
  void expectExitZero();
  /// The end of a table's case whose run lets the line go: the simulator ends by itself with
  /// status 1 (the program closed the line), then both processes are dropped for the next case.
  void expectLineLetGoAndEndCase();
  /// The program's private UUCP lock directory (NIMBORAX_LOCK_DIR), and the files in it.
  std::string lockDir() const { return dir.file("lock"); }
  std::vector<std::string> lockFiles() const;

  /// Byte `kChannel` of NIMBORAX.DAT (-1 when the file is shorter), and whether every other
  /// byte kept its value.
  int outcome() const;
  bool otherOutcomesUntouched() const;

  /// The status cell of a step row (columns 36-38).
  std::string cell(int row) const { return term->rowText(row, 36, 3); }
  /// Checks the box, title, labels, hint and colours of the status screen; a step row that a
  /// message has written over (`overwrittenRow`) is left out.
  void expectStatusBox(int overwrittenRow = 0) const;
  /// Every byte the program sent, as the simulator recorded it.
  /// Every byte the simulator received. It is read once the simulator has ended (it ends by
  /// itself after the last byte of a run, or when the program has let the line go), so that
  /// nothing it is still writing is missed.
  std::string transcript() {
    if (sim) sim->waitForExit(15);
    return dir.read("transcript.bin");
  }

  WorkDir dir;
  ConfigItems cfg;
  std::vector<SetPlan> sets;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<TerminalSession> term;
  const std::string outcomeBefore = std::string(64, '\x09');
};

/// The bytes a completed run sends for these sets, with `tag` standing for the caller tag;
/// `adverse` marks kinds (set index * 4 + kind index) whose capture ends at the adverse-weather
/// question.
std::string expectedTranscript(const ConfigItems& cfg, const std::string& phone,
                               const std::vector<SetPlan>& sets, const std::string& tag,
                               const std::vector<int>& adverse = {});

/// The caller tag in a transcript ("NX" and 1 to 4 digits after "1" CR LF), or "" if none.
std::string callerTag(const std::string& transcript);

/// What the simulator sends for a report text: LF line ends become CR LF.
std::string asSent(const std::string& text);

}  // namespace e2e
