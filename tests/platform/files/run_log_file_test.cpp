#include "platform/files/run_log_file.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nx {
namespace {

TEST(RunLogTest, TheEnvironmentNamesTheFacilityAndTheFile) {
  struct Case {
    const char* syslog;  // nullptr: unset
    bool known;
    int facility;
    const char* name;
  };
  const Case cases[] = {
      {nullptr, true, LOG_USER, "user"},     {"none", true, -1, "none"},
      {"daemon", true, LOG_DAEMON, "daemon"}, {"local7", true, LOG_LOCAL7, "local7"},
      {"LOCAL7", false, LOG_USER, "user"},   {"kern", false, LOG_USER, "user"},
  };
  setenv("NIMBORAX_LOG", "runs.log", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syslog ? c.syslog : "unset");
    if (c.syslog) setenv("NIMBORAX_SYSLOG", c.syslog, 1); else unsetenv("NIMBORAX_SYSLOG");
    RunLogPlace place;
    const PlatformStatus status = runLogPlaceFromEnvironment(place);
    EXPECT_EQ(status.ok, c.known);
    EXPECT_EQ(place.facility, c.facility);
    EXPECT_EQ(place.facilityName, c.name);
    EXPECT_EQ(place.file, "runs.log");
    EXPECT_EQ(status.message.empty(), c.known) << status.message;
  }
  unsetenv("NIMBORAX_SYSLOG");
  unsetenv("NIMBORAX_LOG");
}

TEST(RunLogTest, LinesAreAppendedAndAFileThatCannotBeWrittenSaysWhy) {
  const std::string path = testing::TempDir() + "/nimborax_run_log_test.log";
  std::filesystem::remove(path);
  const RunLogPlace place{-1, "none", path};
  ASSERT_TRUE(appendRunLog(place, "first line", "not in the file", RunLogLevel::Info));
  ASSERT_TRUE(appendRunLog(place, "second line", "", RunLogLevel::Error));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "first line\nsecond line\n");
  std::filesystem::remove(path);

  const RunLogPlace nowhere{-1, "none", "/nonexistent-dir/runs.log"};
  const PlatformStatus failed = appendRunLog(nowhere, "line", "", RunLogLevel::Info);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message,
            "the run log: cannot open /nonexistent-dir/runs.log: No such file or directory");
}

}  // namespace
}  // namespace nx
