// `nimborax --exit-status CHANNEL`, a scheduler's run: the exit status tells each kind of end,
// where a host's run exits with 0 whatever happened.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/scenario.h"

namespace e2e {
namespace {

class ExitStatus : public Scenario {};

TEST_F(ExitStatus, EachEndHasItsOwnStatus) {
  // One run of the program: what the simulator is told to do, what the program is given, and the
  // status that must come back.
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> args;  // after the program's path
    // Seconds, as text. Only the silent log-in row uses "1", so that the wait it tests ends
    // quickly.
    const char* replyTimeout;       // configuration item 7
    bool removeRequestList;
    int status;
  };
  const std::vector<std::string> scheduler = {"--exit-status", "3"};
  // The statuses 10 and 12 go with the outcome bytes 1 (busy) and 3 (carrier lost); 13 covers ends
  // that have no such byte, and 14 the fatal errors. The last two rows repeat the busy and
  // missing-list cases without the option, so the same ends must give 0.
  const Case cases[] = {
      {"completed", {}, scheduler, "10", false, 0},
      {"busy number", {"--dial", "busy"}, scheduler, "10", false, 10},
      {"carrier lost in a capture", {"--drop-carrier-at", "fetch:1"}, scheduler, "10", false, 12},
      {"time-out: the service silent at log-in", {"--silent-at", "login"}, scheduler, "1", false,
       13},
      {"no outcome: NO CARRIER to the dial", {"--dial", "nocarrier"}, scheduler, "10", false, 13},
      {"fatal error: no request list", {}, scheduler, "10", true, 14},
      {"fatal error: a channel outside 1 to 64", {}, {"--exit-status", "65"}, "10", false, 14},
      // The host's run, without the option: 0 however it ended.
      {"busy number for the host", {"--dial", "busy"}, {"3"}, "10", false, 0},
      {"fatal error for the host", {}, {"3"}, "10", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every pass because cfg outlives the case: the "1" of the time-out row would otherwise
    // carry over into the next.
    cfg[7] = c.replyTimeout;
    plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
    // Has to follow plan(), which writes the request list again for each case.
    if (c.removeRequestList) std::filesystem::remove(dir.file("NIMBORAX.AIR"));
    ASSERT_NO_FATAL_FAILURE(startSimulator(c.simArgs));
    std::vector<std::string> argv = {NIMBORAX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const HeadlessResult r = runHeadless(argv, dir.path(), programEnv(), kRunLimit);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    sim.reset();
  }
}

TEST_F(ExitStatus, EscOnTheConsoleIsTheUsersAbort) {
  plan({{"KBOS", "YNNN", {std::string(400, 'X') + "\n", "", "", ""}}});
  programArgs = {"--exit-status", "3"};
  // Silence in the first capture holds the run there, so the key arrives while the call is online.
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "fetch:1"}));
  ASSERT_TRUE(term->waitForRowText(10, 36, "***", kRunLimit)) << term->dump();
  term->sendKeys("\x1b");
  ASSERT_TRUE(term->waitForExit(kRunLimit)) << term->dump();
  EXPECT_EQ(term->exitStatus(), 11) << term->dump();
  // The stored byte and the exit status are separate numbers: 2 in the file, 11 to the scheduler.
  EXPECT_EQ(outcome(), 2);
}

// A stop signal is the service manager's own: the run exits with 0, its reason said.
TEST_F(ExitStatus, AStopSignalIsZero) {
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  // Long enough that the silent log-in cannot end by time-out, which would give 13, before the
  // signal is sent.
  cfg[7] = "600";
  programArgs = {"--exit-status", "3"};
  ASSERT_NO_FATAL_FAILURE(start({"--silent-at", "login"}));
  // Row 8 is the log-in step; waiting for it fixes the step that the reason below must name.
  ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
  ASSERT_EQ(kill(term->pid(), SIGTERM), 0);
  ASSERT_TRUE(term->waitForExit(kRunLimit)) << term->dump();
  EXPECT_EQ(term->exitStatus(), 0) << term->dump();
  expectEndReason(*term, 21, "stopped by SIGTERM while logging in");
  // Status 0 here does not mean a completed call: the stored outcome keeps its earlier value.
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

TEST_F(ExitStatus, TakesOnlyAChannelAfterIt) {
  // Each word is an option in its own right, so it must be refused as a channel and not acted on;
  // no simulator is needed.
  for (const char* next : {"--check", "--status", "-h"}) {
    SCOPED_TRACE(next);
    const HeadlessResult r =
        runHeadless({NIMBORAX_BIN, "--exit-status", next}, dir.path(), programEnv(), 10);
    ASSERT_TRUE(r.exited);
    // A wrong command line gets 2, apart from the 10 to 14 that tell how a run ended.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "nimborax: --exit-status takes the channel to run: nimborax --exit-status "
                     "CHANNEL\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace e2e
