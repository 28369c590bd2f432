#include "check/outcome_status.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/run_end_log.h"
#include "fakes/test_run.h"

namespace nx {
namespace {

struct Shown {
  int status;
  std::string out, err;
};

Shown show(const std::string& log = "") {
  std::ostringstream out, err;
  const int status = showOutcomeStatus(out, err, log);
  return {status, out.str(), err.str()};
}

// Each byte a run stores, and one no run stores, with and without the run log.
TEST(OutcomeStatus, OneRowPerChannelWithItsMeaningAndLastLoggedRun) {
  TempDir dir;
  writeFile("NIMBORAX.DAT", std::string("\0\1\2\3\xff", 5));
  const std::string before = readFile("NIMBORAX.DAT");
  writeFile("run.log",
            "2026-12-23T16:00:00+0000 channel 2: completed (byte 0), after 80.0 s, 4 sets fetched\n"
            // the later line of channel 2 wins
            "2026-12-23T17:00:00+0000 channel 2: busy (byte 1), after 3.1 s, 0 sets fetched: "
            "the number is busy (\"BUSY\" from the modem)\n"
            "not a run line\n"
            "2026-12-23T17:01:00+0000 channel 99: busy (byte 1), after 1.0 s, 0 sets fetched\n"
            // a reason holding what a modem sent: printed escaped
            "2026-12-23T17:02:00+0000 channel 4: time-out (byte unchanged), after 32.0 s, 0 sets "
            "fetched: no \"OK\" \x1b[2J\\\n"
            "2026-12-23T17:03:00+0000 channel 5: completed (byte 0), after 9.0 s, 1 set fetched\n"
            // an older run's line names the tail as read: 2.6 ran as channel 3
            "2026-12-23T17:04:00+0000 channel 2.6: user abort (byte 2), after 5.0 s, 0 sets "
            "fetched: ESC pressed");

  struct Case {
    const char* log;
    const char* expected;
  };
  const Case kCases[] = {
      {"",
       "NIMBORAX.DAT holds the bytes of channels 1 to 5\n"
       "channel  byte  outcome\n"
       "      1     0  completed\n"
       "      2     1  busy\n"
       "      3     2  aborted by the user\n"
       "      4     3  carrier lost\n"
       "      5   255  unknown byte 255\n"},
      {"run.log",
       "NIMBORAX.DAT holds the bytes of channels 1 to 5\n"
       "channel  byte  outcome              last run in the log\n"
       "      1     0  completed            no run in the log\n"
       "      2     1  busy                 2026-12-23T17:00:00+0000  busy: the number is busy "
       "(\"BUSY\" from the modem)\n"
       "      3     2  aborted by the user  2026-12-23T17:04:00+0000  user abort: ESC pressed\n"
       "      4     3  carrier lost         2026-12-23T17:02:00+0000  time-out: no \"OK\" "
       "\\x1b[2J\\\n"
       "      5   255  unknown byte 255     2026-12-23T17:03:00+0000  completed\n"},
      {"missing.log",
       "The run log missing.log is missing: no run has ended since it was set\n"
       "NIMBORAX.DAT holds the bytes of channels 1 to 5\n"
       "channel  byte  outcome\n"
       "      1     0  completed\n"
       "      2     1  busy\n"
       "      3     2  aborted by the user\n"
       "      4     3  carrier lost\n"
       "      5   255  unknown byte 255\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.log);
    const Shown s = show(c.log);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, c.expected);
    EXPECT_EQ(s.err, "");
  }
  EXPECT_EQ(readFile("NIMBORAX.DAT"), before) << "never written";
}

// What the run log writes is read back as the channel the run ran as, whatever its tail.
TEST(OutcomeStatus, ReadsEveryRunLogLineAsTheChannelItRanAs) {
  struct Case {
    float number;
    EndKind kind;
    const char* written;  // how the line begins
    int channel;          // as --status reads it back, 0 for no channel's run
  };
  const Case kCases[] = {
      {12, EndKind::Completed, "channel 12: completed (byte 0)", 12},
      {1.4f, EndKind::Busy, "channel 1: busy (byte 1)", 1},  // started as nimborax 1.4
      {64.4f, EndKind::TimeOut, "channel 64: time-out (byte unchanged)", 64},
      {64.6f, EndKind::UserAbort, "channel 65: user abort (byte 2)", 0},  // beyond the rows
      {65.5f, EndKind::BadChannel, "channel 65.5: bad channel", 0},
      {0.4f, EndKind::Fatal, "channel 0.4: fatal error", 0},
      {0, EndKind::NoChannel, "channel none: no channel", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    TestRun run;
    run.ctx.channelNumber = c.number;
    run.ctx.end.kind = c.kind;
    const std::string line = runLogLine(run.ctx, 1.0);
    EXPECT_TRUE(line.starts_with(c.written)) << line;
    // The completed line on the terminal names the channel as the log does.
    if (c.channel > 0) {
      EXPECT_TRUE(completedLine(run.ctx, 1.0).starts_with(line.substr(0, line.find(':')) +
                                                          " completed: "));
    }
    LoggedRun read;
    const bool isRun = parseRunLogLine("2027-01-02T10:00:00+0000 " + line, read);
    EXPECT_EQ(isRun, c.channel > 0);
    EXPECT_EQ(isRun ? read.channel : 0, c.channel);
  }
}

TEST(OutcomeStatus, MissingEmptyLongAndUnreadableRecords) {
  TempDir dir;
  Shown s = show();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out,
            "NIMBORAX.DAT is missing here: no run in this directory has stored an outcome\n");
  EXPECT_FALSE(fileExists("NIMBORAX.DAT")) << "not created";

  writeFile("NIMBORAX.DAT", "");
  s = show();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out, "NIMBORAX.DAT is empty: no outcome stored\n");

  writeFile("NIMBORAX.DAT", std::string(64, '\0') + "xyz");
  s = show();
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.out.find("     64     0  completed\n"), std::string::npos) << s.out;
  EXPECT_TRUE(s.out.ends_with(
      "byte 65 beyond channel 64: 120 (unknown byte 120); only a run started as a number above "
      "64.5 and below 65 (such as 64.6), which reads record 65 of the channel records, stores "
      "it\n2 more bytes beyond byte 65, which no run writes\n"))
      << s.out;

  std::filesystem::remove("NIMBORAX.DAT");
  std::filesystem::create_directory("NIMBORAX.DAT");
  s = show();
  EXPECT_EQ(s.status, 2);
  EXPECT_TRUE(s.err.starts_with("nimborax: ")) << s.err;
  EXPECT_NE(s.err.find("NIMBORAX.DAT"), std::string::npos) << s.err;
}

}  // namespace
}  // namespace nx
