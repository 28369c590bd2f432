/*
 * Reads the wall clock afresh on each call, so a change of the system time shows in the next
 * reading.
 */
#include "platform/system_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace nx {

double SystemClock::secondsSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  // Integer division cuts, never rounds: 129999999 ns gives 12.
  long hundredths = ts.tv_nsec / 10'000'000;
  double t = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + hundredths / 100.0;
  // A leap second (tm_sec 60) must not read as the next day's start.
  return t < kSecondsPerDay ? t : kSecondsPerDay - 0.01;
}

void SystemClock::pause(double seconds) {
  if (!(seconds > 0)) return;
  double whole = std::floor(seconds);
  timespec left{static_cast<std::time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
  // nanosleep stores the time left, so an interrupted pause resumes where it stopped.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace nx
