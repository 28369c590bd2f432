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

// As configWith, on a line of 115200 bit/s: a time-out taken from the speed is 32 hours.
std::string fastLine(int item, const std::string& text) {
  std::string file = configWith(item, text);
  file.replace(file.find("\r\n2400\r\n"), 8, "\r\n115200\r\n");
  return file;
}

struct Checked {
  std::string text;
  int status;
  bool lineRead;
};

Checked checkNow() {
  std::ostringstream out;
  CheckReport report(out);
  Checked c;
  const SetUp setUp =
      readSetUp(std::nullopt, [](int) { return PlatformStatus::success(); }, false);
  c.lineRead = setUp.lineRead;
  checkConfiguration(report, setUp);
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
       "error: NIMBORAX.CFG item 7, the reply time-out (line 7), is 0 s: it must be above 0 s "
       "(such as 30): a run ends with a fatal error before it opens the line",
       2, true},
      {"a reply time-out over an hour, meant so", configWith(7, "4000"),
       "warning: the reply time-out of 4000 s is over an hour", 1, true},
      {"a blank in item 3 that moves the time-out to the line speed", fastLine(3, "AT &C1"),
       "error: NIMBORAX.CFG item 3 \"AT &C1\" (line 3) holds a blank: the settings reader, "
       "whose items end at a blank as well, takes the reply time-out from line 6 (115200 s) and "
       "every later setting from the item before its own; write items 1 to 6 without blanks "
       "or commas: a run ends with a fatal error before it opens the line",
       2, true},
      {"a comma in item 3 that moves the time-out to the line speed", fastLine(3, "AT,&C1"),
       "error: NIMBORAX.CFG line 3 holds items 3 and 4 (\"AT\" and \"&C1\"), split by a "
       "comma: the settings reader",
       2, true},
      // A split whose time-out still makes sense reads as ever: the operator is warned.
      {"a blank in item 3 that moves a time-out of 2400 s", configWith(3, "AT &C1"),
       "warning: NIMBORAX.CFG item 3 \"AT &C1\" (line 3) holds a blank", 1, true},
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
    EXPECT_EQ(got.lineRead, c.lineItemsRead);
  }
}

}  // namespace
}  // namespace nx
