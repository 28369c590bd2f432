#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "fakes/test_run.h"
#include "run/outcome_record.h"
#include "run/status_screen.h"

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

// The modem and the weather service at the far end, answering every command the way the
// real ones do, whatever the order of the requests.
struct FarEnd {
  int blankAnswers = 0;
  bool identifierNext = false;

  static std::string report(const std::string& command, const std::string& body) {
    const std::size_t dropped = command == "FA" ? 7 : 6;
    return " " + command + "\r\n" + std::string(dropped, '-') + body +
           "ANY OTHER REPORT TYPE(S) (Y/N)...?";
  }

  std::string answer(const std::string& w) {
    if (identifierNext) {
      identifierNext = false;
      return "Speed...?";
    }
    if (w == std::string(kSetup) + "\r\n") return "OK\r\n";
    if (w.rfind("ATM3DT", 0) == 0) return "CONNECT 2400\r\n\x05";
    if (w == "\r\n") {
      ++blankAnswers;
      if (blankAnswers == 1) return "Press RETURN...?";
      if (blankAnswers == 2) return "Columns [80]";
      return "";
    }
    if (w == "80\r\n") return "Lines [24]";
    if (w == "0\r\n") return "Main menu...?";
    if (w == "1\r\n") return "Your name...?";
    if (w.rfind("NX", 0) == 0) return "Go on...?";
    if (w == "E\r\n" || w == "N\r\n") return "Weather menu...?";
    if (w == "4\r\n") {
      identifierNext = true;
      return "Location...?";
    }
    if (w == "1200\r\n" || w == "Y\r\n") return "Report type?";
    if (w == "LFP\r\n") return report("LFP", "Sunny and WARM.\r\n");
    if (w == "FA\r\n") return report("FA", "Rain later.\r\n");
    if (w == "ZFP\r\n") return report("ZFP", "Zone: fair.\r\n");
    if (w == "REC\r\n") return report("REC", "Lake calm.\r\n");
    if (w == "M\r\n") return "Leave?";
    if (w == "X\r\n") return "Sure?";
    return "";
  }
};

struct Written {
  std::string text;
  LinkPhase phase;
  double at;
};

struct RunDriverTest : ::testing::Test {
  TempDir dir;
  FakeLine line;
  ScreenModel screen;
  WatchedKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, screen, keys, clock};
  FarEnd farEnd;
  std::vector<Written> written;
  std::vector<std::string> seen;  // the run each time it looked for a key, repeats left out
  std::function<void(const std::string&)> atState;  // acts on a state as it is seen

  RunDriverTest() {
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
      written.push_back({w, ctx.linkPhase, clock.now});
      l.incoming += farEnd.answer(w);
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
    for (int row = 5; row <= 18; ++row) {
      std::string cell = screen.text(row, 36, 3);
      s += cell == "OK!" ? 'K' : cell == "***" ? '*' : cell == "N/A" ? '-' : cell == "   " ? ' '
                                                                                         : '?';
    }
    std::string header = screen.text(1, 36, 40);
    header.erase(header.find_last_not_of(' ') + 1);
    return s + " " + header;
  }

  void run(std::string_view tail) { EXPECT_THROW(runCall(ctx, tail), RunEnded); }

  std::vector<std::string> sentTexts() const {
    std::vector<std::string> out;
    for (const Written& w : written) out.push_back(w.text);
    return out;
  }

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
    EXPECT_EQ(line.carrierMode, 0);
    EXPECT_TRUE(line.events.empty());
    EXPECT_FALSE(line.closed);
    EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
    EXPECT_EQ(ctx.fatalReason, "");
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
  writeFile(kOutcomeFile, kOtherDat);
  screen.moveTo(4, 10);

  EXPECT_THROW(runCall(ctx, "7"), RunEnded);

  EXPECT_EQ(screen.text(4, 10, 27), "A Fatal error has occured! ");
  for (int col = 10; col <= 35; ++col) EXPECT_EQ(screen.at(4, col).fg, kColourFatal);
  EXPECT_EQ(ctx.fatalReason, std::bad_alloc().what());
  EXPECT_TRUE(line.closed);
  EXPECT_EQ(readFile(kOutcomeFile), kOtherDat);
}

}  // namespace
}  // namespace nx
