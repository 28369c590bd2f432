#include "service/service_navigation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fakes/test_run.h"
#include "core/status_screen.h"

namespace nx {
namespace {

constexpr double kStart = 45296.78;  // 12:34:56.78

struct NavigationTest : ::testing::Test {
  TestRun run;
  std::deque<std::string> prompts;
  std::vector<double> writeTimes;
  std::vector<std::string> leftAtWrite;  // what was still queued when each answer went out

  void SetUp() override {
    run.ctx.settings.replyTimeout = 30;
    run.ctx.channelNumber = 1;
    run.line.opened = true;
    run.clock.now = kStart;
    // The queue is recorded before the next prompt is added; the other way round, leftAtWrite
    // would show the new prompt instead of the unread rest of the old one.
    run.line.onWrite = [this](FakeLine& line, const std::string&) {
      writeTimes.push_back(run.clock.now);
      leftAtWrite.push_back(line.incoming);
      if (!prompts.empty()) {
        line.incoming += prompts.front();
        prompts.pop_front();
      }
    };
  }

  // The service asks the first prompt at once and each next one when an answer arrives.
  void serve(std::vector<std::string> asked) {
    prompts.assign(asked.begin(), asked.end());
    run.line.incoming = prompts.front();
    prompts.pop_front();
  }
};

// NO CARRIER ends a wait as the prompt does, and these steps then answer as usual. The location is
// sent unchanged, blanks and lower case included, and a rejected one is still followed by 1200, so
// the number of answers stays three.
TEST_F(NavigationTest, EachStepAnswersAfterItsPromptWhicheverTextEndedTheWait) {
  struct Case {
    const char* name;
    std::function<void(RunContext&)> op;
    int row;  // the step's status row, 0 for none
    std::vector<std::string> prompts;
    std::vector<std::string> answers;  // "<tag>" stands for the caller tag and CR LF
  };
  const Case cases[] = {
      {"log-in, ENQ behind noise", logIn, 8,
       {"\x1b[2JWelcome\x05", "Press RETURN...?", "Screen width [80]", "Screen lines [24]"},
       {"\r\n", "\r\n", "80\r\n", "0\r\n"}},
      {"log-in, every wait ends on NO CARRIER", logIn, 8,
       {"NO CARRIER", "no carrier", "NO CARRIER", "NO CARRIER"},
       {"\r\n", "\r\n", "80\r\n", "0\r\n"}},
      {"report area", findReports, 9,
       {"Your choice...?", "Caller...?", "Press E...?"},
       {"1\r\n", "<tag>", "E\r\n"}},
      {"report area, NO CARRIER", findReports, 9,
       {"NO CARRIER", "NO CARRIER", "NO CARRIER"},
       {"1\r\n", "<tag>", "E\r\n"}},
      {"location in lower case", [](RunContext& c) { selectLocation(c, "abc12"); }, 0,
       {"Menu...?", "Location...?", "Speed...?"},
       {"4\r\n", "abc12\r\n", "1200\r\n"}},
      {"location with blanks, rejected", [](RunContext& c) { selectLocation(c, " k 1 "); }, 0,
       {"Menu...?", "Location...?", "UNKNOWN IDENTIFIER."},
       {"4\r\n", " k 1 \r\n", "1200\r\n"}},
      {"log-out", logOut, 14,
       {"Main menu?", "Really?", "Sure?"},
       {"M\r\n", "X\r\n", "N"}},
      {"log-out, NO CARRIER", logOut, 14,
       {"NO CARRIER", "NO CARRIER", "NO CARRIER"},
       {"M\r\n", "X\r\n", "N"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.line.writes.clear();
    run.line.events.clear();
    run.line.dtr.clear();
    writeTimes.clear();
    leftAtWrite.clear();
    run.screen.clearScreen();
    serve(c.prompts);
    if (c.row) beginStep(run.ctx, c.row);
    c.op(run.ctx);

    ASSERT_EQ(run.line.writes.size(), c.answers.size());
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      std::string want = c.answers[i];
      if (want == "<tag>") want = callerTag(writeTimes[i]) + "\r\n";
      EXPECT_EQ(run.line.writes[i], want) << "answer " << i;
      EXPECT_EQ(leftAtWrite[i], "") << "answer " << i << " went out before its prompt was read";
    }
    if (c.row) {
      // A completed step leaves the *** of beginStep() in place; selectLocation() has no row of
      // its own and must leave rows 5 to 18 blank.
      EXPECT_EQ(run.screen.text(c.row, kStatusCol, 3), "***");
    } else {
      for (int row = 5; row <= 18; ++row) EXPECT_EQ(run.screen.text(row, kStatusCol, 3), "   ");
    }
  }
}

// The second prompt comes 50 seconds after the start, inside the 60-second time-out, so a tag
// seeded when the step began would use too old a clock value. The empty string in `prompts` makes
// the first answer bring nothing, leaving the timed prompt as the next text.
TEST_F(NavigationTest, ReportAreaTagIsSeededWithTheClockWhenItIsAsked) {
  run.ctx.settings.replyTimeout = 60;
  run.line.incoming = "Your choice...?";
  run.line.timed.push_back({kStart + 50, "Caller...?"});
  prompts = {"", "Press E...?"};
  findReports(run.ctx);
  ASSERT_EQ(run.line.writes.size(), 3u);
  EXPECT_GE(writeTimes[1], kStart + 50);
  EXPECT_EQ(run.line.writes[1], callerTag(writeTimes[1]) + "\r\n");
}

// The final N goes out without CR LF, and lowering DTR is the very next event.
TEST_F(NavigationTest, LogOutLeavesOneByteThenLowersDtr) {
  // One text may answer several waits: any "?" ends a log-out wait, the rest stays queued.
  run.line.incoming = "Main menu? Really? Sure? bye";
  logOut(run.ctx);
  EXPECT_EQ(run.line.writes, (std::vector<std::string>{"M\r\n", "X\r\n", "N"}));
  EXPECT_EQ(run.line.incoming, " bye");
  ASSERT_GE(run.line.events.size(), 2u);
  EXPECT_EQ(run.line.events.back(), "dtr 0");
  EXPECT_EQ(run.line.events[run.line.events.size() - 2], "write N");
}

// 10 seconds would be too short for the prompt that comes after 100, and 300 would let the next
// wait run past 120. M is sent in both rounds, and the second wait then ends the run.
TEST_F(NavigationTest, LogOutWaitsUpTo120SecondsWhateverTheConfiguredTimeout) {
  for (float configured : {10.0f, 300.0f}) {
    SCOPED_TRACE(configured);
    run.line.closed = false;
    run.line.writes.clear();
    writeTimes.clear();
    run.clock.now = kStart;
    run.ctx.settings.replyTimeout = configured;
    run.line.timed.push_back({kStart + 100, "Main menu?"});
    EXPECT_THROW(logOut(run.ctx), RunEnded);
    ASSERT_EQ(run.line.writes, (std::vector<std::string>{"M\r\n"}));
    const double waited = run.clock.now - writeTimes[0];
    EXPECT_GT(waited, 120);
    EXPECT_LT(waited, 121);
  }
}

// The service that hangs up in the middle of its goodbye ends the call: log-out answers no
// more, lowers DTR and returns at once, on a closed connection and on a real modem's carrier.
TEST_F(NavigationTest, AServiceThatHangsUpDuringLogOutEndsItAtOnce) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "the connection closed" : "the carrier dropped");
    run.line.writes.clear();
    run.line.events.clear();
    run.ctx.linkPhase = LinkPhase::Offline;
    run.ctx.wasOnline = true;
    run.line.modemLines = !closed;
    run.line.carrier = true;
    run.line.farEndNow = FarEnd::Present;
    run.clock.now = kStart;
    run.line.incoming = "Main menu?";
    run.line.onWrite = [&](FakeLine& line, const std::string&) {
      if (closed) line.farEndNow = FarEnd::Closed;
      else line.carrier = false;
    };
    logOut(run.ctx);
    EXPECT_EQ(run.line.writes, (std::vector<std::string>{"M\r\n"}));
    EXPECT_EQ(run.line.events.back(), "dtr 0");
    EXPECT_LT(run.clock.now - kStart, 1);
  }
}

// ESC is pressed as the N goes out, after the last prompt was read, so it is noticed only if
// logOut() still looks at the keys after its last answer.
TEST_F(NavigationTest, EscDuringTheLastLogOutAnswerIsAUserAbort) {
  run.line.incoming = "? ? ?";
  run.line.onWrite = [this](FakeLine&, const std::string& text) {
    if (text == "N") run.keys.keys.push_back("\x1b");
  };
  EXPECT_THROW(logOut(run.ctx), RunEnded);
  EXPECT_EQ(run.line.writes.back(), "N");
  EXPECT_EQ(readFile("NIMBORAX.DAT"), std::string(1, '\x02'));
}

TEST(CallerTag, IsNxAndANumberFrom1To9999) {
  std::set<std::string> distinct;
  std::set<std::size_t> lengths;
  // 20000 steps of 4.32 seconds make 86400, one whole day.
  for (int i = 0; i < 20000; ++i) {
    const double seed = i * 4.32;  // hundredths spread over the day
    const std::string tag = callerTag(seed);
    // The tests above rely on this when they recompute a tag from a recorded time.
    ASSERT_EQ(tag, callerTag(seed));
    ASSERT_EQ(tag.rfind("NX", 0), 0u) << tag;
    const std::string digits = tag.substr(2);
    ASSERT_FALSE(digits.empty()) << tag;
    for (char d : digits) ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(d))) << tag;
    ASSERT_NE(digits[0], '0') << tag;
    ASSERT_LE(std::stoi(digits), 9999) << tag;
    distinct.insert(tag);
    lengths.insert(tag.size());
  }
  // NX plus one to four digits. An even spread of 20000 draws over 9999 numbers would hit about
  // 8650 of them, so 8000 leaves some margin.
  EXPECT_EQ(lengths, (std::set<std::size_t>{3, 4, 5, 6}));
  EXPECT_GT(distinct.size(), 8000u);
}

}  // namespace
}  // namespace nx
