/*
 * Compares the clock's seconds since local midnight with the C library's local time.
 */
#include "platform/system/system_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace nx {
namespace {

TEST(SystemClock, LocalTimeOfDayInHundredths) {
  SystemClock clock;
  std::time_t t = std::time(nullptr);
  double s = clock.secondsSinceMidnight();
  std::tm tm{};
  localtime_r(&t, &tm);
  double expected = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  double diff = std::fabs(s - expected);
  // The two readings may fall either side of midnight: 86399 against 0 differs by 86399, above
  // 86398, and passes.
  EXPECT_TRUE(diff < 2 || diff > kSecondsPerDay - 2) << s << " vs " << expected;
  EXPECT_GE(s, 0);
  EXPECT_LT(s, kSecondsPerDay);
  EXPECT_NEAR(s * 100, std::round(s * 100), 1e-6);
}

}  // namespace
}  // namespace nx
