#include "line/modem.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/test_run.h"
#include "core/outcome_record.h"
#include "core/pause.h"
#include "core/status_screen.h"

namespace nx {
namespace {

enum class End { Done, Error, Busy, Silent, Aborted };

/// One run at a modem step: the status screen drawn, the line open, NIMBORAX.DAT holding an
/// earlier run's bytes, every send timed.
struct ModemRun {
  TestRun run;
  RunContext& ctx = run.ctx;
  const std::string outcomesBefore = std::string(8, '\x05');
  std::vector<double> writeTimes;

  ModemRun() {
    ctx.channelNumber = 3;
    ctx.settings.modemSetup = "ATZ";
    ctx.settings.replyTimeout = 10;
    ctx.phoneNumber = "15551234567";
    writeFile(kOutcomeFile, outcomesBefore);
    run.line.openLine(1, 0, LineFormat{2400});
    run.line.onWrite = [this](FakeLine&, const std::string&) {
      writeTimes.push_back(run.clock.now);
    };
    drawStatusScreen(ctx);
    run.screen.setColour(kColourMarker, 0);
  }

  /// Runs the step with the cursor in its status cell and tells how it ended.
  End step(void (*operation)(RunContext&), int row) {
    beginStep(ctx, row);
    try {
      operation(ctx);
      return End::Done;
    } catch (const RunEnded&) {
      if (run.screen.text(21, 1, 6) == "Error!") {
        EXPECT_EQ(ctx.end.kind, EndKind::ModemError);
        return End::Error;
      }
      if (run.screen.text(21, 1, 4) == "Busy") return End::Busy;
      if (run.screen.text(1, 1, 13) == "User aborted!") return End::Aborted;
      // A time-out of a modem step names the modem as the one that did not answer, or its
      // port when not one byte came in the wait.
      EXPECT_EQ(ctx.end.kind, EndKind::TimeOut);
      EXPECT_TRUE(ctx.end.reason.find("from the modem within") != std::string::npos ||
                  ctx.end.reason.starts_with("nothing at all from the modem's port within"))
          << ctx.end.reason;
      return End::Silent;
    }
  }

  std::string outcomesWith(char code) const {
    std::string bytes = outcomesBefore;
    bytes[2] = code;
    return bytes;
  }
};

struct Case {
  const char* what;
  void (*operation)(RunContext&);
  std::vector<FakeLine::Rule> script;
  std::vector<FakeLine::Timed> timed;
  End expected;
};

const std::string kSetup = "ATZ\r\n";
const std::string kDial = "ATM3DT15551234567\r\n";

const Case kCases[] = {
    {"set-up: an echoing modem answering every send", initModem,
     {{kSetup, "ATZ\r\r\nOK\r\n"}, {kSetup, "ATZ\r\r\nOK\r\n"}, {kSetup, "ATZ\r\r\nOK\r\n"}},
     {}, End::Done},
    {"set-up: errors to the first two sends are drained, never searched", initModem,
     {{kSetup, "ERROR\r\n"}, {kSetup, "BUSY\r\n"}, {kSetup, "ok\r\n"}}, {}, End::Done},
    {"set-up: OK to the first two within their second, silence after the third", initModem,
     {}, {{0.9, "OK\r\n"}, {1.95, "OK\r\n"}}, End::Silent},
    {"set-up: ERROR to the third send", initModem,
     {{kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}, {kSetup, "ERROR\r\n"}}, {}, End::Error},
    {"set-up: BUSY to the third send", initModem,
     {{kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}, {kSetup, "BUSY\r\n"}}, {}, End::Busy},
    {"dial: CONNECT with the line speed behind it", dialService,
     {{kDial, "\r\nCONNECT 2400/ARQ\r\n"}}, {}, End::Done},
    {"dial: NO CARRIER", dialService, {{kDial, "\r\nNO CARRIER\r\n"}}, {}, End::Error},
    {"dial: BUSY", dialService, {{kDial, "\r\nBUSY\r\n"}}, {}, End::Busy},
    {"dial: no answer", dialService, {{kDial, "\r\nRING\r\n"}}, {}, End::Silent},
};

TEST(Modem, RepliesDecideHowTheStepEnds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ModemRun m;
    m.run.line.script.assign(c.script.begin(), c.script.end());
    m.run.line.timed.assign(c.timed.begin(), c.timed.end());
    const bool setup = c.operation == initModem;
    const int row = setup ? 6 : 7;

    const End end = m.step(c.operation, row);
    EXPECT_EQ(end, c.expected);

    const ScreenModel& screen = m.run.screen;
    EXPECT_EQ(screen.text(row, kStatusCol, 3), "***");
    EXPECT_EQ(m.run.line.sent, setup ? kSetup + kSetup + kSetup : kDial);
    EXPECT_EQ(readFile(kOutcomeFile), end == End::Busy ? m.outcomesWith('\x01') : m.outcomesBefore);
    if (end == End::Error || end == End::Busy) {
      EXPECT_EQ(screen.at(21, 1).fg, kColourMarker);
      EXPECT_EQ(screen.cursorRow(), 22);
      EXPECT_EQ(screen.cursorCol(), 1);
    }
    if (end == End::Silent) {
      EXPECT_EQ(screen.text(21), std::string(80, ' '));
    }
    EXPECT_EQ(m.run.line.closed, end != End::Done);
  }
}

TEST(Modem, DrainsLastOneSecondEachAndSleepInsteadOfSpinning) {
  ModemRun m;
  TestRun& run = m.run;
  run.clock.now = 86399.5;  // the second drain spans midnight
  run.line.script = {{kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}};
  EXPECT_EQ(m.step(initModem, 6), End::Done);
  ASSERT_EQ(m.writeTimes.size(), 3u);
  EXPECT_DOUBLE_EQ(m.writeTimes[0], 86399.5);
  EXPECT_NEAR(m.writeTimes[1], 0.5, 1e-6);  // one second later, past midnight
  EXPECT_NEAR(m.writeTimes[2], 1.5, 1e-6);
  // Nothing but the bytes ever waiting: the drains slept, a handful of clock readings.
  EXPECT_NEAR(run.line.waitedSeconds, 2.0, 1e-6);
  EXPECT_LT(run.clock.readings, 20);
}

TEST(Modem, EscDuringADrainIsSeenByTheReplyWait) {
  ModemRun m;
  TestRun& run = m.run;
  run.keys.keys = {"\x1b"};
  run.line.script = {{kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}};
  EXPECT_EQ(m.step(initModem, 6), End::Aborted);
  EXPECT_EQ(run.line.sent, kSetup + kSetup + kSetup);  // the drains did not look at the key
  EXPECT_EQ(readFile(kOutcomeFile), m.outcomesWith('\x02'));
}

// A pending key wakes the real line's waits at once; the drains leave it alone, and must not
// spin on it for their second.
TEST(Modem, AKeyPendingDuringADrainDoesNotMakeItSpin) {
  TestRun run;
  struct KeyWakes : FakeLine {
    FakeKeyboard* keys = nullptr;
    int waits = 0;
    void waitForInput(double seconds) override {
      ++waits;
      if (keys->keys.empty()) FakeLine::waitForInput(seconds);
    }
  } line;
  line.keys = &run.keys;
  line.clock = &run.clock;
  RunContext ctx(line, run.screen, run.keys, run.clock);
  ctx.channelNumber = 1;
  ctx.settings.modemSetup = "ATZ";
  ctx.settings.replyTimeout = 10;
  line.openLine(1, 0, LineFormat{2400});
  run.clock.step = 0.0001;  // every look at the clock takes a little time
  run.keys.keys = {"\x1b"};
  line.script = {{kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}, {kSetup, "OK\r\n"}};
  EXPECT_THROW(initModem(ctx), RunEnded);
  EXPECT_EQ(run.screen.text(1, 1, 13), "User aborted!");  // the key was kept for the reply wait
  EXPECT_EQ(line.sent, kSetup + kSetup + kSetup);
  EXPECT_LT(line.waits, 2 * 150);  // about one look at the line per hundredth of a second
}

// A stop signal ends the run within one step of a pause or drain that ESC must wait out: the
// DTR hold, the drains after the set-up string and the pause after log-out.
TEST(Modem, AStopEndsThePausesAndDrainsAtOnce) {
  struct Case {
    const char* name;
    void (*operation)(RunContext&);
    int row;
  };
  const Case kCases[] = {
      {"the drains after the set-up string", initModem, kModemRow},
      {"the pause after log-out", hangUp, kLogOutRow},
      {"the DTR hold", [](RunContext& ctx) { raiseDtrForSetUp(ctx, dropDtrForSetUp(ctx)); },
       kSettingsRow},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ModemRun m;
    m.run.keys.stop = "SIGHUP";
    const double start = m.run.clock.now;
    beginStep(m.ctx, c.row);
    EXPECT_THROW(c.operation(m.ctx), RunEnded);
    EXPECT_EQ(m.ctx.end.kind, EndKind::Stopped);
    EXPECT_EQ(m.ctx.end.reason.rfind("stopped by SIGHUP while ", 0), 0u) << m.ctx.end.reason;
    EXPECT_LE(m.run.clock.now - start, kPauseStep);
    EXPECT_EQ(readFile(kOutcomeFile), m.outcomesBefore);
  }
}

}  // namespace
}  // namespace nx
