#include "check/configuration_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/configuration.h"
#include "fakes/test_run.h"

namespace nx {
namespace {

using namespace std::string_literals;

// Thirteen items, one per line, as a run means them: nothing to say about them.
const char* const kItems[13] = {"N",    "ATZ",      "ATE0",   "ATM0", "CHANNELS.DAT",
                                "2400", "30",       "ATE0V1Q0", "unused", "7",
                                "9",    "host colours", "1"};

/// The file with item `item` (from 1; 0 for none) replaced by `text`, cut to `items` items.

std::string configWith(int item, const std::string& text, int items = 13) {
  std::string file;
  for (int i = 1; i <= items; ++i) file += (i == item ? text : kItems[i - 1]) + "\r\n"s;
  return file;
}

struct Checked {
  std::string text;
  int status;
  ConfigView view;
};

Checked checkNow() {
  std::ostringstream out;
  CheckReport report(out);
  Checked c;
  c.view = checkConfiguration(report);
  c.status = report.finish();
  c.text = out.str();
  return c;
}

// What --check says of NIMBORAX.CFG where the end-to-end table has no case: each finding
// once, as a warning (the run goes on, taking what it finds) or an error (a fatal end).
TEST(ConfigurationCheck, FindingsOfTheSettingsAndTheirGrades) {
  struct Case {
    const char* name;
    std::string file;  // "" for no NIMBORAX.CFG
    const char* finding;
    int status;
    bool lineItemsRead;
  };
  const Case kCases[] = {
      {"as a run means it", configWith(0, ""), "Nothing to warn about.", 0, true},
      {"a reply time-out of 0", configWith(7, "0"),
       "warning: the reply time-out of 0 s ends every wait for a reply at once", 1, true},
      {"a set-up string cut at a comma", configWith(8, "ATE0,V1"),
       "warning: NIMBORAX.CFG item 8, the modem set-up string \"ATE0\" (line 8), ends at a "
       "comma",
       1, true},
      {"a reply time-out followed on its line", configWith(7, "30 ATZ"),
       "warning: NIMBORAX.CFG item 7, the reply time-out, ends at a blank on line 7: the rest "
       "of that line, \"ATZ\", is taken",
       1, true},
      {"five items", configWith(0, "", 5),
       "error: NIMBORAX.CFG ends before item 6: a run ends with a fatal error before the "
       "status box is drawn",
       2, false},
      {"eight items", configWith(0, "", 8),
       "error: NIMBORAX.CFG ends before item 9 of the settings reader: a run opens the line, "
       "then ends with a fatal error at the settings step",
       2, true},
      {"no file", "", "error: cannot open NIMBORAX.CFG", 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.file.empty()) writeFile("NIMBORAX.CFG", c.file);
    const Checked got = checkNow();
    // Findings are wrapped at 79 columns: compare with the line breaks taken out.
    std::string flat;
    for (char ch : got.text) flat += ch == '\n' ? ' ' : ch;
    std::string squeezed;
    for (std::size_t i = 0; i < flat.size(); ++i)
      if (!(flat[i] == ' ' && i > 0 && flat[i - 1] == ' ')) squeezed += flat[i];
    EXPECT_NE(squeezed.find(c.finding), std::string::npos) << got.text;
    EXPECT_EQ(got.status, c.status) << got.text;
    EXPECT_EQ(got.view.lineItemsRead, c.lineItemsRead);
  }
}

TEST(ConfigurationCheck, HandsOnWhatLinePreparationReads) {
  TempDir dir;
  writeFile("NIMBORAX.CFG", configWith(5, "HOST.DAT"));
  const Checked got = checkNow();
  EXPECT_TRUE(got.view.lineItemsRead);
  EXPECT_EQ(got.view.line.preOpenSwitch, "N");
  EXPECT_EQ(got.view.line.channelRecordFile, "HOST.DAT");
}

// --check and the run read the file with one layout: for every file, the check takes from it
// what the run's two readers take, setting by setting, and fails where they fail.
TEST(ConfigurationCheck, TakesEverySettingAsTheRunsReadersDo) {
  const std::pair<const char*, std::string> kFiles[] = {
      {"one per line", configWith(0, "")},
      {"a blank in item 2", configWith(2, "MODE COM1")},
      {"a comma in item 5", configWith(5, "HOST,DAT")},
      {"a set-up string cut at a comma", configWith(8, "ATE0,V1")},
      {"the same string quoted", configWith(8, "\"ATE0,V1\"")},
      {"a reply time-out followed on its line", configWith(7, "30 ATZ")},
      {"a pre-open switch on, quoted commands", configWith(1, " y ") + "\"ECHO a, b\"\r\n"},
      {"a line speed with a fraction", configWith(6, "9600.6")},
      {"item 10 empty", configWith(10, "")},
      {"item 13 a text", configWith(13, "lower")},
      {"several to a line", "N,A,B,C,D,2400,30,AT&F,nine,B,C\r\ntwelve\r\n3"},
      {"item 12 the rest of item 11's line", "N,A,B,C,D,2400\r\n30\r\nAT\r\nx\r\nB,C,rest\r\n2.5"},
      {"LF line ends", "N\nA\nB\nC\nD\n2400\r\n30\r\nAT\r\nx\r\nB\r\nC\r\n\r\n3\r\n"},
      {"a Ctrl-Z before item 13", configWith(0, "", 12) + "\x1a" "3\r\n"},
      {"eight items", configWith(0, "", 8)},
      {"five items", configWith(0, "", 5)},
  };
  for (const auto& [what, file] : kFiles) {
    SCOPED_TRACE(what);
    TempDir dir;
    writeFile("NIMBORAX.CFG", file);
    const ConfigView view = checkNow().view;

    bool lineRead = true, settingsRead = true;
    LineSettings line;
    Settings settings;
    try {
      line = readLineSettings();
    } catch (const FatalError&) {
      lineRead = false;
    }
    try {
      settings = readSettingsFile();
    } catch (const FatalError&) {
      settingsRead = false;
    }
    ASSERT_EQ(view.lineItemsRead, lineRead);
    if (!lineRead) continue;  // the check stops where line preparation ends the run
    EXPECT_EQ(view.line.preOpenSwitch, line.preOpenSwitch);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(view.line.preOpen[k], line.preOpen[k]);
    EXPECT_EQ(view.line.channelRecordFile, line.channelRecordFile);
    EXPECT_EQ(view.line.baudRate, line.baudRate);
    ASSERT_EQ(view.settingsRead, settingsRead);
    if (!settingsRead) continue;
    EXPECT_EQ(view.settings.replyTimeout, settings.replyTimeout);
    EXPECT_EQ(view.settings.modemSetup, settings.modemSetup);
    EXPECT_EQ(view.settings.lineColour, settings.lineColour);
    EXPECT_EQ(view.settings.bulletColour, settings.bulletColour);
    EXPECT_EQ(view.settings.caseMode, settings.caseMode);
  }
}

}  // namespace
}  // namespace nx
