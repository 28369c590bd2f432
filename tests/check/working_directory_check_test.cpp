#include "check/working_directory_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

// Thirteen items, one per line, as a run means them.
constexpr const char* kConfig =
    "N\r\nATZ\r\nATE0\r\nATM0\r\nCHANNELS.DAT\r\n2400\r\n30\r\nATE0V1Q0\r\nunused\r\n7\r\n9\r\n"
    "host colours\r\n1\r\n";

// A channel the run refuses, or one that rounds to no record, is an error of the channel
// part, before its record is looked up.
TEST(WorkingDirectoryCheck, ChannelsARunRefuses) {
  struct Case {
    const char* channel;
    const char* finding;
  };
  const Case kCases[] = {
      {"65", "error: channel \"65\" is outside 1 to 64"},
      {"0", "error: channel \"0\" is outside 1 to 64"},
      {"abc", "error: channel \"abc\" is outside 1 to 64"},
      {"0.4", "error: channel 0.4 rounds to 0, outside 1 to 64"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.channel);
    TempDir dir;
    writeFile("NIMBORAX.CFG", kConfig);
    std::ostringstream out;
    EXPECT_EQ(checkWorkingDirectory(std::string(c.channel), out), 2);
    EXPECT_NE(out.str().find(c.finding), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("\n  record "), std::string::npos) << "no record is looked up";
  }
}

}  // namespace
}  // namespace nx
