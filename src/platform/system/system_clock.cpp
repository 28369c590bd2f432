#include "platform/system/system_clock.h"

#include "platform/system/stop_signals.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/system/monotonic.h"

namespace nx {

SystemClock::SystemClock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  startMono_ = monotonicSeconds();
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  // A leap second (tm_sec 60) must not read as the next day's start.
  double t = tm.tm_hour * 3600 + tm.tm_min * 60 + std::min(tm.tm_sec, 59) + ts.tv_nsec / 1e9;
  startOfDay_ = t;
}

double SystemClock::secondsSinceMidnight() {
  double t = std::fmod(startOfDay_ + (monotonicSeconds() - startMono_), kSecondsPerDay);
  return std::floor(t * 100.0) / 100.0;
}

void SystemClock::pause(double seconds) {
  if (!(seconds > 0)) return;
  double whole = std::floor(seconds);
  timespec left{static_cast<std::time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
  // A stop signal cuts the pause short: the run looks at it after every pause.
  while (nanosleep(&left, &left) != 0 && errno == EINTR && pendingStopSignal() == 0) {
  }
}

}  // namespace nx
