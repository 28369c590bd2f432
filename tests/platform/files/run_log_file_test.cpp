/*
 * Checks how environment variables decide where the run log goes, and how lines reach its file.
 * Two tests set variables, let runLogPlaceFromEnvironment fill a fresh RunLogPlace and compare its
 * fields; the last one builds its places by hand and passes them to appendRunLog. The environment
 * belongs to the whole process, so the tests that set variables unset them at their end.
 */
#include "platform/files/run_log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
  // Names match by exact case: "local7" is known, "LOCAL7" is not. A refused name still leaves a
  // usable place, with the user facility and the file filled in, while "none" is accepted and
  // gives -1.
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

// A service's stderr is the journal only where JOURNAL_STREAM names that very stream: a child
// that inherits the variable with its stderr sent elsewhere is no such service.
TEST(RunLogTest, StderrIsTheJournalWhereTheStreamNamesIt) {
  struct stat st {};
  ASSERT_EQ(::fstat(2, &st), 0);
  const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);
  struct Case {
    std::string stream;  // "-": unset
    bool journal;
  };
  // With device 5 and inode 20 on stderr, only "5:20" matches; "5:21", "6:20" and "5:20x" do not.
  const Case cases[] = {
      {dev + ":" + ino, true},
      {"-", false},
      {dev + ":" + std::to_string(st.st_ino + 1), false},  // another stream
      {std::to_string(st.st_dev + 1) + ":" + ino, false},
      {dev + ":" + ino + "x", false},  // not the two numbers alone
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    // The empty string is a case of its own, so "-" has to stand for unset.
    if (c.stream == "-") unsetenv("JOURNAL_STREAM"); else setenv("JOURNAL_STREAM", c.stream.c_str(), 1);
    EXPECT_EQ(stderrIsJournal(), c.journal);
    RunLogPlace place;
    ASSERT_TRUE(runLogPlaceFromEnvironment(place));
    EXPECT_EQ(place.journal, c.journal);
    EXPECT_EQ(place.ident, "nimborax");
  }
  unsetenv("JOURNAL_STREAM");
}

TEST(RunLogTest, LinesAreAppendedAndAFileThatCannotBeWrittenSaysWhy) {
  const std::string path = testing::TempDir() + "/nimborax_run_log_test.log";
  // Appending keeps old content, so a file left by an earlier run would break the exact comparison
  // below.
  std::filesystem::remove(path);
  const RunLogPlace place{-1, "none", path};
  // The third argument stays out of the file, and the newline comes from appendRunLog.
  ASSERT_TRUE(appendRunLog(place, "first line", "not in the file", RunLogLevel::Info));
  ASSERT_TRUE(appendRunLog(place, "second line", "", RunLogLevel::Error));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "first line\nsecond line\n");
  std::filesystem::remove(path);

  // A missing directory makes the open fail even for root, which a file without write permission
  // would not.
  const RunLogPlace nowhere{-1, "none", "/nonexistent-dir/runs.log"};
  const PlatformStatus failed = appendRunLog(nowhere, "line", "", RunLogLevel::Info);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message,
            "the run log: cannot open /nonexistent-dir/runs.log: No such file or directory");
}

}  // namespace
}  // namespace nx
