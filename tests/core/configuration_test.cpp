/*
 * Checks how the thirteen items of the configuration file become settings, and what is refused.
 * The tests build a file from a list of items, change one item or the tail, write it to
 * kConfigFile and call a reader. Two readers share that file: readLineSettings takes items 1 to 6
 * as text fields plus a baud rate, while readSettings passes over those six and keeps items 7, 8,
 * 10, 11 and 13. They split a blank in item 2 differently, so each reader has its own
 * expectations.
 */
#include "core/configuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fakes/test_run.h"
#include "core/status_screen.h"

namespace nx {
namespace {

// The items of a configuration file one per line, CR LF after each.
std::string linesOf(const std::vector<std::string>& items) {
  std::string file;
  for (const std::string& item : items) file += item + "\r\n";
  return file;
}

// A sound configuration: every item distinct, so a shifted reading shows in every setting.
std::vector<std::string> standardItems() {
  return {"N",    "CLS",  "REM", "REM", "CHANNELS.DAT", "2400", "30",
          "AT&F", "nine", "B",   "C",   "twelve",       "3"};
}

// Takes off exactly the CR LF that linesOf puts last, so the file must hold at least two bytes.
// What is appended next then touches item 13 directly.
std::string withoutLastLineEnd(std::string file) {
  file.resize(file.size() - 2);
  return file;
}

// Serves only the test of the thirteen items; the later tests declare a local Case that hides this
// one.
struct Case {
  const char* what;
  std::string file;
  Settings expected;
};

// The arguments stand in file order: items 7, 8, 10, 11 and 13. The display case goes through
// caseModeOf, so an expected 0 or 2.5 both mean title case.
Settings settingsOf(float timeout, std::string setup, char line, char bullet, float caseMode) {
  Settings s;
  s.replyTimeout = timeout;
  s.modemSetup = std::move(setup);
  s.lineColour = line;
  s.bulletColour = bullet;
  s.caseMode = caseModeOf(caseMode);
  return s;
}

// Counts items from 1, as the file and the error messages do, and does not check the range. The
// list is taken by value, so the caller's own list stays as it was.
std::vector<std::string> with(std::vector<std::string> items, int item, std::string text) {
  items[item - 1] = std::move(text);
  return items;
}

// A new TestRun is made for each test, but the cases looped over inside one test share it.
class ConfigurationTest : public ::testing::Test {
 protected:
  TestRun run;
};

TEST_F(ConfigurationTest, ReadsTheThirteenItems) {
  // Item 10 is "ab" and gives 'a'; item 11 is empty and gives a blank. The empty lines still count
  // as items, otherwise the 2 would not be reached as item 13.
  std::vector<std::string> plain = {"Y", "A", "B", "C", "D", "9600", "45",
                                    "ATZ", "x", "ab", "", "", "2"};
  // In the shifted case "MODE COM1" counts as two items, so item 7 is 2400, item 8 is "30", item
  // 10 is "nine", item 11 is "B" and item 13 is "twelve", which reads 0. The Ctrl-Z literal is
  // split in two because "\x1a4" would be taken as one longer hex escape.
  const Case cases[] = {
      {"one per line, item 7 reads 30", linesOf(standardItems()),
       settingsOf(30, "AT&F", 'B', 'C', 3)},
      {"a blank in item 2 shifts every later setting back by one item",
       linesOf(with(standardItems(), 2, "MODE COM1")), settingsOf(2400, "30", 'n', 'B', 0)},
      {"a comma in the set-up string: the rest is item 9",
       linesOf(with(standardItems(), 8, "AT&F,E0")), settingsOf(30, "AT&F", 'n', 'B', 0)},
      {"the same set-up string in double quotes is read whole",
       linesOf(with(standardItems(), 8, "\"AT&F,E0\"")), settingsOf(30, "AT&F,E0", 'B', 'C', 3)},
      {"item 10 empty gives a blank, two letters their first", linesOf(plain),
       settingsOf(45, "ATZ", 'a', ' ', 2)},
      {"items several to a line",
       "N,CLS,REM,REM,CHANNELS.DAT,2400,30,AT&F,nine,B,C\r\ntwelve\r\n3",
       settingsOf(30, "AT&F", 'B', 'C', 3)},
      {"item 12 is the rest of item 11's line",
       "N,A,B,C,D,2400\r\n30\r\nAT\r\nx\r\nB,C,rest\r\n2.5\r\n",
       settingsOf(30, "AT", 'B', 'C', 2.5f)},
      {"item 13 that is a text reads 0", linesOf(with(standardItems(), 13, "lower")),
       settingsOf(30, "AT&F", 'B', 'C', 0)},
      {"a Ctrl-Z right after item 13",
       withoutLastLineEnd(linesOf(standardItems())) + "\x1a" "4\r\n",
       settingsOf(30, "AT&F", 'B', 'C', 3)},
      {"a last line without a line end", withoutLastLineEnd(linesOf(standardItems())),
       settingsOf(30, "AT&F", 'B', 'C', 3)},
      {"lines after item 13 are never read", linesOf(standardItems()) + "14\r\n\"unclosed\r\n",
       settingsOf(30, "AT&F", 'B', 'C', 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(kConfigFile, c.file);
    // Clears what the previous case read, so that a setting left unread cannot pass with an old
    // value.
    run.ctx.settings = Settings{};
    ASSERT_NO_THROW(readSettings(run.ctx));
    const Settings& got = run.ctx.settings;
    EXPECT_FLOAT_EQ(got.replyTimeout, c.expected.replyTimeout);
    EXPECT_EQ(got.modemSetup, c.expected.modemSetup);
    EXPECT_EQ(got.lineColour, c.expected.lineColour);
    EXPECT_EQ(got.bulletColour, c.expected.bulletColour);
    EXPECT_EQ(got.caseMode, c.expected.caseMode);
  }
}

// Item 13 is read once into its case, in single precision as the item is kept: 2 and 3 only.
TEST(CaseMode, TwoIsLowerThreeIsUpperAnyOtherNumberTitle) {
  struct Case {
    double item;
    CaseMode mode;
    const char* name;
  };
  const Case kCases[] = {
      {2, CaseMode::Lower, "lower case"},
      {3, CaseMode::Upper, "upper case"},
      {1, CaseMode::Title, "title case"},
      {0, CaseMode::Title, "title case"},
      {2.5, CaseMode::Title, "title case"},
      {-2, CaseMode::Title, "title case"},
      {2.00000001, CaseMode::Lower, "lower case"},  // 2 in single precision
      {3.0001, CaseMode::Title, "title case"},
      {1e300, CaseMode::Title, "title case"},
      {std::nan(""), CaseMode::Title, "title case"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.item);
    // 2.00000001 becomes 2 because neighbouring single precision values near 2 lie about 0.0000002
    // apart; 3.0001 is far enough from 3 to stay distinct. NaN equals no number, so it falls to
    // title case.
    EXPECT_EQ(caseModeOf(c.item), c.mode);
    EXPECT_EQ(caseModeName(caseModeOf(c.item)), c.name);
  }
}

TEST_F(ConfigurationTest, MarksTheRowWorkingFirst) {
  writeFile(kConfigFile, linesOf(standardItems()));
  // Chooses the row first, since readSettings marks whichever step is current. The marker is still
  // there after a successful return.
  beginStep(run.ctx, 5);
  readSettings(run.ctx);
  EXPECT_EQ(run.screen.text(5, kStatusCol, 3), "***");
}

TEST_F(ConfigurationTest, TooFewItemsOrNoFileIsFatalWithTheRowStillWorking) {
  std::vector<std::string> twelve = standardItems();
  twelve.pop_back();
  // Text after a Ctrl-Z does not count, so the 3 behind it cannot stand in for the missing item
  // 13.
  const std::pair<const char*, std::string> files[] = {
      {"twelve items", linesOf(twelve)},
      {"six items", linesOf({"N", "A", "B", "C", "D", "2400"})},
      {"a Ctrl-Z before item 13", linesOf(twelve) + "\x1a" "3\r\n"},
  };
  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    writeFile(kConfigFile, file);
    beginStep(run.ctx, 5);
    EXPECT_THROW(readSettings(run.ctx), FatalError);
    EXPECT_EQ(run.screen.text(5, kStatusCol, 3), "***");
  }
  // With no file at all, both readers must fail.
  std::filesystem::remove(kConfigFile);
  EXPECT_THROW(readSettings(run.ctx), FatalError);
  EXPECT_THROW(readLineSettings(), FatalError);
}

// An item longer than any setting it can hold is refused by its number, whichever reading
// meets it, and read no further than its bound; one that just fits is read whole.
TEST_F(ConfigurationTest, AnItemLongerThanItMayBeIsRefusedByItsNumber) {
  struct Case {
    const char* what;
    int item;
    std::string text;
    std::string error;  // "" when it is read
  };
  const std::string huge(20 * 1024 * 1024, 'A');  // costs a piece of its size, never all of it
  // The byte in a message is where the item starts, counted from 1. Items 1 to 7 with their line
  // ends take 3+5+5+5+14+6+4 = 42 bytes, so item 8 starts at byte 43; item 2 follows the 3 bytes
  // of item 1.
  const Case cases[] = {
      {"a set-up string of 255 bytes", 8, std::string(255, 'E'), ""},
      {"one byte more", 8, std::string(256, 'E'),
       "NIMBORAX.CFG item 8 (modem set-up string) holds more than the 255 bytes it may (from "
       "byte 43): refused"},
      {"a huge pre-open command", 2, huge,
       "NIMBORAX.CFG item 2 (pre-open command 1) holds more than the 255 bytes it may (from "
       "byte 4): refused"},
      {"a path of 4095 bytes", 5, std::string(4095, 'p'), ""},
      {"a path longer than a path may be", 5, std::string(4096, 'p'),
       "NIMBORAX.CFG item 5 (channel record file) holds more than the 4095 bytes it may"},
      {"a whole line that is not used", 12, std::string(300, 'z'),
       "NIMBORAX.CFG item 12 (not used) holds more than the 255 bytes it may"},
      {"a number of many digits", 13, std::string(300, '3'),
       "NIMBORAX.CFG item 13 (display case) holds more than the 255 bytes it may"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(kConfigFile, linesOf(with(standardItems(), c.item, c.text)));
    // Items 1 to 6 pass through both readers, so a path of 4095 bytes has to fit in each. For a
    // refused one, the first reader throws and the second is not reached.
    const auto read = [&] {
      if (c.item <= 6) (void)readLineSettings();
      // Items 1 to 6 go to the settings reader as number fields: a long path is one too.
      (void)readSettingsFile();
    };
    if (c.error.empty()) {
      EXPECT_NO_THROW(read());
      continue;
    }
    try {
      read();
      ADD_FAILURE() << "read";
    } catch (const ItemTooLong& e) {
      // Compares only as much as the case spells out, so an expected text may stop before the byte
      // position.
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
  }
}

// A set-up string changed to dial after the line was opened is refused at the settings step,
// before it reaches the modem.
TEST_F(ConfigurationTest, ASetUpStringThatDialsIsRefusedAtTheSettingsStepToo) {
  writeFile(kConfigFile, linesOf(with(standardItems(), 8, "ATH0ATDT19005550123")));
  try {
    readSettings(run.ctx);
    ADD_FAILURE() << "read";
  } catch (const FatalError& e) {
    // Counted from 1, A T H 0 A T come first, which puts the D at character 7.
    EXPECT_NE(std::string(e.what()).find("item 8 (modem set-up string) \"ATH0ATDT19005550123\" "
                                         "dials (the D command at character 7)"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ConfigurationTest, LineSettingsAreTheFirstSixItems) {
  writeFile(kConfigFile,
            linesOf(with(with(standardItems(), 2, "MODE COM1"), 3, "\"ECHO a, b\"")));
  // Here the blank in item 2 and the quoted comma in item 3 split nothing, so the record file and
  // baud rate keep their places.
  LineSettings s = readLineSettings();
  EXPECT_EQ(s.preOpenSwitch, "N");
  EXPECT_EQ(s.preOpen[0], "MODE COM1");  // a blank belongs to a text field
  EXPECT_EQ(s.preOpen[1], "ECHO a, b");
  EXPECT_EQ(s.preOpen[2], "REM");
  EXPECT_EQ(s.channelRecordFile, "CHANNELS.DAT");
  EXPECT_EQ(s.baudRate, 2400);

  struct Case {
    const char* item6;
    long baud;
  };
  // 2400.5 goes to the even neighbour 2400. 16777217 is 2^24 + 1, which single precision would
  // turn into 16777216. A text gives 0 and is not refused here.
  const Case rounding[] = {{"9600.4", 9600}, {"9600.6", 9601}, {"57600", 57600}, {"fast", 0},
                          // beyond single precision: the scanned value itself is rounded
                          {"16777217", 16777217}, {"2400.5", 2400}};
  for (const Case& c : rounding) {
    SCOPED_TRACE(c.item6);
    // Six items are enough for this reader, though readSettings would refuse such a file.
    writeFile(kConfigFile, linesOf({"Y", "A", "B", "C", "D", c.item6}));
    EXPECT_EQ(readLineSettings().baudRate, c.baud);
  }

  // Both files hold five items, spread over lines differently: the count decides, not the layout.
  writeFile(kConfigFile, "Y,A,B\r\nC\r\nD\r\n");  // five items
  EXPECT_THROW(readLineSettings(), FatalError);
  writeFile(kConfigFile, "Y,A,B,C,D\r\n");  // item 6 missing
  EXPECT_THROW(readLineSettings(), FatalError);
}

}  // namespace
}  // namespace nx
