#pragma once
#include <algorithm>

#include "platform/clock.h"

namespace nx {

/// A fixed pause sleeps in steps no longer than this, reading the clock between them.
inline constexpr double kPauseStep = 0.25;

/// Calls `turn(left)` until `seconds` have passed by `clock` (at least that much: the
/// difference of two readings, right across midnight), `left` being what remains. Each turn
/// waits or works for at most `left` seconds. Every pause and drain of a run ends by this rule.
template <typename Turn>
void waitOut(Clock& clock, double seconds, Turn turn) {
  const double start = clock.secondsSinceMidnight();
  for (double done = 0; done < seconds; done = elapsedSince(clock, start)) turn(seconds - done);
}

/// Waits `seconds` by the clock and looks at nothing else: keys and received bytes wait for
/// the next abort poll and reply wait.
inline void pauseSeconds(Clock& clock, double seconds) {
  waitOut(clock, seconds, [&](double left) { clock.pause(std::min(left, kPauseStep)); });
}

}  // namespace nx
