/*
 * Checks the text of one trace record: time of day, direction mark and quoted bytes.
 */
#include "platform/serial/line_trace.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nx
