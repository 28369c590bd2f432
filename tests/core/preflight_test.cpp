#include "core/preflight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/line_trace.h"
#include "fakes/test_run.h"

namespace nx {
namespace {

// The environment's variables the reading takes, all removed for the life of the object but
// those given, and put back as they were after.
struct Environment {
  static constexpr const char* kNames[] = {
      "NIMBORAX_PHONE",          "NIMBORAX_REPORT_MAX_BYTES", "NIMBORAX_REPORT_MAX_SECONDS",
      "NIMBORAX_CALL_MAX_BYTES", "NIMBORAX_CALL_MAX_SECONDS", "NIMBORAX_TRACE_MAX_BYTES",
      "NIMBORAX_TRACE",          "NIMBORAX_LOG",              "NIMBORAX_SYSLOG",
      "NIMBORAX_LOCK_DIR"};
  std::vector<std::pair<std::string, std::optional<std::string>>> before;

  explicit Environment(const std::vector<std::pair<std::string, std::string>>& set) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      before.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("NIMBORAX_LOCK_DIR", "none", 1);
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
  }
  ~Environment() {
    for (const auto& [name, value] : before)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }
};

// A run is refused by the first fault in the order the run meets them (the trace's ceiling,
// wanted as the platform opens, first), naming the variable, and takes every value it reads.
TEST(EnvironmentSetUp, RefusesByTheFirstFaultAndTakesTheValues) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    std::string refusedFor;  // "" for a run that goes ahead
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"NIMBORAX_PHONE", "5550199"}}, "NIMBORAX_PHONE"},
      {{{"NIMBORAX_PHONE", "5550199"}, {"NIMBORAX_TRACE_MAX_BYTES", "0"}},
       "NIMBORAX_TRACE_MAX_BYTES"},
      {{{"NIMBORAX_REPORT_MAX_SECONDS", "86400"}, {"NIMBORAX_CALL_MAX_BYTES", "x"}},
       "NIMBORAX_REPORT_MAX_SECONDS"},
      {{{"NIMBORAX_CALL_MAX_BYTES", "x"}}, "NIMBORAX_CALL_MAX_BYTES"},
  };
  for (const Case& c : cases) {
    const Environment env(c.set);
    const EnvironmentSetUp read = readEnvironmentSetUp(true);
    const SetUpFinding* refused = read.refusal();
    if (c.refusedFor.empty()) {
      EXPECT_EQ(refused, nullptr) << refused->reason;
      EXPECT_EQ(read.phone, kDefaultPhoneNumber);
    } else {
      ASSERT_NE(refused, nullptr) << c.refusedFor;
      EXPECT_EQ(refused->variable, c.refusedFor) << refused->reason;
      EXPECT_NE(refused->reason.find(c.refusedFor), std::string::npos)
          << "the reason names its variable: " << refused->reason;
    }
  }
  const Environment env({{"NIMBORAX_PHONE", "18005550123"},
                         {"NIMBORAX_CALL_MAX_SECONDS", "600"},
                         {"NIMBORAX_REPORT_MAX_BYTES", "4096"},
                         {"NIMBORAX_TRACE_MAX_BYTES", "1000"}});
  const EnvironmentSetUp read = readEnvironmentSetUp(true);
  EXPECT_EQ(read.refusal(), nullptr);
  EXPECT_EQ(read.phone, "18005550123");
  EXPECT_EQ(read.callBudget.maxSeconds, 600);
  EXPECT_EQ(read.reportCeiling.maxBytes, 4096u);
  EXPECT_EQ(read.traceMaxBytes, 1000u);
}

TEST(EnvironmentSetUp, TraceOwnerRuleIsTheOneTheTraceOpensBy) {
  const long me = static_cast<long>(::geteuid());
  EXPECT_EQ(traceOwnerRefusal(me, 0600, me), "");
  EXPECT_EQ(traceOwnerRefusal(me, 0640, me), "is readable by group or others (mode 0640)");
  EXPECT_EQ(traceOwnerRefusal(me, 0604, me), "is readable by group or others (mode 0604)");
  EXPECT_EQ(traceOwnerRefusal(me + 1, 0600, me), "belongs to user " + std::to_string(me + 1));

  // A trace the run's open refuses is warned of by the reading in the open's own words, and
  // one the open takes is not.
  TempDir dir;
  const std::string path = (dir.path / "TRACE").string();
  writeFile(path, "");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const Environment env({{"NIMBORAX_TRACE", path}});
  LineTrace trace;
  const PlatformStatus opened = trace.open(path);
  ASSERT_FALSE(opened);
  const std::string refusal = opened.message.substr(0, opened.message.rfind(": refused"));
  const EnvironmentSetUp refused = readEnvironmentSetUp(true);
  const SetUpFinding* warned = refused.of(EnvironmentSetUp::Item::Trace);
  ASSERT_NE(warned, nullptr);
  EXPECT_EQ(warned->grade, SetUpFinding::Grade::Warning);
  EXPECT_EQ(warned->reason.rfind(refusal + ": ", 0), 0u) << warned->reason;

  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(readEnvironmentSetUp(true).of(EnvironmentSetUp::Item::Trace), nullptr);
}

}  // namespace
}  // namespace nx
