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

/// The same for a wait that began when the clock read `start`: what has passed since counts.
template <typename Turn>
void waitOutSince(Clock& clock, double start, double seconds, Turn turn) {
  for (double done = elapsedSince(clock, start); done < seconds;
       done = elapsedSince(clock, start))
    turn(seconds - done);
}

/// What a pause does before each of its steps when told nothing: nothing.
struct NothingBetween {
  void operator()() const {}
};

/// Waits `seconds` by the clock and looks at nothing else: keys and received bytes wait for
/// the next abort poll and reply wait. `before` runs before each step (a stop signal's end).
template <typename Before = NothingBetween>
void pauseSeconds(Clock& clock, double seconds, Before before = {}) {
  waitOut(clock, seconds, [&](double left) {
    before();
    clock.pause(std::min(left, kPauseStep));
  });
}

/// Waits until `seconds` have passed since the clock read `start`, looking at nothing else.
template <typename Before = NothingBetween>
void pauseSince(Clock& clock, double start, double seconds, Before before = {}) {
  waitOutSince(clock, start, seconds, [&](double left) {
    before();
    clock.pause(std::min(left, kPauseStep));
  });
}

}  // namespace nx
