#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "fakes/scripted_service.h"
#include "fakes/test_run.h"
#include "core/outcome_record.h"
#include "core/status_screen.h"

namespace nx {
namespace {

constexpr const char* kSetup = "ATZ";
const std::string kOtherDat(64, '\x02');  // NIMBORAX.DAT as earlier runs left it

// A keyboard that lets the test look at the run each time the abort watch (or the capture)
// asks for a key, and act there: press ESC, drop the carrier, move the clock.
struct WatchedKeyboard : FakeKeyboard {
  std::function<void()> onRead;
  std::string pendingKey() override {
    if (onRead) onRead();
    return FakeKeyboard::pendingKey();
  }
};

// A console that fails its first clear, as a console out of memory would.
struct FailingScreen : ScreenModel {
  bool failed = false;
  void clearScreen() override {
    if (!failed) {
      failed = true;
      throw std::bad_alloc();
    }
    ScreenModel::clearScreen();
  }
};

struct Written {
  std::string text;
  LinkPhase phase;
  double at;
};

// One run against the far end, in a fresh directory holding a working set of files: the
// configuration, channel 12's record, the four headers and an earlier NIMBORAX.DAT.
struct ScriptedRun {
  TempDir dir;
  FakeLine line;
  ScreenModel screen;
  WatchedKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, screen, keys, clock};
  ScriptedService farEnd;
  std::vector<Written> written;
  std::vector<std::string> seen;  // the run each time it looked for a key, repeats left out
  std::function<void(const std::string&)> atState;    // acts on a state as it is seen
  std::function<void(const std::string&)> atWritten;  // acts after each write

  ScriptedRun() {
    line.clock = &clock;
    clock.now = 36000;
    clock.step = 0.01;  // a loop that only reads the clock still moves on
    writeFile("NIMBORAX.CFG",
              "N\r\nATZ\r\nATZ\r\nATZ\r\nCHANNELS.DAT\r\n2400\r\n30\r\n" + std::string(kSetup) +
                  "\r\nunused\r\nA\r\nB\r\nanything at all\r\n1\r\n");
    std::string records(64 * 12, '\0');
    records[64 * 11 + 48] = 1;  // channel 12 on COM1
    writeFile("CHANNELS.DAT", records);
    writeFile("HEADER.LOC", "Local header\r\n");
    writeFile("HEADER.REG", "Regional header\r\n");
    writeFile("HEADER.ZON", "Zone header\r\n");
    writeFile("HEADER.REC", "Recreation header\r\n");
    writeFile(kOutcomeFile, kOtherDat);

    line.onWrite = [this](FakeLine& l, const std::string& w) {
      l.incoming += farEnd.answer(w);
      if (atWritten) atWritten(w);
      written.push_back({w, ctx.linkPhase, clock.now});
    };
    keys.onRead = [this] {
      std::string s = state();
      if (seen.empty() || seen.back() != s) {
        seen.push_back(s);
        if (atState) atState(s);
      }
    };
  }

  // The link phase, the fourteen status cells of rows 5-18 (K "OK!", * "***", - "N/A",
  // blank) and the set header.
  std::string state() const {
    std::string s = ctx.linkPhase == LinkPhase::Online ? "On  " : "Off ";
    static const std::map<std::string, char> kMarks{
        {"OK!", 'K'}, {"***", '*'}, {"N/A", '-'}, {"   ", ' '}};
    for (int row = 5; row <= 18; ++row) {
      auto mark = kMarks.find(screen.text(row, 36, 3));
      s += mark == kMarks.end() ? '?' : mark->second;
    }
    std::string header = screen.text(1, 36, 40);
    header.erase(header.find_last_not_of(' ') + 1);
    return s + " " + header;
  }

  void run(std::string_view tail) { EXPECT_THROW(runCall(ctx, tail), RunEnded); }

  void expectOutcomeByte(int channel, int code) {
    std::string expected = kOtherDat;
    expected[channel - 1] = static_cast<char>(code);
    EXPECT_EQ(readFile(kOutcomeFile), expected);
  }

  void expectClosingScreen(const std::string& message) {
    EXPECT_EQ(screen.text(1), message + std::string(80 - message.size(), ' '));
    EXPECT_EQ(screen.at(1, 1).fg, kColourClosing);
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen.text(row), std::string(80, ' '));
  }
};

struct RunDriverTest : ::testing::Test, ScriptedRun {};

// Three sets with an empty identifier between the first two: Local and Zone for set 1,
// Regional for set 2, nothing for set 3.
constexpr const char* kThreeSets = "KSEA,Y,n,yes,N\r\n\r\nKPDX,N,Y,N,N\r\nKBOI,N,N,N,N\r\n";

TEST_F(RunDriverTest, CompletedRunTakesEveryStepInOrder) {
  writeFile("NIMBORAX.AIR", kThreeSets);
  run("  12");

  EXPECT_EQ(ctx.channelNumber, 12);
  const std::string r = "Retrieving Weather Report set:", f = "Formatting Weather Report set:";
  // What the screen and the link phase were at every wait, in order.
  const std::vector<std::string> kSteps = {
      "Off K*             ",                  // modem set-up, after the settings
      "Off KK*            ",                  // dialing
      "Off KKK*           ",                  // log-in
      "On  KKKK*          ",                  // report area
      "On  KKKKK          ",                  // location of set 1, no header yet
      "On  KKKKK*         " + r + " 1",       // Local of set 1
      "On  KKKKKK-*       " + r + " 1",       // Zone of set 1
      "On  KKKKK          " + r + " 1",       // location of set 2, cells cleared first
      "On  KKKKK-*        " + r + " 2",       // Regional of set 2
      "On  KKKKK          " + r + " 2",       // location of set 3
      "Off KKKKK----*     " + r + " 3",       // log-out
      "Off KKKKK----K*    " + f + " 1",       // formatting Local of set 1
      "Off KKKKK----KK-*  " + f + " 1",       // formatting Zone of set 1
      "Off KKKKK----K-*   " + f + " 2",       // formatting Regional of set 2
  };
  EXPECT_EQ(seen, kSteps);
  EXPECT_EQ(state(), "Off KKKKK----K---- " + f + " 3");
  EXPECT_EQ(screen.text(20, 1, 23), "Carrier is present.    ");
  EXPECT_EQ(screen.cursorRow(), 21);
  EXPECT_EQ(screen.cursorCol(), 1);
  EXPECT_EQ(screen.fg(), kColourClosing);

  // The line: opened, emptied, DTR down and up again before the first command; after
  // log-out's last answer DTR down twice, the pause of 3 seconds, a bare line end, and the
  // hang-up.
  ASSERT_GE(line.events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(line.events.begin(), line.events.begin() + 5),
            (std::vector<std::string>{"open", "flush", "dtr 0", "dtr 1", "write ATZ\r\n"}));
  EXPECT_EQ(std::vector<std::string>(line.events.end() - 5, line.events.end()),
            (std::vector<std::string>{"write N", "dtr 0", "dtr 0", "write \r\n", "close"}));
  ASSERT_GE(written.size(), 2u);
  const Written& lastAnswer = written[written.size() - 2];
  const Written& hangUp = written.back();
  EXPECT_GE(hangUp.at - lastAnswer.at, 3.0);
  EXPECT_LT(hangUp.at - lastAnswer.at, 3.5);
  // Online from the answer after log-in's last answer up to log-out's first answer.
  bool online = false;
  std::vector<std::string> locations;
  for (const Written& w : written) {
    SCOPED_TRACE(w.text);
    if (w.text == "M\r\n") online = false;
    EXPECT_EQ(w.phase, online ? LinkPhase::Online : LinkPhase::Offline);
    if (w.text == "0\r\n") online = true;
    if (w.text.rfind("K", 0) == 0) locations.push_back(w.text);
  }
  EXPECT_EQ(locations, (std::vector<std::string>{"KSEA\r\n", "KPDX\r\n", "KBOI\r\n"}));

  // The files: each requested report formatted under its set's number, nothing else.
  EXPECT_EQ(readFile("LOCAL.1").rfind("Local header\r\n", 0), 0u);
  EXPECT_EQ(readFile("ZONE.1").rfind("Zone header\r\n", 0), 0u);
  EXPECT_EQ(readFile("REGION.2").rfind("Regional header\r\n", 0), 0u);
  for (const char* absent : {"REGION.1", "REC.1", "LOCAL.2", "ZONE.2", "REC.2", "LOCAL.3",
                             "REGION.3", "ZONE.3", "REC.3", "TEMP.MNU", "TEMP.BAT"})
    EXPECT_FALSE(fileExists(absent)) << absent;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string()[0], '~') << "work file left: " << entry.path();
  expectOutcomeByte(12, 0);
  EXPECT_EQ(ctx.setCount, 3);
  EXPECT_EQ(ctx.requestList, nullptr);
  EXPECT_EQ(ctx.end.kind, EndKind::Completed);
  EXPECT_EQ(ctx.end.reason, "");
}

TEST_F(RunDriverTest, EmptyRequestListGoesFromReportAreaToLogOut) {
  writeFile("NIMBORAX.AIR", "\r\n   \r\n");
  run("12");
  const std::vector<std::string> kSteps = {
      "Off K*             ", "Off KK*            ", "Off KKK*           ",
      "On  KKKK*          ", "Off KKKKK    *     "};
  EXPECT_EQ(seen, kSteps);
  EXPECT_EQ(state(), "Off KKKKK    K     ");
  expectOutcomeByte(12, 0);
}

TEST_F(RunDriverTest, LogOutPauseEndsAfterThreeSecondsAcrossMidnight) {
  writeFile("NIMBORAX.AIR", "");
  atWritten = [this](const std::string& w) {
    if (w == "N") clock.now = 86399.0;  // log-out's last answer just before midnight
  };
  run("12");
  ASSERT_GE(written.size(), 2u);
  const Written& lastAnswer = written[written.size() - 2];
  const Written& hangUp = written.back();
  EXPECT_EQ(hangUp.text, "\r\n");
  EXPECT_LT(hangUp.at, lastAnswer.at);  // the clock went past midnight
  EXPECT_GE(hangUp.at + kSecondsPerDay - lastAnswer.at, 3.0);
  EXPECT_LT(hangUp.at + kSecondsPerDay - lastAnswer.at, 3.5);
  expectOutcomeByte(12, 0);
}

// DTR goes down after the open (dropping a call left up), stays down at least half a second
// and is up again before the first set-up string, also when midnight falls in between.
TEST(RunDriver, DtrIsDownAHalfSecondThenUpForTheCall) {
  const double kStarts[] = {36000.0, 86399.8};
  for (const double start : kStarts) {
    SCOPED_TRACE(start);
    ScriptedRun r;
    writeFile("NIMBORAX.AIR", "");
    r.clock.now = start;
    r.run("12");
    r.expectOutcomeByte(12, 0);
    ASSERT_GE(r.line.events.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(r.line.events.begin(), r.line.events.begin() + 5),
              (std::vector<std::string>{"open", "flush", "dtr 0", "dtr 1", "write ATZ\r\n"}));
    ASSERT_GE(r.line.dtrAt.size(), 2u);
    double held = r.line.dtrAt[1] - r.line.dtrAt[0];
    if (held < 0) held += kSecondsPerDay;
    EXPECT_GE(held, 0.5);
    EXPECT_LT(held, 1.0);
    // Every later DTR change lowers it: at the end of log-out and after it.
    EXPECT_EQ(std::vector<bool>(r.line.dtr.begin() + 2, r.line.dtr.end()),
              (std::vector<bool>{false, false}));
  }
}

// Ends of a run inside the steps, as the driver's link phase decides them.
TEST(RunDriver, EndsInsideTheSteps) {
  struct Case {
    const char* name;
    const char* trigger;  // the state (link phase and cells) at which to act
    bool esc;             // press ESC there; otherwise drop the carrier
    const char* closing;  // "" when the run completes
    int outcome;
  };
  const Case kCases[] = {
      {"ESC while logging in", "Off KKK*           ", true, "User aborted!", 2},
      {"ESC while formatting", "Off KKKKK----K*    ", true, "User aborted!", 2},
      {"carrier lost logging in, seen once Online", "Off KKK*           ", false,
       "Carrier Lost!", 3},
      {"carrier lost Online", "On  KKKK*          ", false, "Carrier Lost!", 3},
      {"carrier lost from log-out on only shows", "Off KKKKK----*     ", false, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    writeFile("NIMBORAX.AIR", kThreeSets);
    const std::string trigger = c.trigger;
    r.atState = [&](const std::string& s) {
      if (s.rfind(trigger, 0) != 0) return;
      if (c.esc)
        r.keys.keys.push_back("\x1b");
      else
        r.line.carrier = false;
    };

    r.run("12");

    r.expectOutcomeByte(12, c.outcome);
    ASSERT_GE(r.line.events.size(), 2u);
    EXPECT_EQ(r.line.events.back(), "close");
    const std::string beforeClose = r.line.events[r.line.events.size() - 2];
    if (std::string(c.closing).empty()) {
      EXPECT_EQ(r.state(), "Off KKKKK----K---- Formatting Weather Report set: 3");
      EXPECT_EQ(r.screen.text(20, 1, 23), "Carrier is NOT present!");
      EXPECT_EQ(beforeClose, "write \r\n");
    } else {
      r.expectClosingScreen(c.closing);
      // ESC drops DTR before the line is given back; a lost carrier leaves DTR alone.
      if (c.esc) {
        EXPECT_EQ(beforeClose, "dtr 0");
      } else {
        EXPECT_NE(beforeClose, "dtr 0");
      }
    }
  }
}

// A far end that goes while dialling or logging in ends the run at once, storing nothing,
// and says in which step; one that goes during log-out (the service hung up after its
// goodbye) leaves every captured report in its display form and the run completed. A
// connection closed and a device hung up (a pty's, which has no modem lines) alike.
TEST(RunDriver, AFarEndGoneEndsTheRunWhileDiallingAndTheCallAtLogOut) {
  struct Case {
    const char* name;
    const char* trigger;
    nx::FarEnd gone;  // CarrierDown: the carrier drops on a real modem
    EndKind end;
    const char* reason = "";
  };
  const char* const closed = "the server closed the connection (host 192.0.2.7 port 7001)";
  const Case kCases[] = {
      {"closed while dialling", "Off KK*            ", nx::FarEnd::Closed, EndKind::LineClosed,
       " while dialling"},
      {"closed while logging in", "Off KKK*           ", nx::FarEnd::Closed, EndKind::LineClosed,
       " while logging in"},
      {"closed during log-out", "Off KKKKK----*     ", nx::FarEnd::Closed, EndKind::Completed},
      {"a real modem's carrier gone during log-out", "Off KKKKK----*     ", nx::FarEnd::CarrierDown,
       EndKind::Completed},
      {"a pty hung up while dialling", "Off KK*            ", nx::FarEnd::HungUp,
       EndKind::LineClosed, "the line hung up while dialling"},
      {"a pty hung up while logging in", "Off KKK*           ", nx::FarEnd::HungUp,
       EndKind::LineClosed, "the line hung up while logging in"},
      {"a pty hung up during log-out", "Off KKKKK----*     ", nx::FarEnd::HungUp,
       EndKind::Completed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    writeFile("NIMBORAX.AIR", kThreeSets);
    r.line.portShown = "host 192.0.2.7 port 7001";
    r.line.modemLines = c.gone == nx::FarEnd::CarrierDown;
    const std::string trigger = c.trigger;
    double goneAt = -1;
    r.atState = [&](const std::string& s) {
      if (s.rfind(trigger, 0) != 0 || goneAt >= 0) return;
      goneAt = r.clock.now;
      // The service says nothing more: what it answers after this goes nowhere.
      r.farEnd = ScriptedService{};
      r.line.onWrite = nullptr;
      r.line.incoming.clear();  // it goes before its answer to the step's command
      if (c.gone == nx::FarEnd::CarrierDown) r.line.carrier = false;
      else r.line.farEndNow = c.gone;
    };
    r.run("12");
    EXPECT_EQ(r.ctx.end.kind, c.end);
    ASSERT_GE(goneAt, 0);
    if (c.end == EndKind::LineClosed) {
      EXPECT_EQ(r.ctx.end.reason,
                c.gone == nx::FarEnd::Closed ? closed + std::string(c.reason) : c.reason);
      EXPECT_LT(r.clock.now - goneAt, 2.0);
      EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
      continue;
    }
    r.expectOutcomeByte(12, 0);
    EXPECT_EQ(r.state(), "Off KKKKK----K---- Formatting Weather Report set: 3");
    EXPECT_EQ(readFile("LOCAL.1").rfind("Local header\r\n", 0), 0u);
    EXPECT_EQ(readFile("ZONE.1").rfind("Zone header\r\n", 0), 0u);
    EXPECT_EQ(readFile("REGION.2").rfind("Regional header\r\n", 0), 0u);
    // No answer went out after the service hung up, and the hang-up came well before 120 s.
    EXPECT_EQ(std::count(r.line.writes.begin(), r.line.writes.end(), "X\r\n"), 0);
    EXPECT_LT(r.clock.now - goneAt, 10.0);
  }
}

// What would end the run after the call is found before the line is opened: the modem gets
// nothing, and the display files of the last run stay.
TEST(RunDriver, InputsThatWouldEndTheRunLaterEndItBeforeTheLineIsOpened) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* reason;  // how the reason starts
  };
  const Case cases[] = {
      {"no request list", [] { std::filesystem::remove("NIMBORAX.AIR"); },
       "cannot open NIMBORAX.AIR"},
      {"no header for a kind a later set asks for", [] { std::filesystem::remove("HEADER.REG"); },
       "cannot open HEADER.REG: No such file or directory: the header of the Regional reports "
       "that set 2 asks for (nimborax --check tells more)"},
      {"a header over 1 MiB", [] { writeFile("HEADER.ZON", std::string(1024 * 1024 + 1, 'z')); },
       "HEADER.ZON is 1048577 bytes, more than the 1048576 a header may hold: refused"},
      {"a sparse header",
       [] {
         writeFile("HEADER.LOC", "");
         std::filesystem::resize_file("HEADER.LOC", 1 << 20);
       },
       "HEADER.LOC is sparse (1048576 bytes, not all of them on the disk): refused"},
      {"an identifier longer than any the service takes",
       [] { writeFile("NIMBORAX.AIR", std::string(kThreeSets) + std::string(300, 'K') + ",Y\r\n"); },
       "NIMBORAX.AIR holds a field of more than 255 bytes (from byte 47) in set 4"},
      // A hole's zeros cost no disk, and the readers would pass over them one by one.
      {"a sparse request list", [] { std::filesystem::resize_file("NIMBORAX.AIR", 2LL << 30); },
       "NIMBORAX.AIR is sparse (2147483648 bytes, not all of them on the disk): refused"},
      {"sparse settings", [] { std::filesystem::resize_file("NIMBORAX.CFG", 2LL << 30); },
       "NIMBORAX.CFG is sparse (2147483648 bytes, not all of them on the disk): refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun r;
    writeFile("NIMBORAX.AIR", kThreeSets);
    writeFile("LOCAL.1", "the last run's display file");
    c.spoil();
    r.run("12");
    EXPECT_EQ(r.ctx.end.kind, EndKind::Fatal);
    EXPECT_TRUE(r.ctx.end.reason.starts_with(c.reason)) << r.ctx.end.reason;
    EXPECT_FALSE(r.line.opened);
    EXPECT_EQ(r.line.writes, std::vector<std::string>{});
    EXPECT_EQ(r.screen.text(1, 1, 27), "A Fatal error has occured! ");
    EXPECT_EQ(readFile("LOCAL.1"), "the last run's display file");
    EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
  }
}

// A header looked at before the call that has grown, or been replaced by a sparse file, by
// the time it is copied is read no further than a header may hold: the formatting ends there.
TEST(RunDriver, AHeaderChangedSinceTheCallIsReadNoFurtherThanAHeaderMayHold) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* reason;
  };
  const Case cases[] = {
      {"grown past 1 MiB", [] { writeFile("HEADER.LOC", std::string(1024 * 1024 + 1, 'h')); },
       "HEADER.LOC is more than the 1048576 bytes it may hold: refused"},
      {"replaced by a sparse file",
       [] {
         writeFile("HEADER.LOC", "Local header\r\n");
         std::filesystem::resize_file("HEADER.LOC", 2LL << 30);
       },
       "HEADER.LOC is sparse (2147483648 bytes, not all of them on the disk): refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun r;
    writeFile("NIMBORAX.AIR", kThreeSets);
    bool changed = false;
    r.atState = [&](const std::string& s) {
      if (changed || s.rfind("Off KKKKK----*", 0) != 0) return;  // log-out
      c.change();
      changed = true;
    };
    r.run("12");
    ASSERT_TRUE(changed);
    EXPECT_EQ(r.ctx.end.kind, EndKind::Fatal);
    EXPECT_EQ(r.ctx.end.reason, c.reason);
    EXPECT_EQ(readFile("LOCAL.1").find("header"), std::string::npos) << "left in its captured form";
    EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
  }
}

TEST_F(RunDriverTest, MissingReportFileEndsTheSecondPassAfterTheEarlierSets) {
  writeFile("NIMBORAX.AIR", kThreeSets);
  atState = [](const std::string& s) {
    if (s.rfind("Off KKKKK----*", 0) == 0) std::filesystem::remove("REGION.2");
  };
  run("12");
  EXPECT_EQ(readFile("LOCAL.1").rfind("Local header\r\n", 0), 0u);
  EXPECT_EQ(readFile("ZONE.1").rfind("Zone header\r\n", 0), 0u);
  EXPECT_EQ(screen.text(16, 36, 3), "***");
  EXPECT_EQ(screen.text(17, 1, 27), "A Fatal error has occured! ");
  EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
}

TEST(RunDriver, CommandTailSelectsTheChannel) {
  struct Case {
    const char* tail;
    float channel;
    bool accepted;  // in range: the run goes on to its end and stores outcome 0 at the byte
  };
  const Case kCases[] = {
      {"  12", 12, true}, {"1 2", 12, true}, {"12abc", 12, true}, {"0", 0, false},
      {"65", 65, false},  {"-3", -3, false}, {"abc", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    ScriptedRun r;
    writeFile("NIMBORAX.AIR", "");
    r.run(c.tail);
    EXPECT_EQ(r.ctx.channelNumber, c.channel);
    if (c.accepted) {
      r.expectOutcomeByte(12, 0);
      continue;
    }
    // Refused by line preparation: nothing drawn, no line opened, nothing stored.
    EXPECT_EQ(r.screen.text(1), std::string(80, ' '));
    EXPECT_TRUE(r.line.events.empty());
    EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
    EXPECT_EQ(r.ctx.end.kind, EndKind::BadChannel);
  }
}

TEST_F(RunDriverTest, EmptyCommandTailIsRefusedBeforeAnythingElse) {
  for (const char* tail : {"", "   "}) {
    SCOPED_TRACE(std::string("tail '") + tail + "'");
    screen.clearScreen();
    screen.write("host output", true);
    EXPECT_THROW(runCall(ctx, tail), RunEnded);
    EXPECT_EQ(screen.text(1, 1, 12), "host output ");
    EXPECT_EQ(screen.text(2, 1, 35), "You must specify a channel number. ");
    for (int col = 1; col <= 34; ++col) EXPECT_EQ(screen.at(2, col).fg, kColourFatal);
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorCol(), 1);
    EXPECT_TRUE(line.events.empty());
    EXPECT_FALSE(line.closed);
    EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
    EXPECT_EQ(ctx.end.kind, EndKind::NoChannel);
  }
}

TEST(RunDriver, AFailureNoStepHandlesEndsInTheFatalMessageWithItsReasonKept) {
  TempDir dir;
  FakeLine line;
  FailingScreen screen;
  FakeKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, screen, keys, clock};
  writeFile("NIMBORAX.CFG", "N\r\nA\r\nB\r\nC\r\nCHANNELS.DAT\r\n2400\r\n");
  writeFile("NIMBORAX.AIR", "");
  std::string records(64 * 7, '\0');
  records[64 * 6 + 48] = 1;  // channel 7 on COM1
  writeFile("CHANNELS.DAT", records);
  writeFile(kOutcomeFile, kOtherDat);
  screen.moveTo(4, 10);

  EXPECT_THROW(runCall(ctx, "7"), RunEnded);

  EXPECT_EQ(screen.text(4, 10, 27), "A Fatal error has occured! ");
  for (int col = 10; col <= 35; ++col) EXPECT_EQ(screen.at(4, col).fg, kColourFatal);
  EXPECT_EQ(ctx.end.kind, EndKind::Fatal);
  EXPECT_EQ(ctx.end.reason, std::bad_alloc().what());
  EXPECT_TRUE(line.closed);
  EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
}

}  // namespace
}  // namespace nx
