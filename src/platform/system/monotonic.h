#pragma once

namespace nx {

/// The monotonic clock, which only goes forward whatever is done to the wall clock, in
/// microseconds. The coarse reading (a few milliseconds fine) costs a fraction of the precise
/// one: for what is looked at once per received byte (carrier sampling, keyboard pacing).
long long monotonicMicros();
long long coarseMonotonicMicros();

/// The same in seconds.
inline double monotonicSeconds() { return static_cast<double>(monotonicMicros()) / 1e6; }
inline double coarseMonotonicSeconds() {
  return static_cast<double>(coarseMonotonicMicros()) / 1e6;
}

}  // namespace nx
