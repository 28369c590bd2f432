// Without a terminal (stdout a pipe, as under a host that logs its channels) every end of a
// call is told in the plain lines, ending with the message the screen would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "e2e/scenario.h"

namespace e2e {
namespace {

class HeadlessEnd : public Scenario {};

TEST_F(HeadlessEnd, LastLinesTellHowTheCallEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool removeRequestList;
    const char* lastLines;  // what stdout ends with
    int outcome;            // -1: the byte keeps its value
    const char* reason;     // the one line on stderr, "" for none
  };
  const Case cases[] = {
      {"busy number", {"--dial", "busy"}, false,
       "Dialing 1-800-555-0199... ***\nBusy\n", 1,
       "nimborax: the number is busy (\"BUSY\" from the modem)\n"},
      {"modem error", {"--dial", "nocarrier"}, false,
       "Dialing 1-800-555-0199... ***\nError!\n", -1,
       "nimborax: the call did not connect (\"NO CARRIER\" from the modem)\n"},
      {"carrier lost in a capture", {"--drop-carrier-at", "fetch:1"}, false,
       "Receiving Local Report... ***\nCarrier is NOT present!\nCarrier Lost!\n", 3,
       "nimborax: carrier lost while online\n"},
      // Found before the line is opened: nothing but the fatal message.
      {"missing request list", {}, true, "A Fatal error has occured!\n", -1,
       "nimborax: cannot open NIMBORAX.AIR"},
      {"completed", {}, false,
       "Formatting Weather Report set: 1\nFormatting Local Report... ***\n"
       "Formatting Local Report... OK!\nFormatting Regional Report... N/A\n"
       "Formatting Zone Report... N/A\nFormatting Recreational Report... N/A\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    if (c.removeRequestList) std::filesystem::remove(dir.file("NIMBORAX.AIR"));
    std::vector<std::string> args = {"--speed", "0", "--dial-delay", "0", "--reports",
                                     dir.file("reports"), "--max-seconds", "120"};
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    sim = std::make_unique<SimProcess>(args, dir.path(), dir.file("sim.log"));
    ASSERT_FALSE(sim->slavePath().empty()) << sim->log();
    HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), programEnv(), kRunLimit);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    if (!c.removeRequestList) {
      EXPECT_TRUE(r.out.starts_with("Reading NIMBORAX.CFG... ***\n")) << r.out;
    }
    // A completed run ends with the line that says so, after the plain lines.
    static const std::regex kCompleted(
        R"(([^]*\n)nimborax: channel 3 completed: 1 set, 1 report fetched, \d+\.\d s\n)");
    std::smatch completed;
    const bool said = std::regex_match(r.out, completed, kCompleted);
    EXPECT_EQ(said, c.outcome == 0) << r.out;
    EXPECT_TRUE((said ? completed[1].str() : r.out).ends_with(c.lastLines)) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no terminal escapes on a pipe";
    if (c.reason[0] == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      // One line; a file's reason may go on with the system's own words.
      EXPECT_TRUE(r.err.starts_with(c.reason)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    if (c.outcome < 0) {
      EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    } else {
      EXPECT_EQ(outcome(), c.outcome);
    }
    sim.reset();
  }
}

}  // namespace
}  // namespace e2e
