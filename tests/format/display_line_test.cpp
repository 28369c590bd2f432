/*
 * Feeds strings byte by byte through TitleCase and checks that a letter at the start or after a
 * non-letter becomes a capital.
 */
#include "format/display_line.h"

#include <gtest/gtest.h>

#include <string>

namespace nx {
namespace {

using namespace std::string_literals;

TEST(TitleCase, CapitalisesWordStartsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case kTitles[] = {
      {"", ""},
      {"hello, world", "Hello, World"},
      {"don't", "Don'T"},
      {"3rd", "3Rd"},
      {"e-mail", "E-Mail"},
      {"mIxED caSE", "MIxED CaSE"},  // capitals inside a word stay
      {"\xe9t\xe9 \x80x", "\xe9T\xe9 \x80X"},
      {"a\x03" "b\x00" "c"s, "A\x03" "B\x00" "C"s},
      {"  \t.x", "  \t.X"},
  };
  for (const Case& t : kTitles) {
    SCOPED_TRACE(t.in);
    // New for each case, because the object remembers between calls whether the last byte was a
    // letter.
    TitleCase title(false);
    std::string out;
    for (char c : t.in) out += title(c);
    EXPECT_EQ(out, t.out);
  }
}

}  // namespace
}  // namespace nx
