// A modem or service that cannot be trusted: text without end and no prompt, escape codes,
// 8-bit and control bytes in every question and report, all of it in small bursts; a modem
// that answers the dial with a text of its own; a process with escape codes in its name that
// holds the line. The run keeps its memory flat, completes where the call allows, names what
// came, and lets none of the peer's bytes act on the operator's terminal.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/scenario.h"

namespace e2e {
namespace {

const std::string kPhone = "18005550199";

// Escape codes a hostile peer might send: a window title, a cursor report request (the
// terminal would type its answer into the run's keyboard), a screen clear and a colour.
const std::string kNoise = "\x1b]0;OWNED\x07\x1b[6n\x1b[2J\x1b[31m\xff\x01\x7f\x9b";
// How --noise is given to the simulator.
const std::string kNoiseArg = "\\e]0;OWNED\\x07\\e[6n\\e[2J\\e[31m\\xff\\x01\\x7f\\x9b";

// Resident memory high-water mark of a running process in kB, or -1 once it is gone.
long peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class HostileService : public Scenario {
 protected:
  // The reason line from `row`, as long as it is: a long one wraps onto the next row.
  std::string reasonFrom(int row) const {
    std::string text = term->rowText(row) + term->rowText(row + 1);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  EnvList logEnv() { return {{"NIMBORAX_LOG", dir.file("run.log")}, {"NIMBORAX_SYSLOG", "none"}}; }
  // None of the peer's escape codes reaches the terminal (a reason may name them, escaped).
  void expectNoNoiseOnTheTerminal() {
    const std::string& raw = term->rawOutput();
    for (const char* code : {"\x1b]", "\x1b[6n", "\x07", "\x1b[2JNO"})
      EXPECT_EQ(raw.find(code), std::string::npos) << "the terminal received " << code;
  }
  // The run log is one line of printable ASCII.
  void expectPlainLog() {
    const std::string log = dir.read("run.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    for (unsigned char c : log.substr(0, log.size() - 1))
      EXPECT_TRUE(c >= 32 && c <= 126) << "byte " << int(c) << " in the run log: " << log;
  }
};

// A modem that answers the dial with a text of its own: the time-out names it, escaped, on the
// terminal and in the run log.
TEST_F(HostileService, TimeOutReasonNamesWhatTheModemSaid) {
  struct Case {
    std::string reply;
    std::string named;  // as the reason shows it
  };
  const Case cases[] = {
      {"NO DIALTONE", "NO DIALTONE"},
      {"NO ANSWER", "NO ANSWER"},
      {"DELAYED", "DELAYED"},
      {"\x1b]0;OWNED\x07\x1b[2JNO \xe9", "\\x1b]0;OWNED\\x07\\x1b[2JNO \\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    cfg[7] = "2";
    std::filesystem::remove(dir.file("run.log"));
    ASSERT_NO_FATAL_FAILURE(start({"--dial-reply", c.reply}, logEnv()));
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    const std::string reason =
        "no \"CONNECT\" from the modem within 2 s (last from the modem: \"" + c.named + "\")";
    EXPECT_EQ(reasonFrom(21), "nimborax: " + reason) << term->dump();
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    expectNoNoiseOnTheTerminal();
    expectPlainLog();
    EXPECT_NE(dir.read("run.log").find(": " + reason + "\n"), std::string::npos)
        << dir.read("run.log");
    expectLineLetGoAndEndCase();
  }
}

// Text at full pty speed and never the awaited prompt: the wait holds the same memory from
// its first second to its time-out, which ends the run naming the last line that came.
TEST_F(HostileService, FloodWithoutPromptKeepsMemoryFlat) {
  struct Case {
    const char* step;
    int row;             // the step in work while the flood comes
    const char* awaited;
  };
  const Case cases[] = {{"login", 8, "^E"}, {"reports", 9, "...?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    cfg[7] = "4";
    ASSERT_NO_FATAL_FAILURE(start({"--flood-at", c.step}));
    ASSERT_TRUE(term->waitForRowText(c.row, 36, "***", kRunLimit)) << term->dump();
    const auto begun = std::chrono::steady_clock::now();
    long early = -1, last = -1;
    while (!term->exited()) {
      term->pump(0.05);
      const long now = peakKb(term->pid());
      if (now < 0) break;
      last = now;
      if (early < 0 && std::chrono::steady_clock::now() - begun > std::chrono::seconds(1))
        early = now;
    }
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    ASSERT_GT(early, 0) << "the flood was not watched for a second";
    EXPECT_LT(last - early, 4 * 1024) << "peak memory grew from " << early << " kB to " << last
                                      << " kB during the flood";
    const std::string reason = reasonFrom(21);
    EXPECT_TRUE(reason.starts_with(std::string("nimborax: no \"") + c.awaited +
                                   "\" from the service within 4 s (last from the service: \""))
        << term->dump();
    EXPECT_TRUE(std::regex_search(reason, std::regex("\"(\\.\\.\\.)?[A-Z0-9 .,]{1,80}\"\\)$")))
        << reason;
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    expectLineLetGoAndEndCase();
  }
}

// Escape codes, 8-bit and control bytes before every question and in the reports, everything
// in writes of 1 to 12 bytes with gaps: the call completes, the program sends what it always
// sends, the display files hold the service's bytes, and the terminal none of them.
TEST_F(HostileService, EscapeCodesInBurstsReachNeitherTerminalNorLog) {
  const std::string report = "CLEAR \x1b]0;OWNED\x07 SKIES\x1b[6n\n\x01\x7f\xe9T\xe9 30F\n";
  plan({{"KBOS", "YNYN", {report, "", report, ""}}});
  ASSERT_NO_FATAL_FAILURE(start({"--noise", kNoiseArg, "--bursts"}, logEnv()));
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_TRUE(sim->waitForExit(10)) << "the simulator saw no proper end of the call";
  EXPECT_EQ(sim->exitStatus(), 0) << sim->log();
  EXPECT_EQ(outcome(), 0) << term->dump();
  const std::string sent = transcript();
  EXPECT_EQ(sent, expectedTranscript(cfg, kPhone, sets, callerTag(sent)) + "\r\n");
  // The display files show the service's control bytes as blanks: the colour codes in them
  // are the formatter's alone, in front of each line.
  for (const char* name : {"LOCAL.1", "ZONE.1"}) {
    SCOPED_TRACE(name);
    const std::string display = dir.read(name);
    EXPECT_NE(display.find("Clear  ]0;Owned  Skies [6N\r\n"), std::string::npos);
    EXPECT_NE(display.find("  \xe9T\xe9 30F\r\n"), std::string::npos);
    std::string header = dir.read(name == std::string("LOCAL.1") ? "HEADER.LOC" : "HEADER.ZON");
    if (!header.ends_with("\r\n")) header += "\r\n";  // its last line is given a line end
    ASSERT_EQ(display.compare(0, header.size(), header), 0);
    for (std::size_t at = header.size(); at < display.size();) {
      const std::size_t end = std::min(display.find("\r\n", at), display.size());
      const std::string line = display.substr(at, end - at);
      at = end + 2;
      const std::size_t text = line.size() > 2 && line[2] == '\xf9' ? 5 : 2;
      ASSERT_GE(line.size(), text);
      EXPECT_EQ(line[0], '\x03');
      EXPECT_EQ(line[text - 2], '\x03');
      for (unsigned char c : line.substr(text))
        EXPECT_TRUE((c >= 32 && c != 127) || c == '\t') << "byte " << int(c) << " in " << line;
    }
  }
  expectNoNoiseOnTheTerminal();
  expectPlainLog();
}

// A process whose name holds escape codes holds the line's lock: the reason names it escaped.
TEST_F(HostileService, LockHolderNameIsShownEscaped) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    prctl(PR_SET_NAME, "\x1b]0;OWNED\x07\x1b[2J", 0, 0, 0);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  ASSERT_NO_FATAL_FAILURE(startSimulator());
  const std::string slave = sim->slavePath();
  const std::string pid = std::to_string(holder);
  dir.write("lock/LCK.." + slave.substr(slave.rfind('/') + 1),
            std::string(10 - pid.size(), ' ') + pid + "\n");
  EnvList env = programEnv();
  env.insert(env.end(), {{"NIMBORAX_LOG", dir.file("run.log")}, {"NIMBORAX_SYSLOG", "none"}});
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), env, kRunLimit);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(r.exited) << r.out << r.err;
  const std::string reason =
      "cannot lock " + slave + ": held by process " + pid + " (\\x1b]0;OWNED\\x07\\x1b[2J)";
  EXPECT_EQ(r.err, "nimborax: " + reason + "\n");
  expectPlainLog();
  EXPECT_NE(dir.read("run.log").find(reason), std::string::npos) << dir.read("run.log");
  std::filesystem::remove(dir.file("lock/LCK.." + slave.substr(slave.rfind('/') + 1)));
}

// A report that never ends: a service that dribbles it one byte at a time, inside the reply
// time-out, or one larger than the ceiling in bytes. The capture ends the run at the ceiling
// as a silent service's does (no outcome, the report file left empty) and says why, on the
// terminal and in the run log.
TEST_F(HostileService, ReportPastItsCeilingEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::string report;
    EnvList ceiling;
    std::string limit;  // as the reason names it
  };
  std::string big;
  while (big.size() < 20000) big += "CLEAR SKIES, WINDS NW 15 KNOTS, HIGH 71F\n";
  const Case cases[] = {
      {"dribbled", {"--dribble", "0.25"}, "A REPORT THAT TAKES ITS TIME TO COME\n",
       {{"NIMBORAX_REPORT_MAX_SECONDS", "2"}},
       "2 seconds from its first byte (NIMBORAX_REPORT_MAX_SECONDS)"},
      {"too large", {}, big, {{"NIMBORAX_REPORT_MAX_BYTES", "10000"}},
       "10000 bytes (NIMBORAX_REPORT_MAX_BYTES)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan({{"KBOS", "YNNN", {c.report, "", "", ""}}});
    std::filesystem::remove(dir.file("run.log"));
    dir.write("LOCAL.1", "an older report");
    EnvList env = logEnv();
    env.insert(env.end(), c.ceiling.begin(), c.ceiling.end());
    ASSERT_NO_FATAL_FAILURE(start(c.simArgs, env));
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    const std::string reason =
        "the report passed its ceiling of " + c.limit + " before its closing question";
    EXPECT_EQ(reasonFrom(21), "nimborax: " + reason) << term->dump();
    EXPECT_EQ(cell(10), "***");
    EXPECT_EQ(dir.read("LOCAL.1"), "");
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    expectPlainLog();
    EXPECT_NE(dir.read("run.log").find(": " + reason + "\n"), std::string::npos)
        << dir.read("run.log");
    expectLineLetGoAndEndCase();
  }
}

// A service that answers each question just inside the reply time-out and dribbles each
// report inside its ceiling, or one whose reports fill the disk: no single wait runs out, and
// the whole call's budget ends the run, no outcome stored, the reason naming the variable.
TEST_F(HostileService, ASlowOrLargeCallEndsAtTheCallsBudget) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::string report;
    EnvList budget;
    std::string reason;
  };
  std::string big;
  while (big.size() < 20000) big += "CLEAR SKIES, WINDS NW 15 KNOTS, HIGH 71F\n";
  const Case cases[] = {
      {"slow prompts and a dribble", {"--prompt-delay", "0.8", "--dribble", "0.05"},
       "A REPORT THAT TAKES ITS TIME\n", {{"NIMBORAX_CALL_MAX_SECONDS", "5"}},
       "the call passed its budget of 5 seconds from the dial (NIMBORAX_CALL_MAX_SECONDS)"},
      {"reports past the bytes", {}, big, {{"NIMBORAX_CALL_MAX_BYTES", "50000"}},
       "the call passed its budget of 50000 bytes written, reports and display files together "
       "(NIMBORAX_CALL_MAX_BYTES)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan({{"KBOS", "YYYY", {c.report, c.report, c.report, c.report}},
          {"KDEN", "YYYY", {c.report, c.report, c.report, c.report}}});
    cfg[7] = "1";
    std::filesystem::remove(dir.file("run.log"));
    EnvList env = logEnv();
    env.insert(env.end(), c.budget.begin(), c.budget.end());
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(start(c.simArgs, env));
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(15));
    EXPECT_EQ(reasonFrom(21), "nimborax: " + c.reason) << term->dump();
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    EXPECT_NE(dir.read("run.log").find(": " + c.reason + "\n"), std::string::npos)
        << dir.read("run.log");
    expectLineLetGoAndEndCase();
  }
}

// A flood of text fills the trace to its ceiling and no further; the trace says once that it
// stopped, and the call goes on to complete.
TEST_F(HostileService, AFloodStopsTheTraceAtItsCeilingAndTheCallGoesOn) {
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  EnvList env = tracedEnv();
  env.emplace_back("NIMBORAX_TRACE_MAX_BYTES", "200000");
  ASSERT_NO_FATAL_FAILURE(start({"--flood-at", "reports", "--flood-bytes", "3000000"}, env));
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0) << term->dump();
  const std::string written = dir.read("trace.txt");
  EXPECT_LE(written.size(), 200000u + 200);
  const std::string note = " - trace stopped: it reached its ceiling of 200000 bytes "
                           "(NIMBORAX_TRACE_MAX_BYTES); the call goes on\n";
  ASSERT_GT(written.size(), note.size());
  EXPECT_EQ(written.substr(written.size() - note.size()), note);
  EXPECT_EQ(written.find(note), written.size() - note.size()) << "said once";
}

}  // namespace
}  // namespace e2e
