#include "core/run_end_log.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

constexpr const char* kStamp = "2027-01-02T10:00:00+0000";

// Every kind of end as the run writes it and --status reads it back: the text is the run
// log's, and reading it gives the same line, the channel the run ran as included.
TEST(RunLogLine, WrittenAndReadBackAsOneLine) {
  struct Case {
    float number;
    EndKind kind;
    double seconds;
    int sets;
    const char* reason;
    const char* written;  // after the stamp
    long ranAs;           // the channel --status shows the line under, 0 for none
  };
  const Case kCases[] = {
      {12, EndKind::Completed, 83.4, 2, "", "channel 12: completed (byte 0), after 83.4 s, 2 sets "
       "fetched", 12},
      // a completed run's reason is never written
      {3, EndKind::Completed, 0, 1, "ignored", "channel 3: completed (byte 0), after 0.0 s, 1 set "
       "fetched", 3},
      {1.4f, EndKind::Busy, 3.1, 0, "the number is busy", "channel 1: busy (byte 1), after 3.1 s, "
       "0 sets fetched: the number is busy", 1},
      {64, EndKind::UserAbort, 5, 0, "ESC pressed", "channel 64: user abort (byte 2), after 5.0 s,"
       " 0 sets fetched: ESC pressed", 64},
      {7, EndKind::CarrierLost, 9, 3, "carrier lost while receiving ZONE.4", "channel 7: carrier "
       "lost (byte 3), after 9.0 s, 3 sets fetched: carrier lost while receiving ZONE.4", 7},
      // a reason that holds the line's own words is read whole
      {2, EndKind::TimeOut, 31.2, 0, "no \"OK\" (byte 0), after 1.0 s, 2 sets fetched: x",
       "channel 2: time-out (byte unchanged), after 31.2 s, 0 sets fetched: no \"OK\" (byte 0), "
       "after 1.0 s, 2 sets fetched: x", 2},
      {4, EndKind::LineClosed, 1, 0, "", "channel 4: line closed (byte unchanged), after 1.0 s, 0 "
       "sets fetched", 4},
      {5, EndKind::ModemError, 2, 0, "ERROR", "channel 5: modem error (byte unchanged), after 2.0 "
       "s, 0 sets fetched: ERROR", 5},
      {64.6f, EndKind::UserAbort, 1, 0, "", "channel 65: user abort (byte 2), after 1.0 s, 0 sets "
       "fetched", 0},  // beyond the channels
      {65.5f, EndKind::BadChannel, 0, 0, "channel 65.5 is outside 1 to 64", "channel 65.5: bad "
       "channel (byte unchanged), after 0.0 s, 0 sets fetched: channel 65.5 is outside 1 to 64", 0},
      {0.4f, EndKind::Fatal, 0, 0, "x", "channel 0.4: fatal error (byte unchanged), after 0.0 s, 0 "
       "sets fetched: x", 0},
      {9.223372e18f, EndKind::BadChannel, 0, 0, "", "channel 9.223372E+18: bad channel (byte "
       "unchanged), after 0.0 s, 0 sets fetched", 0},
      {0, EndKind::NoChannel, -2, 0, "no channel number given", "channel none: no channel (byte "
       "unchanged), after 0.0 s, 0 sets fetched: no channel number given", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    TestRun run;
    run.ctx.channelNumber = c.number;
    run.ctx.end = RunEnd{c.kind, c.reason};
    run.ctx.setsFetched = c.sets;
    RunLogLine line = RunLogLine::of(run.ctx, c.seconds);
    EXPECT_EQ(line.format(), c.written);
    line.time = kStamp;
    const std::string text = line.format();
    EXPECT_EQ(text, std::string(kStamp) + " " + c.written);

    const auto read = RunLogLine::parse(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->format(), text);
    EXPECT_EQ(read->ranAs(), c.ranAs);
    EXPECT_EQ(read->time, kStamp);
    EXPECT_EQ(read->kind, c.kind);
    EXPECT_EQ(read->setsFetched, c.sets);
    EXPECT_EQ(read->reason, c.kind == EndKind::Completed ? "" : c.reason);
    // The completed line on the terminal names the channel as the log does.
    if (c.kind == EndKind::Completed) {
      const std::string written = c.written;
      EXPECT_TRUE(completedLine(run.ctx, 1.0)
                      .starts_with(written.substr(0, written.find(':')) + " completed: "));
    }
  }
}

// Lines that no run writes are read as none, whatever words they share with a run's.
TEST(RunLogLine, ReadsNoLineThatNoRunWrites) {
  const char* kCases[] = {
      "",
      "not a run line",
      "channel 2: busy (byte 1), after 3.1 s, 0 sets fetched",  // no stamp
      "2027-01-02T10:00:00+0000  channel 2: busy (byte 1), after 3.1 s, 0 sets fetched",
      "2027 channel 2: busy (byte 0), after 3.1 s, 0 sets fetched",  // not busy's byte
      "2027 channel 2: busy (byte unchanged), after 3.1 s, 0 sets fetched",
      "2027 channel 2: time-out (byte 0), after 3.1 s, 0 sets fetched",
      "2027 channel 2: exploded (byte unchanged), after 3.1 s, 0 sets fetched",
      "2027 channel 2: completed (byte 7), after 3.1 s, 0 sets fetched",
      "2027 channel none: completed (byte 0), after 3.1 s, 0 sets fetched",
      "2027 channel 3: no channel (byte unchanged), after 0.0 s, 0 sets fetched",
      "2027 channel 2: completed (byte 0), after 3.1 s, 0 sets fetched: a reason",
      "2027 channel 2: busy (byte 1), after 3.1 s, 0 sets fetched: ",
      "2027 channel 2: busy (byte 1), after 3.1 s, 1 sets fetched",
      "2027 channel 2: busy (byte 1), after -3.1 s, 0 sets fetched",
      "2027 channel 2: busy (byte 1), after 3.1 s, -1 sets fetched",
      "2027 channel 2: busy (byte 1), after 3.1 s, 99999999999 sets fetched",
      "2027 channel 2: busy (byte 1), after 3.1 s, 0 sets fetched.",
      "2027 channel 2: busy (byte 1), after 3.1 s, 0 sets",
      "2027 channel 2: busy (byte 1)",
      "2027 channel 2",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RunLogLine::parse(text).has_value());
  }
}

// Under a service, the run-log line stands under the unit's own identifier, whose instance
// is the command tail the unit gives: nimborax@03 runs as channel 3 and logs as nimborax@03.
TEST(RunLogLine, StandsUnderTheServiceInstancesIdentifier) {
  struct Case {
    const char* tail;
    float number;
    EndKind kind;
    const char* ident;
  };
  const Case kCases[] = {
      {"3", 3, EndKind::Completed, "nimborax@3"},
      {"03", 3, EndKind::LineClosed, "nimborax@03"},   // the instance's leading zero kept
      {" 12 ", 12, EndKind::Refused, "nimborax@12"},   // blanks are no part of it
      {"1.4", 1.4f, EndKind::Completed, "nimborax@1"},  // no unit's name: the channel
      {"3 x", 3, EndKind::Completed, "nimborax@3"},
      {"0.4", 0.4f, EndKind::BadChannel, "nimborax"},   // a run of no channel
      {"", 0, EndKind::NoChannel, "nimborax"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    RunLogLine line;
    line.channel = ChannelNumber(c.number);
    line.kind = c.kind;
    EXPECT_EQ(journalIdentifier(c.tail, line), c.ident);
  }
}

}  // namespace
}  // namespace nx
