// The reason a run ends with points at what to mend: the file and its fault, the port that
// never answered. Inputs that would end the run after the call end it before the modem gets
// a byte, with the display files of the last run left as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "e2e/scenario.h"

namespace e2e {
namespace {

// A pty whose far end never answers: a port with no modem behind it, or one switched off.
struct SilentPort {
  SilentPort() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~SilentPort() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string slave;
};

class EndReason : public Scenario {};

TEST_F(EndReason, ReasonsNameTheCauseAndNothingReachesTheModemForAMissingInput) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool silentPort;      // the port is a pty that never answers, not the simulator
    std::string reason;   // the line on stderr, after "nimborax: "; @PORT@ the silent pty
  };
  const Case cases[] = {
      {"NIMBORAX.CFG with LF line ends",
       [this] {
         std::string text = cfg.text();
         std::erase(text, '\r');
         dir.write("NIMBORAX.CFG", text);
       },
       false,
       "NIMBORAX.CFG has LF line ends, not CR LF: unix2dos NIMBORAX.CFG (package dos2unix) "
       "(nimborax --check tells more)"},
      {"NIMBORAX.CFG cut short",
       [this] { dir.write("NIMBORAX.CFG", "N\r\nATZ\r\nATZ\r\n"); }, false,
       "NIMBORAX.CFG ends before item 4 of 13 (nimborax --check tells more)"},
      {"the channel's record is empty",
       [this] { dir.write("CHANNELS.DAT", channelRecords(64, 9, kPort, 0)); },
       false, "channel 3 has no port in CHANNELS.DAT (record 3 is empty)"},
      {"a line on which nothing at all comes",
       [this] {
         cfg[7] = "1";  // the reply time-out: 1 s
         dir.write("NIMBORAX.CFG", cfg.text());
       },
       true,
       "nothing at all from @PORT@ (NIMBORAX_PORT_2) within 1 s: is it the modem, and is it "
       "on?"},
      {"no request list", [this] { std::filesystem::remove(dir.file("NIMBORAX.AIR")); },
       false, "cannot open NIMBORAX.AIR: No such file or directory (nimborax --check tells more)"},
      {"no header for a kind a set asks for",
       [this] { std::filesystem::remove(dir.file("HEADER.ZON")); }, false,
       "cannot open HEADER.ZON: No such file or directory: the header of the Zone reports that "
       "set 2 asks for (nimborax --check tells more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg = ConfigItems();
    dir.write("NIMBORAX.CFG", cfg.text());
    dir.write("CHANNELS.DAT", channelRecords(64, kChannel, kPort, 0));
    dir.write("HEADER.ZON", "\x03" "EZone Forecast\r\n");
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}, {"KDEN", "NNYN", {"", "", "ZONE\n", ""}}});
    const std::string lastRun = dir.read("LOCAL.1");
    SilentPort silent;
    EnvList env;
    std::string reason = c.reason;
    if (c.silentPort) {
      ASSERT_FALSE(silent.slave.empty());
      sim.reset();
      env = programEnv();
      env.push_back({"NIMBORAX_PORT_" + std::to_string(kPort), silent.slave});
      reason.replace(reason.find("@PORT@"), 6, silent.slave);
    } else {
      std::error_code ec;
      std::filesystem::remove(dir.file("transcript.bin"), ec);
      ASSERT_NO_FATAL_FAILURE(startSimulator());
      env = programEnv();
    }
    c.spoil();  // after the simulator, which writes the configuration it is given
    HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), env, kRunLimit);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "nimborax: " + reason + "\n");
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    EXPECT_EQ(dir.read("LOCAL.1"), lastRun) << "the display file of the last run stays";
    if (sim) {
      ASSERT_TRUE(sim->stop(10));
      EXPECT_EQ(dir.read("transcript.bin"), "") << "the modem got nothing";
      sim.reset();
    }
  }
}

}  // namespace
}  // namespace e2e
