/*
 * Runs formatReport on real files in a temporary directory and compares what it leaves there. A
 * test sets colours and case mode, writes a header and a captured report, and calls formatReport,
 * which puts the display file under the report's own name. Other tests stop the call early, by
 * ESC, the byte budget or a missing file, and check that the captured report survives. The last
 * one measures memory and size for one very long line.
 */
#include "format/report_formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/test_run.h"
#include "core/call_inputs.h"
#include "core/report_kind.h"
#include "core/shutdown.h"
#include "platform/files/work_file.h"

namespace nx {
namespace {

using namespace std::string_literals;

// Display-line prefixes with lineColour '7' and bulletColour '9'.
const std::string kLine = "\x03" "7";
// A dotted line starts in the bullet colour, shows byte 0xF9 in place of the dot and goes back to
// the line colour.
const std::string kDot = "\x03" "9" "\xf9" "\x03" "7";
// The literal is split because `e` is a hex digit: joined, it would be read as part of the \x
// escape.
const std::string kHeader = "\x03" "eLocal forecast\r\n";

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The defaults let most rows give only a report and its display. A row that changes the case mode
// or colours must state the header too, since the fields are filled in order.
struct Case {
  const char* what;
  std::string report;
  std::string expected;                 // the display file
  std::string header = kHeader;         // HEADER.LOC
  CaseMode caseMode = CaseMode::Title;
  char lineColour = '7';
  char bulletColour = '9';
};

// Two rows turn on exact positions. 65535 letters and an LF fill 65536 bytes, so the CR that must
// stay text is the first byte after them. In the `winds` row the trimming stops at the tab: the
// two blanks behind it go, while the tab and the blank before it stay.
const Case kCases[] = {
    // Lines longer than the pieces they are read in: the same display lines.
    {"a long line: blanks inside it kept across pieces, those at its end cut",
     repeated("ab ", 30000) + std::string(100000, ' ') + "x" + std::string(70000, ' ') +
         "\r\nnext\r\n",
     kHeader + kLine + repeated("Ab ", 30000) + std::string(100000, ' ') + "X\r\n" + kLine +
         "Next\r\n"},
    {"a long line of blanks only gives no display line", std::string(200000, ' ') + "\r\nsun\r\n",
     kHeader + kLine + "Sun\r\n"},
    {"a long dotted line", "." + std::string(70000, ' ') + "x\r\n",
     kHeader + kDot + std::string(70000, ' ') + "X\r\n"},
    {"a word across pieces keeps one capital", std::string(140000, 'a') + "\r\n",
     kHeader + kLine + "A" + std::string(139999, 'a') + "\r\n"},
    {"CR right after LF stays text across pieces", std::string(65535, 'q') + "\n\rz\r\n",
     kHeader + kLine + "Q" + std::string(65534, 'q') + "\n\rZ\r\n"},
    {"empty report: header only", "", kHeader},
    {"title case, trailing blanks cut, leading blanks and tabs kept",
     "  rain, heavy at times  \r\nwinds \t  \r\n",
     kHeader + kLine + "  Rain, Heavy At Times\r\n" + kLine + "Winds \t\r\n"},
    {"empty and blank lines give no display line", "\r\n     \r\nfog\r\n\r\n",
     kHeader + kLine + "Fog\r\n"},
    {"capitals from the service are made small inside words", "SNOW sHOWERS\r\n",
     kHeader + kLine + "Snow Showers\r\n"},
    {"dotted line: bullet, dot removed", ".gusts to 40 mph\r\n",
     kHeader + kDot + "Gusts To 40 Mph\r\n"},
    {"a lone dot is a bullet line with no text", ".\r\n.   \r\n",
     kHeader + kDot + "\r\n" + kDot + "\r\n"},
    {"blank before the dot: not dotted", " .x\r\n", kHeader + kLine + " .X\r\n"},
    {"only the first dot is removed", "..x\r\n", kHeader + kDot + ".X\r\n"},
    {"word breaks: apostrophe, digit, hyphen", "don't 3rd e-mail\r\n",
     kHeader + kLine + "Don'T 3Rd E-Mail\r\n"},
    {"bytes from 128 up are unchanged non-letters", "caf\x82x \xb0" "c \xe9t\xe9\r\n",
     kHeader + kLine + "Caf\x82X \xb0" "C \xe9T\xe9\r\n"},
    // Control bytes of the service's (not the tab or a line end) are blanks in the display.
    {"escape sequences and colour codes from the service become blanks",
     "\x1b]0;owned\x07 storm\x1b[5;31m warning\x03" "4 now\x01\x7f\r\n"
     ".\x1b[2Jx\x1f\r\n\x07\x1b\x08\r\n",
     kHeader + kLine + " ]0;Owned  Storm [5;31M Warning 4 Now\r\n" + kDot + " [2Jx\r\n"},
    {"control bytes in upper case", "a\x0b" "b\x0c\x0e\r\n", kHeader + kLine + "A B\r\n",
     kHeader, CaseMode::Upper},
    {"lone CR ends a line; LF is text inside one", "ab\rcd\nef\r\n",
     kHeader + kLine + "Ab\r\n" + kLine + "Cd\nEf\r\n"},
    {"last line without a line end", "clear", kHeader + kLine + "Clear\r\n"},
    {"byte 26 ends the report", "mild\r\nwarm\x1a" "cold\r\nhot\r\n",
     kHeader + kLine + "Mild\r\n" + kLine + "Warm\r\n"},
    {"header without final line end gets one", "sun\r\n",
     "Top\r\nBottom\r\n" + kLine + "Sun\r\n", "Top\r\nBottom"},
    {"empty header adds nothing", "sun\r\n", kLine + "Sun\r\n", ""},
    {"lower case: all small, upper-case colour characters too", "hail.\r\n.rain\r\n",
     kHeader + "\x03" "ehail.\r\n" + "\x03" "b\xf9\x03" "erain\r\n", kHeader, CaseMode::Lower,
     'E', 'B'},
    {"upper case: all capitals, small colour characters too, header untouched",
     "hail\r\n.rain\r\n",
     kHeader + "\x03" "EHAIL\r\n" + "\x03" "B\xf9\x03" "ERAIN\r\n", kHeader, CaseMode::Upper,
     'e', 'b'},
    {"title case leaves capital colours of a dotted line", ".rain\r\n",
     kHeader + "\x03" "B\xf9\x03" "ERain\r\n", kHeader, CaseMode::Title, 'E', 'B'},
    {"title case leaves small colours", "rain\r\n", kHeader + "\x03" "eRain\r\n",
     kHeader, CaseMode::Title, 'e', 'B'},
};

TEST(FormatReport, DisplayFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.ctx.settings.caseMode = c.caseMode;
    run.ctx.settings.lineColour = c.lineColour;
    run.ctx.settings.bulletColour = c.bulletColour;
    writeFile("HEADER.LOC", c.header);
    writeFile("LOCAL.3", c.report);
    // A stale work file left by a dead process that had this one's number.
    writeFile(workFileName("LOCAL.3"), std::string(5000, 'x'));

    formatReport(run.ctx, "LOCAL.3", ReportKind::Local);

    EXPECT_EQ(readFile("LOCAL.3"), c.expected);
    EXPECT_FALSE(fileExists(workFileName("LOCAL.3")));
    // The header is only read: even where the display gains a missing final line end, the header
    // file does not.
    EXPECT_EQ(readFile("HEADER.LOC"), c.header);
  }
}

TEST(FormatReport, EachKindTakesItsOwnHeader) {
  TestRun run;
  run.ctx.settings.lineColour = '7';
  // Each header file holds its own name, so the first line of a display shows which header was
  // taken.
  for (const ReportKindInfo& k : kReportKinds) writeFile(std::string(k.headerFile), std::string(k.headerFile));
  for (const ReportKindInfo& k : kReportKinds) {
    SCOPED_TRACE(std::string(k.headerFile));
    std::string report = std::string(k.fileStem) + "12";
    writeFile(report, "x\r\n");
    formatReport(run.ctx, report, k.kind);
    EXPECT_EQ(readFile(report), std::string(k.headerFile) + "\r\n" + kLine + "X\r\n");
  }
}

TEST(FormatReport, MarksCellAndPollsOncePerLine) {
  TestRun run;
  writeFile("HEADER.ZON", "one\r\ntwo\r\nthree\r\n");
  writeFile("ZONE.1", "a\r\n\r\nb\r\n");
  // The marks go where the cursor stands, so it is placed before the call.
  run.screen.moveTo(17, 36);
  formatReport(run.ctx, "ZONE.1", ReportKind::Zone);
  EXPECT_EQ(run.screen.text(17, 36, 3), "***");
  // The empty second report line gives no display line but still costs one look at the keyboard.
  EXPECT_EQ(run.keys.calls, 6);  // three header lines, three report lines
}

TEST(FormatReport, EscLeavesReportUntouched) {
  struct Press {
    const char* what;
    // One entry for each look at the keyboard, in order; an empty string is a look that finds no
    // key.
    std::vector<std::string> keys;
    // The position of the ESC in `keys`: no look may follow it.
    int calls;
  };
  // The header's two lines are looked at first, then the report's.
  const Press kPresses[] = {
      {"ESC on the second header line", {"", "\x1b"}, 2},
      {"ESC on the second report line; another key is ignored", {"", "", "q", "\x1b"}, 4},
  };
  for (const Press& p : kPresses) {
    SCOPED_TRACE(p.what);
    TestRun run;
    run.ctx.channelNumber = 5;
    const std::string captured = "first line\r\nsecond line\r\nthird line\r\n";
    // The second header line is far longer than the first but must still cost one look. Otherwise
    // the fourth look, where the second case has its ESC, would not fall on the second report
    // line.
    writeFile("HEADER.REG", "head\r\n" + std::string(200000, 'h') + "\r\n");
    writeFile("REGION.2", captured);
    run.keys.keys.assign(p.keys.begin(), p.keys.end());

    EXPECT_THROW(formatReport(run.ctx, "REGION.2", ReportKind::Regional), RunEnded);

    EXPECT_EQ(readFile("REGION.2"), captured);
    EXPECT_EQ(run.keys.calls, p.calls);
    EXPECT_EQ(run.screen.text(1, 1, 13), "User aborted!");
    const std::string outcomes = readFile("NIMBORAX.DAT");
    // The file did not exist before, and the byte of channel 5 is at offset 4, so the file comes
    // out five bytes long.
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_EQ(outcomes[4], '\x02');
  }
}

// A display file counts into the call's budget in bytes, header and lines alike: one that
// passes it ends the run with the captured form kept and no work file left; one that fits
// leaves its size counted.
TEST(FormatReport, ADisplayFilePastTheCallsBudgetEndsTheRunAndKeepsTheReport) {
  const std::string captured = std::string(200000, 'r') + "\r\nsun\r\n";
  const std::string header = "head\r\n";
  const unsigned long long display = header.size() + 2 + 200000 + 2 + 2 + 3 + 2;
  // An exact fit, one byte too few, and 17 bytes, which hold the header but not the long first
  // line. The run so ends once near the end of the display and once near its start.
  for (const unsigned long long left : {display, display - 1, display - 200000}) {
    SCOPED_TRACE(left);
    TestRun run;
    run.ctx.callBudget.maxBytes = 5000000;
    // Counts all but `left` bytes as already written by the call.
    run.ctx.callBytes = 5000000 - left;
    run.ctx.settings.lineColour = '7';
    writeFile("HEADER.LOC", header);
    writeFile("LOCAL.1", captured);
    if (left == display) {
      formatReport(run.ctx, "LOCAL.1", ReportKind::Local);
      EXPECT_EQ(readFile("LOCAL.1").size(), display);
      // Reaching the limit exactly is allowed; only going past it ends the run.
      EXPECT_EQ(run.ctx.callBytes, 5000000u);
      continue;
    }
    EXPECT_THROW(formatReport(run.ctx, "LOCAL.1", ReportKind::Local), RunEnded);
    EXPECT_EQ(run.ctx.end.reason, "the call passed its budget of 5000000 bytes written, "
                                  "reports and display files together (NIMBORAX_CALL_MAX_BYTES)");
    EXPECT_EQ(readFile("LOCAL.1"), captured);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              2);  // the header and the report alone
  }
}

TEST(FormatReport, MissingFilesAreFatalAndKeepTheReport) {
  struct Fault {
    const char* what;
    bool header;
    bool report;
  };
  const Fault kFaults[] = {
      {"missing header", false, true},
      {"missing report", true, false},
  };
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    TestRun run;
    if (f.header) writeFile("HEADER.LOC", "head\r\n");
    if (f.report) writeFile("LOCAL.1", "rain\r\n");
    EXPECT_THROW(formatReport(run.ctx, "LOCAL.1", ReportKind::Local), FatalError);
    // readFile gives an empty string for a file that is not there, so the next check is needed to
    // tell a missing report from an empty one.
    EXPECT_EQ(readFile("LOCAL.1"), f.report ? "rain\r\n" : "");
    EXPECT_EQ(fileExists("LOCAL.1"), f.report);
  }
}

TEST(FormatReport, MissingHeaderEndsTheRunWithTheFatalMessage) {
  TestRun run;
  writeFile("LOCAL.1", "rain\r\n");
  run.screen.moveTo(15, 36);
  // What the run driver does with a failure that no step handles.
  auto step = [&] {
    try {
      formatReport(run.ctx, "LOCAL.1", ReportKind::Local);
    } catch (const FatalError& e) {
      // Expected to leave by throwing RunEnded, which is what the test sees instead of the
      // FatalError.
      onFatalError(run.ctx, e.what());
    }
  };
  EXPECT_THROW(step(), RunEnded);
  // The marks are on the screen although the header could not be read, so they are drawn before
  // the failure. The message then starts on the row below them.
  EXPECT_EQ(run.screen.text(15, 36, 3), "***");
  EXPECT_EQ(run.screen.text(16, 1, 26), "A Fatal error has occured!");
  EXPECT_EQ(run.screen.at(16, 1).fg, 4);
  EXPECT_EQ(readFile("LOCAL.1"), "rain\r\n");
  EXPECT_FALSE(fileExists("NIMBORAX.DAT"));
}

// The process's resident memory in kB: its peak since the last reset, or the present.
long residentKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// A file of one line of `bytes` letters and a CR LF, written in slices.
void writeLongLine(const std::string& name, std::size_t bytes) {
  std::ofstream out(name, std::ios::binary);
  const std::string slice(1 << 20, 'w');
  // Takes off just what was written, so `left` ends at 0 and cannot wrap around. For 100 MiB that
  // is 100 full slices, and the whole line is never held in memory here.
  for (std::size_t left = bytes; left > 0; left -= std::min(left, slice.size()))
    out.write(slice.data(), static_cast<std::streamsize>(std::min(left, slice.size())));
  out << "\r\n";
}

// A report line of 100 MB costs a piece of memory, not the line. A header is bounded by its
// size (1 MiB) instead; one of a single line that long comes out whole, its pieces joined.
TEST(FormatReport, LongLinesCostAPieceOfMemory) {
  for (const bool inHeader : {true, false}) {
    SCOPED_TRACE(inHeader ? "header line" : "report line");
    // The 2 leaves room for the CR LF, so the header file is exactly kLongestHeader bytes, the
    // largest size expected to pass.
    const std::size_t kBytes = inHeader ? static_cast<std::size_t>(kLongestHeader) - 2 : 100u << 20;
    TestRun run;
    run.ctx.settings.lineColour = '7';
    if (inHeader) {
      writeLongLine("HEADER.LOC", kBytes);
      writeFile("LOCAL.1", "x\r\n");
    } else {
      // An empty header adds nothing, so the display's size depends on the long line alone.
      writeFile("HEADER.LOC", "");
      writeLongLine("LOCAL.1", kBytes);
    }
    {
      // The braces close the stream, so the reset has reached the kernel before the memory is
      // read.
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";  // the peak is reset to the present
    }
    const long before = residentKb("VmRSS:");
    formatReport(run.ctx, "LOCAL.1", ReportKind::Local);
    const long peak = residentKb("VmHWM:");
    // residentKb gives -1 when the field cannot be read; without this check the comparison below
    // would rest on that value.
    ASSERT_GT(before, 0);
    if (!inHeader) {
      // 16384 kB, about a sixth of the 100 MiB line: holding the whole line even once would go
      // past it.
      EXPECT_LT(peak - before, 16 * 1024) << "kB more at the peak than before the call";
    }

    // Opened at the end, so that tellg gives the size; only four bytes at each end are then read,
    // not the whole display.
    std::ifstream display("LOCAL.1", std::ios::binary | std::ios::ate);
    const std::size_t size = static_cast<std::size_t>(display.tellg());
    // With the long header: its CR LF (2), the colour code (2) and "X\r\n" (3). With the long
    // report: the colour code (2) and the CR LF (2).
    EXPECT_EQ(size, kBytes + (inHeader ? 2 + kLine.size() + 3 : kLine.size() + 2));
    std::string head(4, '\0'), tail(4, '\0');
    display.seekg(0);
    display.read(head.data(), 4);
    display.seekg(static_cast<std::streamoff>(size - 4));
    display.read(tail.data(), 4);
    // The header's letters stay small because title case applies to report lines only. In the
    // report, just the first of the letters becomes a capital, however many pieces the line was
    // read in.
    EXPECT_EQ(head, inHeader ? "wwww" : kLine + "Ww");
    // After the long header, the last four bytes are the line colour's `7` and the one-letter
    // report line.
    EXPECT_EQ(tail, inHeader ? "7X\r\n" : "ww\r\n");
  }
}

}  // namespace
}  // namespace nx
