// The terminal after every kind of end: its modes as they were, the attributes reset, the
// screen as the run left it with the cursor on a fresh line below everything drawn. A run asked to stop
// by a signal (kill, a closed terminal, Ctrl-C) also lets the line go and stores no outcome.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "e2e/scenario.h"

namespace e2e {
namespace {

// The modes of a fresh pty, as the harness gives one to the program before it starts.
termios freshPtyModes() {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = TerminalSession::kRows;
  ws.ws_col = TerminalSession::kCols;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) == 0) {
    tcgetattr(slave, &modes);
    close(slave);
    close(master);
  }
  return modes;
}

// Whether the process is stopped (state T in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

constexpr tcflag_t kLocalModes = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kInputModes = IXON | ICRNL | INLCR | IGNCR | ISTRIP;

class TerminalRestore : public Scenario {};

// A request list that ends inside its first set: a fatal end once logged in.
constexpr const char* kCutShort = "KBOS,Y,N";

TEST_F(TerminalRestore, EveryEndGivesTheTerminalBack) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool cutRequestList;  // a fatal end once logged in
    bool pressEsc;
    int cursorRow;  // column 1: below what the run drew, and below the reason of its end
    const char* mark;  // a text that stands on the final screen
  };
  const Case cases[] = {
      {"completed run", {}, false, false, 22, "Formatting Weather Report set:"},
      {"fatal error", {}, true, false, 22, "A Fatal error has occured!"},
      {"ESC during a capture", {"--silent-at", "fetch:1"}, false, true, 3, "User aborted!"},
  };
  const termios before = freshPtyModes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    if (c.cutRequestList) dir.write("NIMBORAX.AIR", kCutShort);
    ASSERT_NO_FATAL_FAILURE(start(c.simArgs));
    if (c.pressEsc) {
      ASSERT_TRUE(term->waitForRowText(10, 36, "***", kRunLimit)) << term->dump();
      term->sendKeys("\x1b");
    }
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    EXPECT_TRUE(term->waitForText(c.mark, 1)) << term->dump();
    EXPECT_EQ(term->cursorRow(), c.cursorRow) << term->dump();
    EXPECT_EQ(term->cursorCol(), 1);
    for (int row = c.cursorRow; row <= 25; ++row)
      EXPECT_EQ(term->rowText(row), std::string(80, ' ')) << "row " << row;
    EXPECT_TRUE(term->penIsDefault()) << "attributes reset";
    termios after{};
    ASSERT_TRUE(term->terminalModes(after));
    EXPECT_EQ(after.c_lflag & kLocalModes, before.c_lflag & kLocalModes);
    EXPECT_EQ(after.c_iflag & kInputModes, before.c_iflag & kInputModes);
    term.reset();
    sim.reset();
  }
}

// A window smaller than the screen, and one resized while the run goes on: the run draws
// what fits and ends as it would on a full screen.
TEST_F(TerminalRestore, SmallWindowDoesNotHurtTheRun) {
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  ASSERT_NO_FATAL_FAILURE(start());
  term->resize(20, 60);
  ASSERT_TRUE(term->waitForRowText(5, 36, "OK!", kRunLimit)) << term->dump();
  term->resize(10, 30);
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0);
  EXPECT_NE(term->rawOutput().find("nimborax: the terminal is 30x10; the status box needs 80x25"),
            std::string::npos)
      << term->dump();
  EXPECT_LE(term->cursorRow(), 10);
  EXPECT_TRUE(term->penIsDefault());
}

// On a terminal smaller than the box the run goes on as on a full one; at the end a line says
// why the box was cut, and the cursor stands on a fresh row below everything shown, so that
// the shell's prompt never lands on the box. A terminal of the box's size or larger says
// nothing more. One case a test, so that the runs go on side by side.
struct TerminalSize {
  int rows, cols;
  bool completes;  // else a fatal error once logged in, with its reason
};

void PrintTo(const TerminalSize& size, std::ostream* os) {
  *os << size.cols << "x" << size.rows << (size.completes ? " completed" : " fatal error");
}

class TerminalSizeEnd : public Scenario, public ::testing::WithParamInterface<TerminalSize> {};

TEST_P(TerminalSizeEnd, SmallTerminalIsNamedAndThePromptLandsBelowTheBox) {
  const TerminalSize size = GetParam();
  const bool completes = size.completes;
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  if (!completes) dir.write("NIMBORAX.AIR", kCutShort);
  termRows = size.rows;
  termCols = size.cols;
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  term->pump(0.2);
  EXPECT_EQ(outcome(), completes ? 0 : 9);

  const bool small = size.rows < 25 || size.cols < 80;
  const int cursor = term->cursorRow();
  EXPECT_EQ(term->cursorCol(), 1);
  for (int row = cursor; row <= size.rows; ++row)
    EXPECT_EQ(term->rowText(row, 1, size.cols), std::string(size.cols, ' '))
        << "row " << row << "\n" << term->dump();
  ASSERT_GE(cursor, 2) << term->dump();
  const std::string note = "nimborax: the terminal is " + std::to_string(size.cols) + "x" +
                           std::to_string(size.rows) + "; the status box needs 80x25";
  const std::string last = term->rowText(cursor - 1, 1, size.cols);
  if (small)
    EXPECT_EQ(last, note + std::string(size.cols - note.size(), ' ')) << term->dump();
  else
    EXPECT_EQ(term->rawOutput().find("the status box needs"), std::string::npos);
  // Whatever of the box is still in view is whole: nothing was written over it.
  for (int row = 1; row < cursor; ++row) {
    const std::string text = term->rowText(row, 1, size.cols);
    if (text.find("arrier is") != std::string::npos) {
      EXPECT_TRUE(text.starts_with("Carrier is")) << "row " << row << "\n" << term->dump();
    }
  }
  if (!small) {
    EXPECT_TRUE(term->rowText(1).starts_with("\u250c")) << term->dump();
    EXPECT_TRUE(term->rowText(20).starts_with("Carrier is present.")) << term->dump();
    // Below the box and the carrier line: the line that says how the run ended.
    EXPECT_EQ(cursor, 22) << term->dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalSizeEnd,
    ::testing::Values(TerminalSize{20, 60, true}, TerminalSize{24, 80, true},
                      TerminalSize{25, 80, true}, TerminalSize{40, 120, true},
                      TerminalSize{20, 60, false}, TerminalSize{24, 80, false}),
    [](const ::testing::TestParamInfo<TerminalSize>& info) {
      return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows) +
             (info.param.completes ? "Completed" : "Fatal");
    });

TEST_F(TerminalRestore, EndsTheRunTheSafeWay) {
  struct Case {
    const char* name;
    int sig;          // sent to the program's pid, or
    const char* key;  // typed, for the terminal to turn into its signal
    const char* named;
  };
  const Case cases[] = {
      {"SIGTERM, as a host stopping the channel sends", SIGTERM, nullptr, "SIGTERM"},
      {"SIGHUP, the terminal went away", SIGHUP, nullptr, "SIGHUP"},
      {"Ctrl-C typed", 0, "\x03", "SIGINT"},
      {"Ctrl-\\ typed", 0, "\x1c", "SIGQUIT"},
  };
  const termios before = freshPtyModes();
  ASSERT_TRUE(before.c_lflag & ECHO) << "a fresh pty echoes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    cfg[7] = "600";  // the log-in wait would last ten minutes
    std::filesystem::remove(dir.file("run.log"));
    ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"},
                                  {{"NIMBORAX_LOG", dir.file("run.log")}, {"NIMBORAX_SYSLOG", "none"}}));
    ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
    // The wait's first turn writes the carrier line, which leaves the cursor on row 21.
    for (int i = 0; i < 250 && !(term->cursorRow() == 21 && term->cursorCol() == 1); ++i)
      term->pump(0.02);
    ASSERT_TRUE(term->rowText(20).starts_with("Carrier is present.")) << term->dump();
    ASSERT_EQ(term->cursorRow(), 21) << "the log-in wait has not begun";
    termios during{};
    ASSERT_TRUE(term->terminalModes(during));
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON)) << "the keyboard is read raw while it runs";
    const int row = term->cursorRow(), col = term->cursorCol();
    std::vector<std::string> screenRows;
    for (int r = 1; r < row; ++r) screenRows.push_back(term->rowText(r));

    if (c.key) {
      term->sendKeys(c.key);
    } else {
      ASSERT_EQ(kill(term->pid(), c.sig), 0);
    }
    // The log-in wait lasts ten minutes: only the signal ends the run this soon.
    ASSERT_TRUE(term->waitForExit(5)) << "still running after the signal:\n" << term->dump();
    EXPECT_EQ(term->exitStatus(), 0);

    // The screen stays as it stood, and below it one line says why the run ended.
    const std::string why = std::string("stopped by ") + c.named + " while logging in";
    for (int r = 1; r < row; ++r) EXPECT_EQ(term->rowText(r), screenRows[r - 1]) << "row " << r;
    EXPECT_TRUE(term->rowText(row).starts_with("nimborax: " + why + "  ")) << term->dump();
    expectStatusBox();
    EXPECT_EQ(cell(8), "***");
    EXPECT_EQ(term->cursorRow(), row + 1);
    EXPECT_EQ(term->cursorCol(), col);
    const std::string logged = dir.read("run.log");
    EXPECT_NE(logged.find(" channel 3: stopped (byte unchanged), after "), std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" 0 sets fetched: " + why + "\n"), std::string::npos) << logged;
    EXPECT_TRUE(term->penIsDefault()) << "attributes reset";
    termios after{};
    ASSERT_TRUE(term->terminalModes(after));
    EXPECT_EQ(after.c_lflag & kLocalModes, before.c_lflag & kLocalModes);
    EXPECT_EQ(after.c_iflag & kInputModes, before.c_iflag & kInputModes);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);

    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore) << "a stopped run stores no outcome";
    EXPECT_EQ(lockFiles(), std::vector<std::string>{}) << "a lock file is left behind";
    expectLineLetGoAndEndCase();
  }
}

// Stopped, a shell that puts its own line mode on the terminal meanwhile, then continued:
// the run reads raw again, draws its screen again and goes on to its own end (here the log-in
// wait's time-out) instead of waiting for a line. The harness's program has no shell to
// continue it, so Ctrl-Z does not stop it (the kernel drops the stop): the run must then go
// on raw as well.
TEST_F(TerminalRestore, StopAndContinue) {
  struct Case {
    const char* name;
    const char* key;  // typed first, or nullptr
    bool stop;        // SIGSTOP, the shell's modes and screen, SIGCONT
  };
  const Case cases[] = {
      {"stopped and continued", nullptr, true},
      {"Ctrl-Z without a shell to continue", "\x1a", false},
  };
  const termios before = freshPtyModes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    cfg[7] = "3";
    ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"}));
    ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
    if (c.key) {
      term->sendKeys(c.key);
      term->pump(0.3);
    }
    if (c.stop) {
      ASSERT_EQ(kill(term->pid(), SIGSTOP), 0);
      for (int i = 0; i < 250 && !isStopped(term->pid()); ++i) term->pump(0.02);
      ASSERT_TRUE(isStopped(term->pid()));
      ASSERT_TRUE(term->setTerminalModes(before));  // the shell's own modes
      term->showForeign("\x1b[H\x1b[2J$ ");        // what the shell showed meanwhile
      ASSERT_EQ(kill(term->pid(), SIGCONT), 0);
      ASSERT_TRUE(term->waitForRowText(2, 2, "Nimborax", 5)) << "redrawn:\n" << term->dump();
    }
    termios resumed{};
    ASSERT_TRUE(term->terminalModes(resumed));
    EXPECT_FALSE(resumed.c_lflag & (ECHO | ICANON)) << "raw while the run goes on";
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    expectStatusBox();
    EXPECT_EQ(cell(8), "***");
    termios after{};
    ASSERT_TRUE(term->terminalModes(after));
    EXPECT_EQ(after.c_lflag & kLocalModes, before.c_lflag & kLocalModes);
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    term.reset();
    sim.reset();
  }
}

}  // namespace
}  // namespace e2e
