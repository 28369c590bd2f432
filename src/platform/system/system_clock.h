#pragma once
#include "platform/clock.h"

namespace nx {

/// The local time of day, read from the system clock once and then carried on by the
/// monotonic clock: a reading costs no time-zone work (waits read it on every turn), and a
/// change of the wall clock (daylight saving, a time set by hand) cannot end a wait early.
class SystemClock : public Clock {
 public:
  SystemClock();
  /// Seconds since local midnight, cut to hundredths.
  double secondsSinceMidnight() override;
  /// Sleeps (nanosleep, resumed after a signal) for `seconds`; nothing for 0 or less.
  void pause(double seconds) override;

 private:
  double startOfDay_ = 0;   // time of day at construction
  double startMono_ = 0;    // monotonic seconds at construction
};

}  // namespace nx
