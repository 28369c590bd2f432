/*
 * Looks for a text in a stream that arrives in bursts, where the text may be split between them.
 * The helper feeds the bursts in order, calling find on a burst and then keep if nothing was
 * found, and turns the position within a burst into one within the stream.
 */
#include "core/suffix_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nx {
namespace {

// The stream in bursts, each kept whole until the text is found: where it is found, counted
// from the start of the stream, or npos.
std::size_t foundAt(SuffixWatch& watch, const std::vector<std::string>& bursts) {
  // Bytes in the bursts already kept. For "(", "Y", "/N)...", "?" it reaches 8, and the find in
  // the last burst adds 1, giving 9.
  std::size_t before = 0;
  for (const std::string& burst : bursts) {
    const std::size_t end = watch.find(burst);
    if (end != SuffixWatch::npos) return before + end;
    // Must follow the failed find: the kept bytes are what lets a later burst complete a text
    // begun here.
    watch.keep(burst);
    before += burst.size();
  }
  return SuffixWatch::npos;
}

TEST(SuffixWatch, FindsTheFirstByteAfterWhichTheStreamEndsWithTheText) {
  struct Case {
    const char* name;
    const char* text;
    bool anyCase;
    std::vector<std::string> bursts;
    std::size_t at;
  };
  const std::size_t none = SuffixWatch::npos;
  const Case cases[] = {
      {"in one burst", "(Y/N)...?", false, {"abc (Y/N)...? def"}, 13},
      {"exactly as written only", "(Y/N)...?", false, {"(y/n)...? (Y/N)...?"}, 19},
      {"split before its anchor", "(Y/N)...?", false, {"xx(Y/N", ")...?"}, 11},
      {"anchor in the last burst, the rest before", "(Y/N)...?", false,
       {"(", "Y", "/N)...", "?"}, 9},
      {"anchor not last: text ends one byte on", "view them? ", true, {"VIEW THEM?", " x"}, 11},
      {"anchor not last, the text cut off by the burst's end", "view them? ", true,
       {"view them?"}, none},
      {"any letter case", "view them? ", true, {"View Them? "}, 11},
      {"all letters: the anchor has two cases", "BUSY", true, {"line b", "Usy!"}, 9},
      {"all letters, exact", "OK", false, {"ok oK Ok OK"}, 11},
      {"the first of two", "?", false, {"a?b?"}, 2},
      {"a near miss costs nothing", "(Y/N)...?", false, {"(Y/N)..?", "(Y/N)...."}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case, so bytes kept from one stream cannot complete a text in the next.
    SuffixWatch watch(c.text, c.anyCase);
    EXPECT_EQ(foundAt(watch, c.bursts), c.at);
  }
}

}  // namespace
}  // namespace nx
