// Runs that end before the reports are done: a busy or refused call, a modem error, a
// reply that never comes, ESC or a lost carrier during a capture, a kill during a capture.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "e2e/scenario.h"

namespace e2e {
namespace {

constexpr int kUntouched = -1;

class RunEnd : public Scenario {
 protected:
  // The cells of rows 5 to 9: "OK!" before `failedRow`, "***" on it, blank behind it.
  void expectCellsUpTo(int failedRow) {
    for (int row = 5; row <= 18; ++row) {
      std::string want = row < failedRow ? "OK!" : row == failedRow ? "***" : "   ";
      EXPECT_EQ(cell(row), want) << "row " << row << "\n" << term->dump();
    }
  }
  void expectOutcome(int code) {
    if (code == kUntouched) {
      EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    } else {
      EXPECT_EQ(outcome(), code);
      EXPECT_TRUE(otherOutcomesUntouched());
    }
  }
};

// The call never gets going: the step that fails keeps its "***", the message (if any) stands
// on row 21 in green, the screen is not cleared; why it ended follows on the first free row.
TEST_F(RunEnd, CallThatFailsLeavesItsStepInWork) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    const char* timeout;  // configuration item 7
    int failedRow;
    const char* message;  // on row 21, "" for a silent end
    int outcome;
    const char* reason;   // below what the run drew
  };
  const Case cases[] = {
      {"busy number", {"--dial", "busy"}, "10", 7, "Busy", 1,
       "the number is busy (\"BUSY\" from the modem)"},
      {"no carrier", {"--dial", "nocarrier"}, "10", 7, "Error!", kUntouched,
       "the call did not connect (\"NO CARRIER\" from the modem)"},
      {"modem refuses the set-up string", {"--refuse", "ATE0V1Q0"}, "10", 6, "Error!", kUntouched,
       "the modem answered \"ERROR\" to its set-up string"},
      {"no answer to the dial", {"--dial", "silent"}, "2", 7, "", kUntouched,
       "no \"CONNECT\" from the modem within 2 s"},
      {"service silent at log-in", {"--silent-at", "login"}, "2", 8, "", kUntouched,
       "no \"^E\" from the service within 2 s (last from the service: \"115200\")"},
      {"service silent in the middle of a report", {"--silent-at", "fetch:1"}, "2", 10, "",
       kUntouched, "the service sent nothing of the report for 2 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    cfg[7] = c.timeout;
    ASSERT_NO_FATAL_FAILURE(start(c.simArgs, tracedEnv()));
    ASSERT_TRUE(term->waitForRowText(c.failedRow, 36, "***", kRunLimit)) << term->dump();
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    expectStatusBox();
    expectCellsUpTo(c.failedRow);
    const bool silent = c.message[0] == '\0';
    if (!silent) {
      std::string row21 = std::string(c.message) + std::string(80 - strlen(c.message), ' ');
      EXPECT_EQ(term->rowText(21), row21) << term->dump();
    }
    for (size_t col = 1; col <= strlen(c.message); ++col) {
      EXPECT_EQ(term->fg(21, static_cast<int>(col)), 2) << "column " << col;
    }
    expectEndReason(*term, silent ? 21 : 22, c.reason);
    if (silent) {
      // Timed by the line trace: from the last byte sent (a reply wait starts with its
      // send) or, for a capture, the last byte received, to the line being closed.
      const Trace lines = trace();
      const TraceLine* from = nullptr;
      const TraceLine* closed = nullptr;
      for (const TraceLine& line : lines) {
        if (line.kind == (c.failedRow == 10 ? '<' : '>')) from = &line;
        if (line.kind == '-' && line.text.find(" closed") != std::string::npos) closed = &line;
      }
      ASSERT_TRUE(from && closed) << dir.read("trace.txt");
      const double limit = std::stod(c.timeout) * 1000;
      // The run's clock counts whole hundredths: its limit may end a hundredth early.
      EXPECT_GE(traceMillis(*from, *closed), limit - 10) << "ends only once its limit has passed";
      EXPECT_LT(traceMillis(*from, *closed), limit + 3000) << "ends soon after its limit";
    }
    EXPECT_TRUE(term->rowText(20).starts_with("Carrier is present.    ")) << term->dump();
    expectOutcome(c.outcome);
    if (c.failedRow == 10) {
      EXPECT_EQ(dir.read("LOCAL.1"), "") << "the file of an interrupted capture stays empty";
    }
    expectLineLetGoAndEndCase();
  }
}

// ESC or a lost carrier while a report is captured: a cleared screen with the message at the
// top in light grey, the outcome stored, the report file left empty.
TEST_F(RunEnd, AbortDuringCaptureClearsTheScreen) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool pressEsc;
    const char* message;
    int outcome;
    const char* reason;  // on the row below the message
  };
  const Case cases[] = {
      {"ESC pressed", {"--silent-at", "fetch:1"}, true, "User aborted!", 2,
       "aborted by the user (ESC)"},
      {"carrier lost", {"--drop-carrier-at", "fetch:1"}, false, "Carrier Lost!", 3,
       "carrier lost while online"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    dir.write("LOCAL.1", "an older report that must not survive\r\n");
    const std::string regionBefore = dir.read("REGION.1");
    plan({{"KBOS", "YYNN", {std::string(400, 'X') + "\n", "REGIONAL\n", "", ""}}});
    ASSERT_NO_FATAL_FAILURE(start(c.simArgs));
    if (c.pressEsc) {
      // In the capture once the report file has been emptied.
      ASSERT_TRUE(term->waitForRowText(10, 36, "***", kRunLimit)) << term->dump();
      for (int i = 0; i < 500 && dir.read("LOCAL.1").size() != 0; ++i) term->pump(0.02);
      ASSERT_EQ(dir.read("LOCAL.1"), "") << "the capture did not start";
      term->sendKeys("\x1b");
    }
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    EXPECT_EQ(term->rowText(1), c.message + std::string(80 - strlen(c.message), ' '))
        << term->dump();
    for (size_t col = 1; col <= strlen(c.message); ++col) {
      EXPECT_EQ(term->fg(1, static_cast<int>(col)), 7) << "column " << col;
    }
    expectEndReason(*term, 2, c.reason);
    expectOutcome(c.outcome);
    EXPECT_EQ(dir.read("LOCAL.1"), "") << "the file of an interrupted capture stays empty";
    EXPECT_EQ(dir.read("REGION.1"), regionBefore) << "the next kind is never fetched";
    term.reset();
    sim.reset();
  }
}

// A run killed outright in the middle of a large capture, part of it already on disk: the
// report's own name holds the empty file the capture began with, never part of a report.
TEST_F(RunEnd, KillDuringCaptureLeavesNoPartOfTheReport) {
  dir.write("LOCAL.1", "an older report that must not survive\r\n");
  std::string big;
  for (int i = 0; big.size() < 600000; ++i)
    big += "LINE " + std::to_string(i) + " OF A LONG REPORT, WINDS NW 15 KNOTS\n";
  plan({{"KBOS", "YNNN", {big, "", "", ""}}});
  // The service sends the first half of the report, then nothing more.
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "fetch:1"}));
  ASSERT_TRUE(term->waitForRowText(10, 36, "***", kRunLimit)) << term->dump();
  auto captured = [this] {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("")))
      if (entry.path().filename().string()[0] == '~') bytes += entry.file_size();
    return bytes;
  };
  for (int i = 0; i < 1000 && captured() == 0; ++i) term->pump(0.02);
  ASSERT_GT(captured(), 0u) << "no part of the report reached the disk";
  ASSERT_EQ(kill(term->pid(), SIGKILL), 0);
  term->waitForExit(10);
  EXPECT_EQ(dir.read("LOCAL.1"), "") << "the report's name holds part of a report";
}

}  // namespace
}  // namespace e2e
