// The shutdown every end of a run passes through.
#include "core/shutdown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/abort_watch.h"
#include "core/outcome_record.h"
#include "core/status_screen.h"
#include "fakes/test_run.h"

namespace nx {
namespace {

// Holds a run whose line is already open, which is why the expected events begin with "open". The
// two references point into run, so run must stay declared before them.
struct ShutdownTest : ::testing::Test {
  RunUnderWay run;
  ScreenModel& screen = run.screen;
  RunContext& ctx = run.ctx;
};

TEST_F(ShutdownTest, EndRunGivesTheLineBackAndLeavesTheScreen) {
  // Sets a cursor position and colour away from the step rows, so the checks below can tell that
  // endRun puts both back after it writes the label of step 7.
  screen.moveTo(21, 1);
  screen.setColour(kColourClosing, 0);
  EXPECT_THROW(endRun(ctx, EndKind::TimeOut, "a reason"), RunEnded);
  EXPECT_EQ(run.line.events, (std::vector<std::string>{"open", "close"}));
  EXPECT_EQ(screen.text(7, 2, 33), stepLabel(ctx, 7));
  EXPECT_EQ(screen.cursorRow(), 21);
  EXPECT_EQ(screen.cursorCol(), 1);
  EXPECT_EQ(screen.fg(), kColourClosing);
  EXPECT_EQ(ctx.requestList, nullptr);
  // A time-out has no outcome byte, so the file must not even be created.
  EXPECT_FALSE(fileExists(kOutcomeFile));
  EXPECT_EQ(ctx.end.kind, EndKind::TimeOut);
  EXPECT_EQ(ctx.end.reason, "a reason");

  // With no line opened there is nothing to give back, and a "close" here would be an error.
  TestRun neverOpened;
  EXPECT_THROW(endRun(neverOpened.ctx, EndKind::TimeOut, ""), RunEnded);
  EXPECT_TRUE(neverOpened.line.events.empty());
}

TEST_F(ShutdownTest, EndRunStoresTheOutcomeOfItsKind) {
  for (EndKind kind : {EndKind::Completed, EndKind::Busy, EndKind::UserAbort,
                       EndKind::CarrierLost, EndKind::TimeOut, EndKind::ModemError,
                       EndKind::BadChannel, EndKind::Fatal}) {
    SCOPED_TRACE(std::string(endKindName(kind)));
    TestRun fresh;
    fresh.ctx.channelNumber = 3;
    fresh.line.openLine(1, 0, LineFormat{2400});
    // Channel 3 owns the third byte, index 2. The filler 7 is no kind's outcome, so a byte left
    // alone can be told from one that was stored.
    writeFile(kOutcomeFile, "\x07\x07\x07\x07");
    EXPECT_THROW(endRun(fresh.ctx, kind, ""), RunEnded);
    // Empty for kinds such as TimeOut and Fatal, whose end must leave the 7 in place.
    const auto code = outcomeOf(kind);
    EXPECT_EQ(readFile(kOutcomeFile)[2], code ? static_cast<char>(*code) : '\x07');
    EXPECT_EQ(fresh.line.events.back(), "close");
  }
}

// An outcome that cannot be stored, by endRun itself or by an abort, is a fatal error before
// the line is given back; the fatal end then gives it back.
TEST_F(ShutdownTest, AnUnwritableOutcomeIsAFatalErrorBeforeTheLineIsGivenBack) {
  std::filesystem::create_directory(kOutcomeFile);  // refused to the super-user as well
  EXPECT_THROW(endRun(ctx, EndKind::Completed, ""), FatalError);
  // No "close" yet: the outcome is stored first, and its failure leaves endRun before the line is
  // given back.
  EXPECT_EQ(run.line.events, (std::vector<std::string>{"open"}));
  run.keys.keys.push_back("\x1b");
  EXPECT_THROW(pollAbort(ctx), FatalError);
  // The abort drops DTR before it tries to store its outcome, so "dtr 0" is recorded although the
  // store then fails.
  EXPECT_EQ(run.line.events, (std::vector<std::string>{"open", "dtr 0"}));
  // A fatal end stores no outcome, so the blocked file cannot stop it and the line is closed at
  // last.
  EXPECT_THROW(onFatalError(ctx, "cannot write"), RunEnded);
  EXPECT_EQ(ctx.end.kind, EndKind::Fatal);
  EXPECT_EQ(run.line.events.back(), "close");
}

TEST_F(ShutdownTest, FatalErrorIsRedAtTheCursorAndStoresNothing) {
  // Eight channels' bytes, compared as a whole at the end, so a change to any of them shows.
  writeFile(kOutcomeFile, std::string(8, '\x03'));
  beginStep(ctx, 6);
  markWorking(ctx);  // the failing step's "***" stays
  screen.moveTo(21, 1);

  EXPECT_THROW(onFatalError(ctx, "a reason"), RunEnded);

  EXPECT_EQ(screen.text(21, 1, 27), "A Fatal error has occured! ");
  // The message has 26 characters before its closing blank, and the colour is checked on those
  // alone.
  for (int col = 1; col <= 26; ++col) {
    EXPECT_EQ(screen.at(21, col).fg, kColourFatal);
    EXPECT_EQ(screen.at(21, col).bg, 0);
  }
  EXPECT_EQ(screen.cursorRow(), 22);
  EXPECT_EQ(screen.cursorCol(), 1);
  EXPECT_EQ(screen.text(6, 36, 3), "***");
  EXPECT_EQ(run.line.events.back(), "close");
  EXPECT_EQ(readFile(kOutcomeFile), std::string(8, '\x03'));
}

}  // namespace
}  // namespace nx
