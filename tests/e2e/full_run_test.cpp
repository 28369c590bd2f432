// Whole runs of the program against the simulator that end with every report fetched and
// formatted: the files, the bytes sent, the outcome and the final screen.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/scenario.h"

namespace e2e {
namespace {

const std::string kPhone = "18005550199";

// Report texts with what the formatter treats specially: dotted lines, blank lines and lines
// of blanks, trailing blanks, mixed case, a tab, bytes from the upper half, a question in
// lower case that is no stop.
const std::string kBosLocal =
    "BOSTON AND VICINITY\n"
    ".TODAY...SUNNY. HIGH 45.   \n"
    "\n"
    "   \n"
    "..TONIGHT...Clear, don't expect 3rd-day rain\n"
    " .NOT A BULLET\tTAB\n"
    "TEMPERATURE 45\xF8 F \xE9T\xC9 (y/n)...? NOT A STOP\n";
const std::string kBosRegional =
    "REGIONAL SUMMARY FOR NEW ENGLAND\n"
    "WINDS NW 15-20 KNOTS, GUSTS TO 30\n"
    ".\n";
const std::string kSeaRegional = "PACIFIC NORTHWEST\nRAIN LIKELY\n";
const std::string kSeaZone = "ZONE 555\n.MONDAY...SHOWERS\n";
const std::string kSeaRec = "SKI REPORT: 12 INCHES NEW SNOW\n\n.MOUNT RAINIER...OPEN\n";

std::string lowerCase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

class FullRun : public Scenario {
 protected:
  // Three sets: two kinds of one, none of a lower-case identifier, three of the last; an
  // empty line between the first two, which takes no set number.
  void planThreeSets() {
    plan({{"KBOS", "YYNN", {kBosLocal, kBosRegional, "", ""}},
          {"den", "NNNN", {}},
          {"KSEA", "NYYY", {"", kSeaRegional, kSeaZone, kSeaRec}}});
    dir.write("NIMBORAX.AIR", "KBOS,Y,y,N,No\r\n\r\nden,N,N,N,\r\nKSEA,x,Yes,Y,  y\r\n");
  }

  // Every requested report's display file, byte for byte; files of kinds not requested are
  // as the working directory had them; no work file is left.
  void expectDisplayFiles(const std::vector<int>& setNumbers) {
    WorkDir examples;
    examples.copyExamples();
    for (size_t s = 0; s < sets.size(); ++s) {
      for (int k = 0; k < 4; ++k) {
        std::string name = kStems[k] + std::to_string(setNumbers[s]);
        SCOPED_TRACE(name);
        if (sets[s].flags[k] == 'Y') {
          std::string captured = lowerCase(asSent(sets[s].reports[k]));
          EXPECT_EQ(dir.read(name), displayFile(captured, dir.read(kHeaders[k]), '7', '9', 1));
        } else {
          EXPECT_EQ(dir.exists(name), examples.exists(name));
          if (examples.exists(name)) {
            EXPECT_EQ(dir.read(name), examples.read(name));
          }
        }
      }
    }
    EXPECT_FALSE(dir.exists("TEMP.MNU"));
  }
};

TEST_F(FullRun, SeveralSetsEndToEnd) {
  planThreeSets();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_TRUE(sim->waitForExit(10)) << "the simulator saw no proper end of the call";
  EXPECT_EQ(sim->exitStatus(), 0) << sim->log();

  EXPECT_EQ(outcome(), 0);
  EXPECT_TRUE(otherOutcomesUntouched());
  expectDisplayFiles({1, 2, 3});

  std::string sent = transcript();
  std::string tag = callerTag(sent);
  EXPECT_TRUE(std::regex_match(tag, std::regex("NX[1-9][0-9]{0,3}"))) << "tag " << tag;
  EXPECT_EQ(sent, expectedTranscript(cfg, kPhone, sets, tag) + "\r\n");

  // The final screen: the box, every cell as the last set left it, the formatting header,
  // the carrier line and the cursor on row 21.
  expectStatusBox();
  const char* cells[14] = {"OK!", "OK!", "OK!", "OK!", "OK!", "N/A", "OK!",
                           "OK!", "OK!", "OK!", "N/A", "OK!", "OK!", "OK!"};
  for (int row = 5; row <= 18; ++row) EXPECT_EQ(cell(row), cells[row - 5]) << "row " << row;
  EXPECT_EQ(term->rowText(1, 36), "Formatting Weather Report set: 3" + std::string(13, ' '));
  for (int col = 36; col <= 68; ++col) EXPECT_EQ(term->fg(1, col), 10) << "column " << col;
  // After the hang-up the carrier may already be gone when the last lines are formatted.
  std::string carrier = term->rowText(20);
  EXPECT_TRUE(carrier == "Carrier is present." + std::string(61, ' ') ||
              carrier == "Carrier is NOT present!" + std::string(57, ' '))
      << carrier;
  for (int col = 1; col <= 23; ++col) EXPECT_EQ(term->fg(20, col), 15) << "column " << col;
  // Below the box, the line that says the run completed; the cursor on a fresh line.
  EXPECT_TRUE(std::regex_match(term->rowText(21),
                               std::regex(R"(nimborax: channel 3 completed: 3 sets, 5 reports )"
                                          R"(fetched, \d+\.\d s *)")))
      << term->rowText(21);
  EXPECT_EQ(term->cursorRow(), 22);
  EXPECT_EQ(term->cursorCol(), 1);
}

TEST_F(FullRun, AdverseWeatherQuestionAndRejectedIdentifier) {
  // KBOS asks the adverse-weather question after its Local report; ZZZZ is no known
  // location, so its reports are the service's "no reports" texts.
  plan({{"KBOS", "YYNN", {kBosLocal, kBosRegional, "", ""}}, {"ZZZZ", "YNNY", {}}});
  ASSERT_NO_FATAL_FAILURE(start({"--adverse", "KBOS:LFP"}));
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_TRUE(sim->waitForExit(10));
  EXPECT_EQ(sim->exitStatus(), 0) << sim->log();
  EXPECT_EQ(outcome(), 0);

  // The adverse question is answered by the one byte "N" and leaves the report whole.
  const std::string header = dir.read("HEADER.LOC");
  EXPECT_EQ(dir.read("LOCAL.1"),
            displayFile(lowerCase(asSent(kBosLocal)), header, '7', '9', 1));
  EXPECT_EQ(dir.read("REGION.1"),
            displayFile(lowerCase(asSent(kBosRegional)), dir.read("HEADER.REG"), '7', '9', 1));

  std::string sent = transcript();
  std::string tag = callerTag(sent);
  EXPECT_EQ(sent, expectedTranscript(cfg, kPhone, sets, tag, {0 * 4 + 0}) + "\r\n");

  // The rejected identifier still gets "1200" and its reports are fetched and formatted.
  for (const auto& [name, hdr] : {std::pair{"LOCAL.2", "HEADER.LOC"}, {"REC.2", "HEADER.REC"}}) {
    SCOPED_TRACE(name);
    std::string display = dir.read(name);
    std::string h = dir.read(hdr);
    EXPECT_EQ(display.substr(0, displayFile("", h, '7', '9', 1).size()),
              displayFile("", h, '7', '9', 1));
    EXPECT_GT(display.size(), displayFile("", h, '7', '9', 1).size()) << "no report line";
  }
}

TEST_F(FullRun, PreOpenTextsReachThePortFirst) {
  cfg[1] = " y ";
  cfg[2] = "AT&C1&D2";
  cfg[3] = "ATS0=0";
  cfg[4] = "ATL0";
  plan({{"KSEA", "NYNN", {"", kSeaRegional, "", ""}}});
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0);
  EXPECT_FALSE(dir.exists("TEMP.BAT"));
  std::string sent = transcript();
  const std::string preOpen = "AT&C1&D2\r\nATS0=0\r\nATL0\r\n";
  std::string tag = callerTag(sent);
  EXPECT_EQ(sent, preOpen + expectedTranscript(cfg, kPhone, sets, tag) + "\r\n");
  EXPECT_EQ(dir.read("REGION.1"),
            displayFile(lowerCase(asSent(kSeaRegional)), dir.read("HEADER.REG"), '7', '9', 1));
}

TEST_F(FullRun, WithoutTerminalTheRunLogsPlainLines) {
  planThreeSets();
  std::vector<std::string> args = {"--speed",      "0",         "--dial-delay",
                                   "0",            "--transcript", dir.file("transcript.bin"),
                                   "--reports",    dir.file("reports")};
  sim = std::make_unique<SimProcess>(args, dir.path(), dir.file("sim.log"));
  ASSERT_FALSE(sim->slavePath().empty()) << sim->log();
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), programEnv(), kRunLimit);
  ASSERT_TRUE(r.exited) << r.out << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(outcome(), 0);
  expectDisplayFiles({1, 2, 3});
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no terminal escapes on a pipe";
  EXPECT_NE(r.out.find("Formatting Weather Report set:"), std::string::npos) << r.out;
  EXPECT_EQ(transcript(), expectedTranscript(cfg, kPhone, sets, callerTag(transcript())) + "\r\n");
}

}  // namespace
}  // namespace e2e
