#include "core/abort_watch.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/test_run.h"
#include "core/outcome_record.h"
#include "core/status_screen.h"

namespace nx {
namespace {

// A run under way, and what the watch leaves on its screen.
struct WatchedRun {
  RunUnderWay run;
  ScreenModel& screen = run.screen;
  RunContext& ctx = run.ctx;

  void expectCarrierLine(const std::string& text) {
    EXPECT_EQ(screen.text(20, 1, 24), text + " ");
    for (int col = 1; col <= 23; ++col) EXPECT_EQ(screen.at(20, col).fg, kColourNotice);
    EXPECT_EQ(screen.cursorRow(), 21);
    EXPECT_EQ(screen.cursorCol(), 1);
    EXPECT_EQ(screen.fg(), kColourMarker);
    EXPECT_EQ(screen.bg(), 0);
  }

  // The screen after an abort: cleared, the message alone at the top in light grey.
  void expectClosingScreen(const std::string& message) {
    EXPECT_EQ(screen.text(1, 1, static_cast<int>(message.size()) + 1), message + " ");
    for (std::size_t i = 0; i < message.size(); ++i)
      EXPECT_EQ(screen.at(1, static_cast<int>(i) + 1).fg, kColourClosing);
    for (int row = 2; row <= 25; ++row)
      EXPECT_EQ(screen.text(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorCol(), 1);
    EXPECT_TRUE(run.line.closed);
    ASSERT_FALSE(run.line.events.empty());
    EXPECT_EQ(run.line.events.back(), "close");
    EXPECT_EQ(ctx.end.kind,
              message == "User aborted!" ? EndKind::UserAbort : EndKind::CarrierLost);
  }
};

struct AbortWatchTest : ::testing::Test, WatchedRun {};

TEST_F(AbortWatchTest, RunGoesOnAndTheCarrierLineIsRewritten) {
  struct Case {
    const char* name;
    bool opened;
    bool carrier;
    LinkPhase phase;
    std::string key;
    const char* shown;
  };
  const Case kCases[] = {
      {"present, Offline", true, true, LinkPhase::Offline, "", "Carrier is present.    "},
      {"present, Online", true, true, LinkPhase::Online, "", "Carrier is present.    "},
      {"lost while Offline only shows", true, false, LinkPhase::Offline, "",
       "Carrier is NOT present!"},
      {"a line never opened reads as present", false, false, LinkPhase::Online, "",
       "Carrier is present.    "},
      {"another key is consumed", true, true, LinkPhase::Online, "q", "Carrier is present.    "},
      {"an extended key is never ESC", true, true, LinkPhase::Online, std::string("\0\x1b", 2),
       "Carrier is present.    "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun fresh;
    if (c.opened) fresh.line.openLine(1, 0, LineFormat{2400});
    fresh.line.carrier = c.carrier;
    fresh.ctx.linkPhase = c.phase;
    fresh.ctx.channelNumber = 5;
    if (!c.key.empty()) fresh.keys.keys.push_back(c.key);
    fresh.screen.moveTo(20, 1);
    fresh.screen.write("Carrier is NOT present!", false);  // the other text must be covered

    ASSERT_NO_THROW(pollAbort(fresh.ctx));

    EXPECT_EQ(fresh.screen.text(20, 1, 24), std::string(c.shown) + " ");
    EXPECT_EQ(fresh.screen.at(20, 1).fg, kColourNotice);
    EXPECT_EQ(fresh.screen.cursorRow(), 21);
    EXPECT_EQ(fresh.screen.cursorCol(), 1);
    EXPECT_EQ(fresh.screen.fg(), kColourMarker);
    EXPECT_TRUE(fresh.keys.keys.empty());
    EXPECT_TRUE(fresh.line.dtr.empty());
    EXPECT_FALSE(fresh.line.closed);
    EXPECT_FALSE(fileExists(kOutcomeFile));
  }
}

// The watch runs once per received byte: an unchanged carrier line leaves every cell alone,
// but the cursor and colour end as the rewrite would leave them, and a change is written.
TEST_F(AbortWatchTest, UnchangedCarrierLineIsNotRewrittenButAChangeIs) {
  pollAbort(ctx);
  expectCarrierLine("Carrier is present.    ");
  // Nothing else done to the console: the next polls do nothing to it at all.
  const auto operations = screen.revision();
  pollAbort(ctx);
  pollAbort(ctx);
  EXPECT_EQ(screen.revision(), operations) << "an unchanged carrier line was written again";

  // Another operation moved the cursor and changed the colour: no cell changes, but the
  // cursor and colour are put back.
  const auto changes = screen.changes();
  beginStep(ctx, kReportAreaRow);
  useColours(ctx, ColourRole::Box);
  pollAbort(ctx);
  EXPECT_EQ(screen.changes(), changes);
  expectCarrierLine("Carrier is present.    ");

  run.line.carrier = false;
  pollAbort(ctx);
  expectCarrierLine("Carrier is NOT present!");

  drawStatusScreen(ctx);  // a cleared screen gets the line again
  run.line.carrier = true;
  pollAbort(ctx);
  expectCarrierLine("Carrier is present.    ");
}

// A terminal shows the cursor where the last write left it; a step's "***" moves it away
// from row 21, and the next poll of a wait must bring it back there.
TEST(AbortWatch, UnchangedCarrierLineStillShowsTheCursorBelowIt) {
  struct ShownCursorScreen : ScreenModel {
    int shownRow = 0, shownCol = 0;
    void write(std::string_view text, bool lineEnd) override {
      ScreenModel::write(text, lineEnd);
      shownRow = cursorRow();
      shownCol = cursorCol();
    }
  };
  TestRun run;
  ShownCursorScreen screen;
  RunContext ctx{run.line, screen, run.keys, run.clock};
  run.line.openLine(1, 0, LineFormat{2400});
  drawStatusScreen(ctx);
  screen.setColour(kColourMarker, 0);
  pollAbort(ctx);
  beginStep(ctx, 7);
  markWorking(ctx);
  ASSERT_EQ(screen.shownRow, 8);

  pollAbort(ctx);
  EXPECT_EQ(screen.shownRow, 21);
  EXPECT_EQ(screen.shownCol, 1);
}

// The two ends of the watch: ESC (DTR lowered first) and a carrier lost while Online, each
// after the polls of the case that go on.
TEST(AbortWatch, EscAndACarrierLostOnlineEndTheRun) {
  const std::string channelsBefore = std::string(4, '\0');
  std::string othersKept(64, '\x01');
  othersKept[4] = '\x02';
  struct Case {
    const char* name;
    bool carrier;
    std::vector<std::string> keys;
    const char* goesOnShowing;  // the carrier line of a first poll (Offline) that goes on
    LinkPhase endPhase;         // of the poll that ends the run
    const char* message;
    std::vector<std::string> events;  // on the line, from its opening
    std::string outcomeBefore, outcomeAfter;
  };
  const Case kCases[] = {
      {"ESC while the carrier is lost online: the abort wins", false, {"\x1b"}, nullptr,
       LinkPhase::Online, "User aborted!", {"open", "dtr 0", "close"}, "", channelsBefore + '\x02'},
      {"a key other than ESC is dropped, the next ESC aborts", true, {"x", "\x1b"},
       "Carrier is present.    ", LinkPhase::Offline, "User aborted!",
       {"open", "dtr 0", "close"}, "", channelsBefore + '\x02'},
      {"carrier lost offline goes on until the run is online", false, {},
       "Carrier is NOT present!", LinkPhase::Online, "Carrier Lost!", {"open", "close"}, "",
       channelsBefore + '\x03'},
      {"an abort keeps the other channels' outcomes", true, {"\x1b"}, nullptr,
       LinkPhase::Offline, "User aborted!", {"open", "dtr 0", "close"}, std::string(64, '\x01'),
       othersKept},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatchedRun w;
    if (!c.outcomeBefore.empty()) writeFile(kOutcomeFile, c.outcomeBefore);
    w.run.line.carrier = c.carrier;
    w.run.keys.keys.assign(c.keys.begin(), c.keys.end());
    if (c.goesOnShowing) {
      ASSERT_NO_THROW(pollAbort(w.ctx));
      w.expectCarrierLine(c.goesOnShowing);
    }
    w.ctx.linkPhase = c.endPhase;
    EXPECT_THROW(pollAbort(w.ctx), RunEnded);
    w.expectClosingScreen(c.message);
    EXPECT_EQ(w.run.line.events, c.events);
    EXPECT_EQ(w.run.line.sent, "");
    EXPECT_EQ(readFile(kOutcomeFile), c.outcomeAfter);
  }
}

// A stop signal ends the run at the next look, saying which and in which step, storing
// nothing and leaving the screen as it stands; a carrier lost online says whether it was ever
// seen up since the dial (a DCD that never rose points at the wiring or the modem's set-up).
TEST(AbortWatch, EveryEndSaysWhy) {
  struct Case {
    const char* name;
    const char* stop;
    int stepRow;
    bool seenUp;  // the carrier was present at an earlier look since the dial
    EndKind kind;
    const char* reason;
  };
  const Case kCases[] = {
      {"SIGTERM while logging in", "SIGTERM", kLogInRow, true, EndKind::Stopped,
       "stopped by SIGTERM while logging in"},
      {"SIGINT before the first step", "SIGINT", 0, true, EndKind::Stopped, "stopped by SIGINT"},
      {"carrier lost after it was up", "", kFirstFetchRow, true, EndKind::CarrierLost,
       "carrier lost while online"},
      {"carrier never up since the dial", "", kReportAreaRow, false, EndKind::CarrierLost,
       "carrier detect never came up after CONNECT: is DCD wired to the port, and is the modem "
       "set to raise it?"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatchedRun w;
    writeFile(kOutcomeFile, std::string(8, '\x01'));
    w.run.keys.stop = c.stop;
    w.ctx.screen.stepRow = c.stepRow;
    w.ctx.carrierSeenUp = c.seenUp;
    w.ctx.linkPhase = LinkPhase::Online;
    w.run.line.carrier = c.kind != EndKind::CarrierLost;
    const std::string screenBefore = w.screen.text(5);
    EXPECT_THROW(pollAbort(w.ctx), RunEnded);
    EXPECT_EQ(w.ctx.end.kind, c.kind);
    EXPECT_EQ(w.ctx.end.reason, c.reason);
    EXPECT_TRUE(w.run.line.closed);
    if (c.kind == EndKind::Stopped) {
      EXPECT_EQ(readFile(kOutcomeFile), std::string(8, '\x01'));
      EXPECT_EQ(w.screen.text(5), screenBefore) << "the screen stays as it stands";
    }
  }
}

}  // namespace
}  // namespace nx
