#pragma once
#include <cmath>

namespace nx {

inline constexpr double kSecondsPerDay = 86400.0;
/// The clock's step: a wait shorter than this could find the clock standing still.
inline constexpr double kClockTick = 0.01;

/// The time of day.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since midnight, in hundredths.
  virtual double secondsSinceMidnight() = 0;
  /// Waits `seconds` without looking at anything else (the fixed pauses of a run).
  virtual void pause(double seconds) = 0;
};

/// Seconds since an earlier reading `start`, in whole hundredths as the clock reads; stays
/// right when midnight falls in between.
inline double elapsedSince(Clock& clock, double start) {
  double d = clock.secondsSinceMidnight() - start;
  if (d < 0) d += kSecondsPerDay;
  // Two readings in hundredths differ by whole hundredths: rounding takes off the binary
  // noise that would put a difference of exactly a time-out a hair above it.
  return std::round(d * 100) / 100;
}

}  // namespace nx
