// The far end's end at every step of a call, on every kind of line: a pty whose other side
// closes (a modem without modem lines, a pty bridge), a raw TCP port whose server closes, an
// RFC 2217 terminal server that lowers carrier detect. And a stop signal in each phase: the
// reason below the screen and the run-log line.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/deadline.h"
#include "e2e/scenario.h"

namespace e2e {
namespace {

const std::string kLocal = "BOSTON\n.TODAY...SUNNY HIGH 45\n";
const std::string kZone = "ZONE 555\n.MONDAY...SHOWERS\n";
const std::string kBefore = "the report of an earlier call\r\n";

enum class Over { Pty, Tcp, Rfc2217 };

// How each report stands after the run.
enum class Reports {
  Untouched,  // as before the call: the run ended before any capture
  LocalCut,   // the Local report cut before its question: empty; the Zone report untouched
  Displayed,  // both captured and formatted
};

class FarEnd : public Scenario, public ::testing::WithParamInterface<Over> {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    plan({{"KBOS", "YNYN", {kLocal, "", kZone, ""}}});
    cfg[7] = "4";  // the reply time-out: only the waits that nothing can end reach it
    dir.write("NIMBORAX.CFG", cfg.text());
  }

  std::vector<std::string> listen() const {
    switch (GetParam()) {
      case Over::Pty: return {};
      case Over::Tcp: return {"--listen", "tcp:127.0.0.1:0"};
      case Over::Rfc2217: return {"--listen", "rfc2217:127.0.0.1:0"};
    }
    return {};
  }

  // The simulator's line, for every port a channel record can name.
  EnvList everyPort() const {
    EnvList env = programEnv();
    for (const char* p : {"1", "2", "3", "4", "1016", "760", "1000", "744"})
      env.push_back({std::string("NIMBORAX_PORT_") + p, sim->slavePath()});
    env.push_back({"NIMBORAX_LOG", dir.file("run.log")});
    env.push_back({"NIMBORAX_SYSLOG", "none"});
    return env;
  }
};

// The far end hangs up at each step from the dial to log-out's last answers. Before the call
// is online the run ends at once, naming the step, and stores nothing; online it is the
// carrier loss (outcome 3); in log-out the call is over and the run formats and completes.
// A terminal server's carrier detect that drops before the call is online is no end of the
// call (a modem raises it only with CONNECT): that wait runs to its time-out.
TEST_P(FarEnd, HangsUpAtEveryStep) {
  enum End { Gone, TimeOut, Lost, Completed };
  struct Row {
    const char* step;
    End onPty, onTcp, onRfc2217;
    const char* during;  // the step a reason before Online names
    Reports reports;
  };
  const Row rows[] = {
      {"dial", Gone, Gone, TimeOut, "dialling", Reports::Untouched},
      {"login", Gone, Gone, TimeOut, "logging in", Reports::Untouched},
      {"reports", Lost, Lost, Lost, "", Reports::Untouched},
      {"select:1", Lost, Lost, Lost, "", Reports::Untouched},
      {"fetch:1", Lost, Lost, Lost, "", Reports::LocalCut},
      // The weather menu after the last set is the one log-out's first question comes from.
      {"select:2", Completed, Completed, Completed, "", Reports::Displayed},
      {"logout", Completed, Completed, Completed, "", Reports::Displayed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    std::filesystem::remove(dir.file("run.log"));
    for (const char* name : {"LOCAL.1", "ZONE.1"}) dir.write(name, kBefore);
    std::vector<std::string> args = listen();
    args.insert(args.end(), {"--drop-carrier-at", row.step});
    ASSERT_NO_FATAL_FAILURE(startSimulator(args));
    const HeadlessResult r = runHeadless({NIMBORAX_BIN, "3"}, dir.path(), everyPort(), kRunLimit);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    const End end = GetParam() == Over::Pty ? row.onPty
                    : GetParam() == Over::Tcp ? row.onTcp
                                              : row.onRfc2217;
    const std::string address = sim->slavePath().substr(sim->slavePath().find("://") + 3);
    const std::string port = address.substr(address.rfind(':') + 1);
    switch (end) {
      case Gone:
        EXPECT_EQ(r.err, GetParam() == Over::Pty
                             ? "nimborax: the line hung up while " + std::string(row.during) + "\n"
                             : "nimborax: the server closed the connection (host 127.0.0.1 port " +
                                   port + ") while " + row.during + "\n");
        break;
      case TimeOut:
        EXPECT_TRUE(r.err.starts_with("nimborax: no \"")) << r.err;
        EXPECT_NE(r.err.find(" within 4 s"), std::string::npos) << r.err;
        break;
      case Lost:
        EXPECT_EQ(r.err, "nimborax: carrier lost while online\n");
        EXPECT_TRUE(r.out.ends_with("Carrier Lost!\n")) << r.out;
        break;
      case Completed:
        EXPECT_EQ(r.err, "");
        break;
    }
    if (end == Lost || end == Completed) {
      EXPECT_EQ(outcome(), end == Lost ? 3 : 0);
      EXPECT_TRUE(otherOutcomesUntouched());
    } else {
      EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore) << "an end before Online stores nothing";
    }
    const std::string logged = dir.read("run.log");
    EXPECT_NE(logged.find(" channel 3: "), std::string::npos) << logged;
    switch (row.reports) {
      case Reports::Untouched:
        EXPECT_EQ(dir.read("LOCAL.1"), kBefore);
        EXPECT_EQ(dir.read("ZONE.1"), kBefore);
        break;
      case Reports::LocalCut:
        EXPECT_EQ(dir.read("LOCAL.1"), "");
        EXPECT_EQ(dir.read("ZONE.1"), kBefore);
        break;
      case Reports::Displayed:
        EXPECT_EQ(dir.read("LOCAL.1").rfind(dir.read("HEADER.LOC"), 0), 0u);
        EXPECT_EQ(dir.read("ZONE.1").rfind(dir.read("HEADER.ZON"), 0), 0u);
        break;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '~') << "a work file is left: " << e.path();
    EXPECT_EQ(lockFiles(), std::vector<std::string>{});
    sim.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLine, FarEnd, ::testing::Values(Over::Pty, Over::Tcp, Over::Rfc2217),
                         [](const ::testing::TestParamInfo<Over>& info) {
                           return info.param == Over::Pty   ? "Pty"
                                  : info.param == Over::Tcp ? "Tcp"
                                                            : "Rfc2217";
                         });

class StopSignal : public Scenario {};

// SIGTERM in each phase: the run ends at once, the screen stays as it stood with one line
// below it that names the signal and the step, the run log says the same, nothing is stored
// and nothing is left behind.
TEST_F(StopSignal, EndsEachPhaseWithItsReasonAndRunLogLine) {
  struct Case {
    const char* silentAt;  // where the simulator stops answering, holding the run there
    int row;               // the step row that shows "***" meanwhile
    const char* during;
  };
  const Case cases[] = {
      {"dial", 7, "dialling"},
      {"login", 8, "logging in"},
      {"fetch:1", 10, "receiving LOCAL.1"},
      {"logout", 14, "logging out"},
  };
  plan({{"KBOS", "YNNN", {std::string(300, 'X') + "\n", "", "", ""}}});
  cfg[7] = "600";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.during);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    std::filesystem::remove(dir.file("run.log"));
    ASSERT_NO_FATAL_FAILURE(
        start({"--silent-at", c.silentAt},
              {{"NIMBORAX_LOG", dir.file("run.log")}, {"NIMBORAX_SYSLOG", "none"}}));
    ASSERT_TRUE(term->waitForRowText(c.row, 36, "***", kRunLimit)) << term->dump();
    term->pump(0.3);  // into the wait
    const auto sent = Clock::now();
    ASSERT_EQ(kill(term->pid(), SIGTERM), 0);
    ASSERT_TRUE(term->waitForExit(5)) << term->dump();
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(900)) << "ended by itself";
    EXPECT_EQ(term->exitStatus(), 0);
    const std::string why = std::string("stopped by SIGTERM while ") + c.during;
    expectEndReason(*term, 21, why);
    EXPECT_EQ(cell(c.row), "***");
    const std::string logged = dir.read("run.log");
    EXPECT_NE(logged.find(" channel 3: stopped (byte unchanged), after "), std::string::npos)
        << logged;
    EXPECT_TRUE(logged.ends_with(": " + why + "\n")) << logged;
    EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '~') << "a work file is left: " << e.path();
    ASSERT_NO_FATAL_FAILURE(expectLineLetGoAndEndCase());
  }
}

}  // namespace
}  // namespace e2e
