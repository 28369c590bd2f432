#pragma once
#include "platform/clock.h"

namespace nx {

/// The local time of day from the system clock.
class SystemClock : public Clock {
 public:
  /// Seconds since local midnight, cut to hundredths.
  double secondsSinceMidnight() override;
  /// Sleeps (nanosleep, resumed after a signal) for `seconds`; nothing for 0 or less.
  void pause(double seconds) override;
};

}  // namespace nx
