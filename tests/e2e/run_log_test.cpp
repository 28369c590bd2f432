// NIMBORAX_LOG: one line appended for every run end, saying when, which channel, how the run
// ended in words and as the outcome byte, why, how long it took and how many sets it fetched.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/scenario.h"

namespace e2e {
namespace {

class RunLog : public Scenario {
 protected:
  EnvList logEnv() { return {{"NIMBORAX_LOG", dir.file("run.log")}, {"NIMBORAX_SYSLOG", "none"}}; }
  // The time stamp and the duration vary; everything else is exact.
  void expectLog(const std::string& pattern) {
    const std::string log = dir.read("run.log");
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )" + pattern + "\n");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
  }
};

TEST_F(RunLog, ACompletedRunLogsItsOutcomeAndSets) {
  plan({{"BOS", "YNNN", {"CLEAR\n", "", "", ""}}, {"DEN", "NYNN", {"", "ROCKIES\n", "", ""}}});
  start({}, logEnv());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 0);
  expectLog(R"(channel 3: completed \(byte 0\), after \d+\.\d s, 2 sets fetched)");
}

TEST_F(RunLog, ABusyNumberLogsItsOutcomeAndReason) {
  plan({{"BOS", "YNNN", {"CLEAR\n", "", "", ""}}});
  start({"--dial", "busy"}, logEnv());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 1);
  expectLog(R"(channel 3: busy \(byte 1\), after \d+\.\d s, 0 sets fetched: the number is )"
            R"(busy \("BUSY" from the modem\))");
}

// The second set's report is cut off by the lost carrier: one set fetched.
TEST_F(RunLog, ALostCarrierLogsHowFarTheRunGot) {
  plan({{"BOS", "YNNN", {"CLEAR\n", "", "", ""}}, {"DEN", "NYNN", {"", "ROCKIES\n", "", ""}}});
  start({"--drop-carrier-at", "fetch:2"}, logEnv());
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_EQ(outcome(), 3);
  expectLog(R"(channel 3: carrier lost \(byte 3\), after \d+\.\d s, 1 set fetched: carrier )"
            R"(lost while online)");
}

}  // namespace
}  // namespace e2e
