/*
 * Feeds rows and findings to a CheckReport over a string stream, then compares the printed text
 * and the status from finish() with exact values. The stream is read after finish(), because the
 * count line closes the report. shownText and counted are checked directly, with no report.
 */
#include "check/check_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nx {
namespace {

using namespace std::string_literals;

// The exit status and the count line follow the worst finding.
TEST(CheckReport, StatusAndCountFollowTheFindings) {
  struct Case {
    int warnings, errors;
    int status;
    const char* last;
  };
  const Case kCases[] = {
      {0, 0, 0, "Nothing to warn about."},
      {1, 0, 1, "1 warning."},
      {2, 0, 1, "2 warnings."},
      {0, 1, 2, "1 error."},
      {3, 2, 2, "2 errors, 3 warnings."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.last);
    std::ostringstream out;
    CheckReport report(out);
    // Warnings go in before errors, yet the last case expects "2 errors, 3 warnings.", so the
    // count line has its own order and not that of the calls.
    for (int i = 0; i < c.warnings; ++i) report.warn("w");
    for (int i = 0; i < c.errors; ++i) report.error("e");
    EXPECT_EQ(report.finish(), c.status);
    const std::string text = out.str();
    EXPECT_TRUE(text.ends_with(std::string(c.last) + "\n")) << text;
  }
}

// Tables are padded to their widest cell, two blanks between columns; findings come after
// every table, in the order found, wrapped between words at 79 columns with their details
// indented below.
TEST(CheckReport, TablesPaddedAndFindingsWrapped) {
  std::ostringstream out;
  CheckReport report(out);
  report.section("Title");
  report.row({"a", "bbb", "c"});
  report.row({"dddd", "e"});
  // "warning: " takes 9 columns and the x's 70, exactly 79, so the next word must wrap. In the
  // detail, 4 blanks, "one detail", a blank and 70 q's would make 85, so the q's move to a line
  // indented by 6.
  report.warn(std::string(70, 'x') + " yyyyyyyy zz", {"one detail " + std::string(70, 'q')});
  report.section("Next");
  report.error("short");
  EXPECT_EQ(report.finish(), 2);
  EXPECT_EQ(out.str(),
            "\nTitle\n"
            "  a     bbb  c\n"
            "  dddd  e\n"
            "\nNext\n"
            "\n"
            "warning: " + std::string(70, 'x') + "\n"
            "  yyyyyyyy zz\n"
            "    one detail\n"
            "      " + std::string(70, 'q') + "\n"
            "error: short\n"
            "\n"
            "1 error, 1 warning.\n");
}

TEST(CheckReport, ShownTextEscapesAndCuts) {
  struct Case {
    std::string text;
    std::size_t limit;
    const char* shown;
  };
  // The s suffix keeps the bytes after the embedded zero. In the cut case the limit of 3 counts
  // text bytes only: quotes and dots come on top.
  const Case kCases[] = {
      {"ATZ", 40, R"("ATZ")"},
      {"a\r\n\tb", 40, R"("a\r\n\tb")"},
      {"say \"hi\" \\", 40, R"("say \"hi\" \\")"},
      {"\x1a\x00\xcd"s, 40, R"("\x1a\x00\xcd")"},
      {"abcdef", 3, R"("abc"...)"},
      {"", 40, R"("")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownText(c.text, c.limit), c.shown);
  }
  EXPECT_EQ(counted(1, "set"), "1 set");
  EXPECT_EQ(counted(0, "set"), "0 sets");
}

}  // namespace
}  // namespace nx
