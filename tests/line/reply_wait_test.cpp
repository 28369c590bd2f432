#include "line/reply_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fakes/test_run.h"
#include "core/outcome_record.h"
#include "line/reply_match.h"

namespace nx {
namespace {

enum class End { Success, Failure, Busy, CarrierLost, Silent };

/// One reply wait on channel 5, NIMBORAX.DAT holding an earlier run's bytes, the colour green
/// as the abort watch leaves it.
struct WaitRun {
  TestRun run;
  const std::string outcomesBefore = std::string(8, '\x07');

  WaitRun() {
    run.ctx.channelNumber = 5;
    run.line.opened = true;
    writeFile(kOutcomeFile, outcomesBefore);
    run.screen.setColour(2, 0);
  }

  /// Runs one wait and tells how it ended.
  End wait(std::string_view success, std::string_view failure, double timeout) {
    try {
      return awaitReply(run.ctx, success, failure, timeout) ? End::Success : End::Failure;
    } catch (const RunEnded&) {
      if (run.screen.text(21, 1, 4) == "Busy") return End::Busy;
      if (run.screen.text(1, 1, 13) == "Carrier Lost!") return End::CarrierLost;
      return End::Silent;
    }
  }
};

struct Case {
  const char* what;
  std::string success, failure;
  std::string incoming;                 // waiting before the call
  std::vector<FakeLine::Timed> timed;   // arriving later
  LinkPhase phase;
  double start, timeout;
  End expected;
  double endsAfter = -1;  // for a time-out: seconds passed when it ended (within one tick)
  bool carrier = true;
  const char* lastLine = "";  // for a time-out: the last line its reason names
};

const Case kCases[] = {
    {"success and failure complete in the same turn: success", "NO CARRIER", "CARRIER",
     "NO CARRIER", {}, LinkPhase::Offline, 100, 5, End::Success},
    {"failure first", "OK", "ERROR", "AT\r\r\nERROR\r\nOK\r\n", {}, LinkPhase::Offline, 100, 5,
     End::Failure},
    {"success in lower case after echo and noise", "CONNECT", "NO CARRIER",
     "ATM3DT18005550199\r\r\n\x01\xff garbage connect 2400", {}, LinkPhase::Offline, 100, 5,
     End::Success},
    {"mixed-case success text given by the caller", "Ok", "ERROR", "\r\nOK\r\n", {},
     LinkPhase::Offline, 100, 5, End::Success},
    {"reply in pieces", "CONNECT", "NO CARRIER", "CON",
     {{101, "NE"}, {102.5, "CT 9600"}}, LinkPhase::Offline, 100, 5, End::Success},
    {"a NUL byte is part of the received text", std::string("A\0B", 3), "ERROR",
     std::string("xA\0B", 4), {},
     LinkPhase::Offline, 100, 5, End::Success},
    {"BUSY while Offline, before success", "OK", "ERROR", "\r\nbUsY\r\nOK\r\n", {},
     LinkPhase::Offline, 100, 5, End::Busy},
    {"BUSY while Online means nothing", "?", "ERROR", "BUSY signal\r\n", {{103, "Next?"}},
     LinkPhase::Online, 100, 5, End::Success},
    {"BUSY while Online, then no reply: silent time-out", "?", "ERROR", "BUSY", {},
     LinkPhase::Online, 100, 5, End::Silent, 5, true, "BUSY"},
    {"no reply at all", "OK", "ERROR", "", {}, LinkPhase::Offline, 100, 30, End::Silent, 30},
    {"bytes that arrive do not extend the time-out", "OK", "ERROR", "",
     {{101, "A"}, {102, "B"}, {103, "C"}, {104, "D"}, {105.5, "O"}}, LinkPhase::Offline, 100, 5,
     End::Silent, 5, true, "ABCD"},
    {"the time-out is strictly greater: at exactly its limit the wait goes on", "OK", "ERROR",
     "", {{105, "OK"}}, LinkPhase::Offline, 100, 5, End::Success},
    {"at exactly its limit in hundredths of the clock the wait still goes on", "OK", "ERROR",
     "", {{65655.99, "OK"}}, LinkPhase::Offline, 65535.99, 120, End::Success},
    {"reply completed in the turn the time-out passes", "OK", "ERROR", "",
     {{105, "O"}, {105.01, "K"}}, LinkPhase::Offline, 100, 5, End::Success},
    {"a time-out across midnight still ends", "OK", "ERROR", "", {}, LinkPhase::Offline,
     86398, 5, End::Silent, 5},
    {"a reply after midnight", "OK", "ERROR", "", {{1, "OK"}}, LinkPhase::Offline, 86398, 5,
     End::Success},
    {"carrier lost while Online: the abort watch ends the wait", "?", "ERROR", "", {},
     LinkPhase::Online, 100, 5, End::CarrierLost, -1, false},
    {"carrier lost while Offline only shows", "OK", "ERROR", "", {{101, "OK"}},
     LinkPhase::Offline, 100, 5, End::Success, -1, false},
};

// Each case as one burst, and in bursts of 1 and of 3 bytes: the result is the same.
TEST(ReplyWait, Rules) {
  for (const std::size_t burst : {0, 1, 3})
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE("bursts of at most " + std::to_string(burst) + " bytes (0: all)");
    WaitRun w;
    TestRun& run = w.run;
    run.line.burstLimit = burst;
    run.line.incoming = c.incoming;
    run.line.timed.assign(c.timed.begin(), c.timed.end());
    run.line.carrier = c.carrier;
    run.clock.now = c.start;
    run.ctx.linkPhase = c.phase;

    EXPECT_EQ(w.wait(c.success, c.failure, c.timeout), c.expected);

    std::string outcomes = w.outcomesBefore;
    if (c.expected == End::Busy) {
      outcomes[4] = '\x01';
      EXPECT_EQ(run.screen.at(21, 1).fg, 2);
      EXPECT_EQ(run.screen.cursorRow(), 22);
      EXPECT_EQ(run.screen.cursorCol(), 1);
    } else if (c.expected == End::CarrierLost) {
      outcomes[4] = '\x03';
    } else {
      EXPECT_EQ(run.screen.text(21), std::string(80, ' '));
    }
    EXPECT_EQ(readFile(kOutcomeFile), outcomes);
    EXPECT_EQ(run.line.closed, c.expected != End::Success && c.expected != End::Failure);
    if (c.expected == End::Silent) {
      EXPECT_EQ(run.ctx.end.kind, EndKind::TimeOut);
      EXPECT_EQ(run.ctx.end.reason,
                timeOutReason(c.success, Answerer::Service, c.timeout, c.lastLine));
    } else if (c.expected == End::Busy) {
      EXPECT_EQ(run.ctx.end.kind, EndKind::Busy);
      EXPECT_EQ(run.ctx.end.reason, "the number is busy (\"BUSY\" from the modem)");
    }
    if (c.endsAfter >= 0) {
      double passed = run.clock.now - c.start;
      if (passed < 0) passed += kSecondsPerDay;
      EXPECT_GT(passed, c.endsAfter);
      EXPECT_LE(passed, c.endsAfter + 0.021);
    }
  }
}

// A far end that is gone: final before the call is Online (a closed connection: nothing can
// answer the dial or the log-in), the end of the call during log-out (a closed connection,
// or a real modem's carrier), and no change where the line cannot tell (a pty's carrier).
TEST(ReplyWait, AFarEndGoneEndsTheDialAtOnceAndOnlyTheWaitAtLogOut) {
  struct FarCase {
    const char* what;
    LinkPhase phase;
    bool wasOnline;
    FarEnd far;
    bool modemLines;       // the carrier is dropped on a line with modem lines, else a pty
    std::string incoming;  // what came before the far end went
    End expected;
    bool returnsFalse = false;  // the wait ends with false
  };
  const FarCase cases[] = {
      {"closed while dialling", LinkPhase::Offline, false, FarEnd::Closed, false, "", End::Silent},
      {"closed after the reply came: the reply counts", LinkPhase::Offline, false, FarEnd::Closed,
       false, "CONNECT", End::Success},
      {"closed during log-out", LinkPhase::Offline, true, FarEnd::Closed, false, "", End::Failure,
       true},
      {"carrier down during log-out", LinkPhase::Offline, true, FarEnd::Present, true, "",
       End::Failure, true},
      {"a pty's carrier during log-out: unchanged", LinkPhase::Offline, true, FarEnd::Present,
       false, "", End::Silent},
      {"carrier down before the call: not yet a call", LinkPhase::Offline, false,
       FarEnd::Present, true, "", End::Silent},
      {"closed Online: carrier lost", LinkPhase::Online, true, FarEnd::Closed, false, "",
       End::CarrierLost},
      {"a pty hung up while dialling", LinkPhase::Offline, false, FarEnd::HungUp, false, "",
       End::Silent},
      {"a pty hung up during log-out", LinkPhase::Offline, true, FarEnd::HungUp, false, "",
       End::Failure, true},
      {"a pty hung up Online: carrier lost", LinkPhase::Online, true, FarEnd::HungUp, false, "",
       End::CarrierLost},
  };
  for (const FarCase& c : cases) {
    SCOPED_TRACE(c.what);
    WaitRun w;
    TestRun& run = w.run;
    run.clock.now = 100;
    run.line.clock = &run.clock;
    run.line.portShown = "host 127.0.0.1 port 2001";
    run.line.incoming = c.incoming;
    run.line.farEndNow = c.far;
    run.line.modemLines = c.modemLines;
    run.line.carrier = c.far != FarEnd::Present;  // the cases of a far end still there drop it
    run.ctx.linkPhase = c.phase;
    run.ctx.wasOnline = c.wasOnline;
    run.ctx.screen.stepRow = kDialRow;
    EXPECT_EQ(w.wait("CONNECT", "NO CARRIER", 30), c.expected);
    const bool final = c.far != FarEnd::Present && !c.wasOnline && c.incoming.empty();
    if (final) {
      EXPECT_EQ(run.ctx.end.kind, EndKind::LineClosed);
      EXPECT_EQ(run.ctx.end.reason,
                c.far == FarEnd::HungUp
                    ? "the line hung up while dialling"
                    : "the server closed the connection (host 127.0.0.1 port 2001) while dialling");
      EXPECT_LT(run.clock.now - 100, 0.1);
    } else if (c.expected == End::Silent) {
      EXPECT_EQ(run.ctx.end.kind, EndKind::TimeOut);
    }
    if (c.returnsFalse) {
      EXPECT_LT(run.clock.now - 100, 0.1);
    }
    std::string outcomes = w.outcomesBefore;
    if (c.expected == End::CarrierLost) outcomes[4] = '\x03';
    EXPECT_EQ(readFile(kOutcomeFile), outcomes);
  }
}

TEST(ReplyWait, TimeOutReasonNamesTheTextWhoAndTheLimit) {
  struct ReasonCase {
    std::string success;
    Answerer from;
    double timeout;
    const char* reason;
  };
  const ReasonCase cases[] = {
      {"OK", Answerer::Modem, 30, "no \"OK\" from the modem within 30 s"},
      {"CONNECT", Answerer::Modem, 2.5, "no \"CONNECT\" from the modem within 2.5 s"},
      {"\x05", Answerer::Service, 120, "no \"^E\" from the service within 120 s"},
      {"Y/N)...?\xE0", Answerer::Service, 7, "no \"Y/N)...?<0xE0>\" from the service within 7 s"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(timeOutReason(c.success, c.from, c.timeout), c.reason);
  }
}

// The reason of a time-out names the last line that came, escaped and cut to its last 80 bytes.
TEST(ReplyWait, TimeOutNamesTheLastLineReceived) {
  struct LineCase {
    const char* what;
    std::string incoming;
    std::size_t burst;
    const char* reason;  // after `no "CONNECT" from the modem within 30 s`; nullptr: none
  };
  const std::string longLine = std::string(100, 'A') + std::string(80, 'B');
  const LineCase cases[] = {
      {"nothing came: the port is named instead", "", 0, nullptr},
      {"only line ends came", "\r\n\r\n", 0, ""},
      {"a whole line", "\r\nNO DIALTONE\r\n", 0, " (last from the modem: \"NO DIALTONE\")"},
      {"blank lines after it and blanks around it", "\r\n  NO ANSWER \r\n\r\n   \r", 0,
       " (last from the modem: \"NO ANSWER\")"},
      {"the unfinished line counts", "OK\r\nDELAY", 0, " (last from the modem: \"DELAY\")"},
      {"in bursts of one byte", "\r\nNO DIALTONE\r\n", 1,
       " (last from the modem: \"NO DIALTONE\")"},
      {"escape codes and 8-bit bytes are shown escaped", "\x1b]0;OWNED\x07\x1b[2J\xe9t\xe9\r\n",
       0, " (last from the modem: \"\\x1b]0;OWNED\\x07\\x1b[2J\\xe9t\\xe9\")"},
      {"a long line: its last 80 bytes", longLine, 7,
       " (last from the modem: \"...BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"
       "BBBBBBBBBBBBBBB\")"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    WaitRun w;
    w.run.line.incoming = c.incoming;
    w.run.line.burstLimit = c.burst;
    w.run.ctx.portName = "/dev/ttyUSB0 (NIMBORAX_PORT_1)";
    EXPECT_THROW(awaitReply(w.run.ctx, "CONNECT", "NO CARRIER", 30, Answerer::Modem),
                 RunEnded);
    EXPECT_EQ(w.run.ctx.end.kind, EndKind::TimeOut);
    EXPECT_EQ(w.run.ctx.end.reason,
              c.reason ? std::string("no \"CONNECT\" from the modem within 30 s") + c.reason
                       : "nothing at all from /dev/ttyUSB0 (NIMBORAX_PORT_1) within 30 s: is it "
                         "the modem, and is it on?");
  }
}

// Keys typed while bytes wait: each key takes a turn with one byte, so an ESC behind other keys
// aborts before the bytes after its turn are looked at, as one turn per byte does.
TEST(ReplyWait, KeysTakeATurnEachWithOneByte) {
  WaitRun w;
  w.run.keys.keys = {"a", "b", "\x1b"};
  w.run.line.incoming = "xyOK";
  EXPECT_THROW(awaitReply(w.run.ctx, "OK", "ERROR", 5), RunEnded);
  EXPECT_EQ(w.run.ctx.end.kind, EndKind::UserAbort);
  EXPECT_EQ(w.run.line.incoming, "OK");
}

// A long stream with no reply in it: what the match holds stays small however much arrives.
TEST(ReplyWait, MatchHoldsOnlyWhatAMatchNeeds) {
  ReplyMatch match("(Y/N)...?", "NO CARRIER", true);
  const std::string chunk = "0001234 AREA FORECAST ISSUED 1200Z VALID UNTIL 0600Z\r\n" +
                            std::string(3000, 'x');
  std::size_t most = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(match.take(chunk), chunk.size());
    most = std::max(most, match.held());
  }
  EXPECT_EQ(match.found(), ReplyMatch::Found::None);
  EXPECT_LE(most, 9 + 4 * ReplyMatch::kLineKept);
  EXPECT_EQ(match.take("BUS"), 3u);
  EXPECT_EQ(match.take("YNO CARRIER"), 1u) << "stops at the byte that completes \"BUSY\"";
  EXPECT_EQ(match.found(), ReplyMatch::Found::Busy);
}

TEST(ReplyWait, TakesOneByteAtATimeAndLeavesTheRest) {
  WaitRun w;
  TestRun& run = w.run;
  run.line.incoming = "xOKyz";
  EXPECT_EQ(w.wait("ok", "error", 5), End::Success);
  EXPECT_EQ(run.line.incoming, "yz");
  EXPECT_EQ(run.line.waitedSeconds, 0);  // bytes were waiting: no turn yielded
}

TEST(ReplyWait, EachWaitStartsWithEmptyText) {
  WaitRun w;
  TestRun& run = w.run;
  run.line.incoming = "BUS";
  EXPECT_EQ(w.wait("S", "ERROR", 5), End::Success);
  run.line.incoming = "Y";  // "BUSY" only if the first wait's text were carried over
  EXPECT_EQ(w.wait("OK", "ERROR", 5), End::Silent);
  EXPECT_EQ(readFile(kOutcomeFile), w.outcomesBefore);
}

// The slow service: every answer comes just inside the reply time-out, so no wait runs out,
// yet the call ends once its budget has passed, within a tick of it, across midnight too;
// before the dial and after the hang-up the budget does not run.
TEST(ReplyWait, ACallPastItsBudgetEndsWhateverEachWaitGets) {
  struct Case {
    const char* what;
    double dialAt;  // -1: no call under way
    double waitsFrom;
    bool ends;
  };
  const Case cases[] = {
      {"a call under way", 40000, 40000, true},
      {"a call begun before midnight", 86400 - 20, 10, true},
      {"no call under way", -1, 40000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.line.opened = true;
    run.line.clock = &run.clock;
    run.ctx.linkPhase = LinkPhase::Online;
    run.ctx.callBudget.maxSeconds = 100;
    run.clock.now = c.waitsFrom;
    run.ctx.callStartedAt = c.dialAt;
    try {
      for (int answer = 0; answer < 20; ++answer) {
        run.line.timed.push_back({run.clock.now + 29, "?"});
        ASSERT_TRUE(awaitReply(run.ctx, "?", "NO CARRIER", 30));
      }
      EXPECT_FALSE(c.ends);
    } catch (const RunEnded&) {
      ASSERT_TRUE(c.ends);
      const double taken = elapsedSince(run.clock, c.dialAt);
      EXPECT_GT(taken, 100);
      EXPECT_LE(taken, 100 + 0.011);
      EXPECT_EQ(run.ctx.end.kind, EndKind::TimeOut);
      EXPECT_EQ(run.ctx.end.reason,
                "the call passed its budget of 100 seconds from the dial "
                "(NIMBORAX_CALL_MAX_SECONDS)");
    }
  }
}

// A quiet line costs no wake-ups: the wait sleeps until just past its time-out (the line
// itself wakes it for a byte, a key or a carrier that needs a look), and never beyond it.
TEST(ReplyWait, IdleTurnsSleepUntilTheTimeoutNeverPastIt) {
  TestRun run;
  std::vector<double> waits;
  struct Recording : FakeLine {
    std::vector<double>* log;
    void waitForInput(double s) override {
      log->push_back(s);
      FakeLine::waitForInput(s);
    }
  } line;
  line.log = &waits;
  line.clock = &run.clock;
  RunContext ctx(line, run.screen, run.keys, run.clock);
  run.clock.now = 10;
  EXPECT_THROW(awaitReply(ctx, "OK", "ERROR", 0.05), RunEnded);
  ASSERT_FALSE(waits.empty());
  for (double s : waits) {
    EXPECT_GT(s, 0);
    EXPECT_LE(s, 0.05 + 0.011);
  }
  EXPECT_LE(waits.size(), 2u);
  EXPECT_LE(run.clock.now - 10, 0.05 + 0.011);
}

}  // namespace
}  // namespace nx
