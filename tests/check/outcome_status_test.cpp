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

// The default empty log name asks for the table without its last-run column.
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

// The log is read from its end in pieces: lines that cross a piece's edge are read whole, a
// line longer than any run's is passed over and said, and a huge log with no line end at all
// costs no more than a piece.
TEST(OutcomeStatus, ReadsTheLogFromItsEndInPieces) {
  TempDir dir;
  writeFile("NIMBORAX.DAT", std::string(3, '\0'));
  const auto lineOf = [](int channel, int minute, std::size_t reasonSize) {
    return "2026-12-23T17:" + std::to_string(10 + minute) + ":00+0000 channel " +
           std::to_string(channel) + ": time-out (byte unchanged), after 1.0 s, 0 sets fetched: " +
           std::string(reasonSize, static_cast<char>('a' + minute % 26)) + "\n";
  };
  // Lines of 10-30 KB, so that many cross the edge of a 64 KiB piece; the last of each
  // channel decides. Then one line of 100 KB, which no run writes, for channel 1.
  std::string log;
  for (int minute = 0; minute < 30; ++minute)
    log += lineOf(minute % 3 + 1, minute, 10000 + 1000 * static_cast<std::size_t>(minute));
  const std::string overlong = lineOf(1, 45, 100000);
  writeFile("run.log", log + overlong);
  Shown s = show("run.log");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.err, "");
  EXPECT_TRUE(s.out.starts_with("The run log run.log holds 1 line longer than 64 KiB, which no "
                                "run writes: passed over\n"))
      << s.out.substr(0, 200);
  for (int channel = 1; channel <= 3; ++channel) {
    SCOPED_TRACE(channel);
    const int minute = 26 + channel;  // the last line of the channel
    const std::string shown = "2026-12-23T17:" + std::to_string(10 + minute) +
                              ":00+0000  time-out: " +
                              std::string(10000 + 1000 * static_cast<std::size_t>(minute),
                                          static_cast<char>('a' + minute % 26)) +
                              "\n";
    EXPECT_NE(s.out.find(shown), std::string::npos);
  }

  // No line end in 512 MiB of a hole: nothing to show, and nothing held.
  std::filesystem::resize_file("run.log", 0);
  std::filesystem::resize_file("run.log", 1LL << 29);
  s = show("run.log");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out,
            "The run log run.log holds 1 line longer than 64 KiB, which no run writes: passed over\n"
            "NIMBORAX.DAT holds the bytes of channels 1 to 3\n"
            "channel  byte  outcome              last run in the log\n"
            "      1     0  completed            no run in the log\n"
            "      2     0  completed            no run in the log\n"
            "      3     0  completed            no run in the log\n");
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
