#pragma once
#include <cmath>

#include "platform/clock.h"

namespace nx {

/// A clock that moves only when the test, a wait or a pause moves it. Each reading may also
/// step it by `step`, so that loops that only read the clock still come to an end.
struct FakeClock : Clock {
  double now = 0;
  double step = 0;
  int readings = 0;

  double secondsSinceMidnight() override {
    double t = now;
    ++readings;
    advance(step);
    return t;
  }
  void pause(double seconds) override { advance(seconds); }
  /// Moves the clock forward; it restarts from 0 at midnight.
  void advance(double seconds) {
    now += seconds;
    if (now >= kSecondsPerDay) now = std::fmod(now, kSecondsPerDay);
  }
};

}  // namespace nx
