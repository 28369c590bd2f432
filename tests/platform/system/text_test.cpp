#include "platform/system/text.h"

#include <gtest/gtest.h>

namespace nx {
namespace {

// Text from outside as the run prints it: printable ASCII stays, every other byte is \xNN,
// and what comes out is left as it is when escaped again.
TEST(EscapedText, ShowsEveryByteOutsidePrintableAsciiAsHex) {
  struct Case {
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"cu", "cu"},
      {"NO DIALTONE", "NO DIALTONE"},
      {"\x1b]0;OWNED\x07\x1b[2J", "\\x1b]0;OWNED\\x07\\x1b[2J"},
      {std::string("a\0b\r\n\t", 6), "a\\x00b\\x0d\\x0a\\x09"},
      {"\x7f\x80\x9b\xe9\xff", "\\x7f\\x80\\x9b\\xe9\\xff"},
      {"C:\\HOST\\CHANNELS.DAT ~", "C:\\HOST\\CHANNELS.DAT ~"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(escapedText(c.text), c.shown);
    EXPECT_EQ(escapedText(escapedText(c.text)), c.shown);
  }
}

}  // namespace
}  // namespace nx
