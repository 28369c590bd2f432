// The binary started by hand, with no simulator: the command-line checks that end a run
// before the line is opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/terminal_harness.h"
#include "e2e/work_dir.h"

namespace e2e {
namespace {

constexpr double kLimit = 10.0;  // seconds: far more than any of these runs needs

// A working directory with a complete set of files and an outcome file of 64 known bytes,
// so that any write into it shows.
struct CommandLineTest : ::testing::Test {
  void SetUp() override {
    ConfigItems cfg;
    cfg[1] = "Y";  // a pre-open batch would show as TEMP.BAT if the run got that far
    dir.write("NIMBORAX.CFG", cfg.text());
    dir.write("CHANNELS.DAT", channelRecords(64, 1, 1, 0));
    dir.write("NIMBORAX.DAT", outcomeBefore);
  }
  WorkDir dir;
  const std::string outcomeBefore = std::string(64, '\x07');
};

TEST_F(CommandLineTest, EmptyTailIsRefusedInRedAndStoresNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case cases[] = {
      {{}, "no argument at all"},
      {{"   "}, "an argument of blanks only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = {NIMBORAX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    TerminalSession term(argv, dir.path());
    const std::string message = "You must specify a channel number.";
    ASSERT_TRUE(term.waitForText(message, kLimit)) << term.dump();
    ASSERT_TRUE(term.waitForExit(kLimit));
    EXPECT_EQ(term.exitStatus(), 0);
    // At the cursor of a screen that was not cleared: the first row of the fresh terminal.
    EXPECT_EQ(term.rowText(1), message + std::string(80 - message.size(), ' ')) << term.dump();
    for (int col = 1; col <= static_cast<int>(message.size()); ++col) {
      ASSERT_EQ(term.fg(1, col), 4) << "column " << col;
      ASSERT_EQ(term.bg(1, col), 0) << "column " << col;
    }
    // The message ends with a line end; why the run ended follows on the next line.
    expectEndReason(term, 2, "no channel number given");
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    EXPECT_FALSE(dir.exists("TEMP.BAT"));
  }
}

// Nothing drawn: only the line that says why, at the terminal's cursor.
TEST_F(CommandLineTest, ChannelOutOfRangeEndsWithItsReasonOnly) {
  struct Case {
    const char* tail;
    const char* reason;
  };
  const Case cases[] = {
      {"65", "channel 65 is outside 1 to 64"},
      {"0", "channel 0 is outside 1 to 64"},
      {"-3", "channel -3 is outside 1 to 64"},
      {"A1", "channel 0 is outside 1 to 64"},
      {"65.5", "channel 65.5 is outside 1 to 64"},
      // 2^63 in single precision, beyond every long: no whole number, and no undefined one
      {"9223372036854775807", "channel 9.223372E+18 is outside 1 to 64"},
      {"&777777777777777777777", "channel 9.223372E+18 is outside 1 to 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    TerminalSession term({NIMBORAX_BIN, c.tail}, dir.path());
    ASSERT_TRUE(term.waitForExit(kLimit)) << term.dump();
    EXPECT_EQ(term.exitStatus(), 0);
    expectEndReason(term, 1, c.reason);
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    EXPECT_FALSE(dir.exists("TEMP.BAT")) << "no pre-open batch for a refused channel";
  }
}

// A tail without a single digit is an operator's guess at an option: the reason says where
// help is. Any digit means a channel number the host meant, and no hint.
TEST_F(CommandLineTest, TailWithoutADigitHintsAtHelp) {
  const std::string hint = " (no number on the command line; see nimborax --help)";
  struct Case {
    const char* tail;
    bool hinted;
  };
  const Case cases[] = {
      {"ABC", true}, {"-x", true}, {"-help", true}, {"-hV", true}, {"A1", false}, {"0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    HeadlessResult r = runHeadless({NIMBORAX_BIN, c.tail}, dir.path(), {}, kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "nimborax: channel 0 is outside 1 to 64" + (c.hinted ? hint : "") + "\n");
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
  }
}

TEST_F(CommandLineTest, WithoutTerminalTheMessageIsAPlainLine) {
  HeadlessResult r = runHeadless({NIMBORAX_BIN}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("You must specify a channel number."), std::string::npos)
      << "stdout: " << r.out << "\nstderr: " << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no terminal escapes on a pipe";
  EXPECT_EQ(r.err, "nimborax: no channel number given\n");
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

// Without a terminal the operator still learns why: the reason goes to stderr.
TEST_F(CommandLineTest, WithoutTerminalAFatalEndGivesItsReasonOnStderr) {
  std::filesystem::remove(dir.file("NIMBORAX.CFG"));
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "1"}, dir.path(), {}, kLimit);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("A Fatal error has occured!"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.starts_with("nimborax: cannot open NIMBORAX.CFG")) << r.err;
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

// A malformed report ceiling would end every report, or none: no run is made.
TEST_F(CommandLineTest, MalformedReportCeilingIsRefusedWithStatusTwo) {
  const EnvList cases[] = {{{"NIMBORAX_REPORT_MAX_BYTES", "16M"}},
                           {{"NIMBORAX_REPORT_MAX_SECONDS", "0"}}};
  for (const EnvList& env : cases) {
    SCOPED_TRACE(env[0].first);
    HeadlessResult r = runHeadless({NIMBORAX_BIN, "1"}, dir.path(), env, kLimit);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("nimborax: " + env[0].first + " must be a whole number"))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
  }
}

TEST_F(CommandLineTest, MissingConfigurationIsFatalBeforeTheScreen) {
  std::filesystem::remove(dir.file("NIMBORAX.CFG"));
  TerminalSession term({NIMBORAX_BIN, "1"}, dir.path());
  ASSERT_TRUE(term.waitForText("A Fatal error has occured!", kLimit)) << term.dump();
  ASSERT_TRUE(term.waitForExit(kLimit));
  EXPECT_EQ(term.exitStatus(), 0);
  EXPECT_TRUE(term.rowText(1).starts_with("A Fatal error has occured!")) << term.dump();
  EXPECT_EQ(term.fg(1, 1), 4);
  EXPECT_EQ(term.rowText(1), "A Fatal error has occured!" + std::string(54, ' '));
  // The failure's own description is not on the screen's message, but on the line after it.
  expectEndReason(term, 2, "cannot open NIMBORAX.CFG", true);
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

}  // namespace
}  // namespace e2e
