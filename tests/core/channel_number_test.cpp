#include "core/channel_number.h"

#include <gtest/gtest.h>

#include <climits>

namespace nx {
namespace {

// The channel number as the run, the outcome record, the run log and --check all take it.
TEST(ChannelNumber, ReadRangeRoundingAndPrinting) {
  struct Case {
    const char* tail;
    bool inRange;
    long whole;
    long channel;       // the channel the run runs as
    const char* named;  // as the run log names it
    const char* shown;
  };
  const Case kCases[] = {
      {"12", true, 12, 12, "12", "12"},
      {"1 2", true, 12, 12, "12", "12"},       // the number scan passes over blanks
      {"&H0C", true, 12, 12, "12", "12"},      // hex, as the number scan reads it
      {"1\r2", true, 1, 1, "1", "1"},          // the tail ends at a CR
      {"64", true, 64, 64, "64", "64"},
      {"1.4", true, 1, 1, "1", "1.4"},         // runs as channel 1
      {"64.4", true, 64, 64, "64", "64.4"},
      {"2.5", true, 2, 2, "2", "2.5"},         // halves to even
      {"3.5", true, 4, 4, "4", "3.5"},
      {"0.5", true, 0, 0, "0.5", "0.5"},       // taken, but selects no record or byte
      {"0.7", true, 1, 1, "1", "0.7"},
      {"0", false, 0, 0, "0", "0"},
      {"ABC", false, 0, 0, "0", "0"},
      {"-3", false, -3, 0, "-3", "-3"},
      {"65", false, 65, 0, "65", "65"},
      {"65.5", false, 66, 0, "65.5", "65.5"},  // printed as the run reads it
      {"1E30", false, 0, 0, "1E+30", "1E+30"}, // no whole value within a long
      // 2^63, one past the last long (in single precision LONG_MAX is 2^63 too), and its
      // negative, the first long
      {"9223372036854775807", false, 0, 0, "9.223372E+18", "9.223372E+18"},
      {"&777777777777777777777", false, 0, 0, "9.223372E+18", "9.223372E+18"},
      {"-9223372036854775808", false, LONG_MIN, 0, "-9.223372E+18", "-9.223372E+18"},
      {"9223371487098961920", false, 9223371487098961920, 0, "9.223371E+18", "9.223371E+18"},
      {"1E38", false, 0, 0, "1E+38", "1E+38"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    const ChannelNumber n = ChannelNumber::fromText(c.tail);
    EXPECT_EQ(n.inRange(), c.inRange);
    EXPECT_EQ(n.whole(), c.whole);
    EXPECT_EQ(n.channel(), c.channel);
    EXPECT_EQ(n.named(), c.named);
    EXPECT_EQ(n.shown(), c.shown);
  }
}

}  // namespace
}  // namespace nx
