#include "platform/serial/line_trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <vector>

#include "fakes/test_run.h"

namespace nx {
namespace {

TEST(LineTraceTest, RecordsArePrintableWithEveryOtherByteEscaped) {
  using D = LineTrace::Direction;
  struct Case {
    long long millis;
    D direction;
    std::string bytes;
    std::string line;
  };
  // 45296789 ms is 12 h, 34 min, 56 s and 789 ms. The explicit length 6 keeps the bytes after the
  // embedded NUL.
  const Case cases[] = {
      {0, D::Sent, "ATZ\r\n", R"(00:00:00.000 > "ATZ\r\n")"},
      {86399999, D::Received, "\r\nOK\r\n", R"(23:59:59.999 < "\r\nOK\r\n")"},
      {45296789, D::Received, "A \"B\" \\ C\t", R"(12:34:56.789 < "A \"B\" \\ C\t")"},
      {1000, D::Received, std::string("\x05\x00\x7f\xff~ ", 6), R"(00:00:01.000 < "\x05\x00\x7f\xff~ ")"},
      {1000, D::Sent, "", R"(00:00:01.000 > "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(traceLine(c.millis, c.direction, c.bytes), c.line);
  }
}

// The trace's lines without their times: "< text" for a record, "- text" for a note.
std::vector<std::string> untimed(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d [-<>].*)"))) << line;
    if (line.find(" - trace of nimborax process ") == std::string::npos) lines.push_back(line.substr(13));
  }
  return lines;
}

// Received text is written a line at a time, however the line brought it: a record ends at
// LF, at a CR that no LF follows, before a send, a note or a step, and at the end.
TEST(LineTraceTest, ReceivedTextIsRecordedALineAtATime) {
  using D = LineTrace::Direction;
  TempDir dir;
  {
    LineTrace trace;
    ASSERT_TRUE(trace.open("TRACE"));
    for (const char* piece : {"RE WEATHE", "R INFORMA", "TION\r", "\nENTER ", "CHOICE?"})
      trace.record(D::Received, piece, std::strlen(piece));
    trace.record(D::Sent, "1\r\n", 3);
    trace.record(D::Received, "A\rB\r\nC", 6);
    trace.step("10 receiving LOCAL.1");
    trace.record(D::Received, "LAST", 4);
    EXPECT_LE(trace.beforeWait(5), LineTrace::kQuietSeconds)
        << "a wait ends when gathered text is due";
  }
  EXPECT_EQ(untimed(readFile("TRACE")),
            (std::vector<std::string>{R"(< "RE WEATHER INFORMATION\r\n")", R"(< "ENTER CHOICE?")",
                                      R"(> "1\r\n")", R"(< "A\r")", R"(< "B\r\n")", R"(< "C")",
                                      "-- 10 receiving LOCAL.1", R"(< "LAST")"}));
}

// A flood of received text fills the trace to its ceiling and no further: the last line that
// fits is written whole, one note says the trace stopped, and sends, notes and text after it
// are not recorded.
TEST(LineTraceTest, PastItsCeilingTheTraceSaysOnceThatItStopped) {
  using D = LineTrace::Direction;
  TempDir dir;
  constexpr unsigned long long kCeiling = 2000;
  {
    LineTrace trace;
    ASSERT_TRUE(trace.open("TRACE", kCeiling));
    const std::string line(98, 'w');
    for (int i = 0; i < 1000; ++i) trace.record(D::Received, (line + "\r\n").data(), 100);
    trace.record(D::Sent, "N\r\n", 3);
    trace.note("closed");
  }
  const std::string written = readFile("TRACE");
  const std::vector<std::string> lines = untimed(written);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "- trace stopped: it reached its ceiling of 2000 bytes "
                          "(NIMBORAX_TRACE_MAX_BYTES); the call goes on");
  const std::size_t records = lines.size() - 1;
  EXPECT_GE(records, 10u);
  for (std::size_t i = 0; i < records; ++i)
    EXPECT_EQ(lines[i], "< \"" + std::string(98, 'w') + "\\r\\n\"");
  EXPECT_LE(written.size(), kCeiling + 200);
}

// A trace that is a FIFO whose reader has stopped never holds the run up: the lines that
// find no room are lost, and one note says how many once the reader takes again.
TEST(LineTraceTest, AReaderThatStopsCostsTraceLinesNeverTheRun) {
  TempDir dir;
  ASSERT_EQ(::mkfifo("TRACE", 0600), 0);
  const int reader = ::open("TRACE", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string text(99, 'x');
  constexpr int kLines = 4000;  // 400 KB: far more than the pipe and the trace hold
  std::string got;
  const auto readAll = [&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  };
  {
    LineTrace trace;
    ASSERT_TRUE(trace.open("TRACE"));
    for (int i = 0; i < kLines; ++i) trace.note(text);  // returns: nothing waits on the reader
    // The reader takes again: what waited follows, then the note of what was lost.
    for (int i = 0; i < 3; ++i) {
      readAll();
      trace.note(text);
    }
    readAll();
  }
  readAll();
  ::close(reader);
  long made = 0, lost = 0;
  for (const std::string& line : untimed(got)) {
    std::smatch m;
    if (line == "- " + text) ++made;
    else if (std::regex_match(line, m, std::regex(R"(- (\d+) trace lines lost: the trace's reader did not keep up)")))
      lost += std::stol(m[1]);
    else ADD_FAILURE() << line;
  }
  EXPECT_GT(lost, 0);
  EXPECT_EQ(made + lost, kLines + 3) << "every line is in the trace or counted as lost";
}

// A FIFO that no process reads is refused at once, never waited on.
TEST(LineTraceTest, AFifoWithoutAReaderIsRefused) {
  TempDir dir;
  ASSERT_EQ(::mkfifo("TRACE", 0600), 0);
  LineTrace trace;
  const PlatformStatus opened = trace.open("TRACE");
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.message, "the trace TRACE is a FIFO that no process reads");
}

}  // namespace
}  // namespace nx
