#pragma once
#include <chrono>

namespace e2e {

using Clock = std::chrono::steady_clock;

/// The moment `seconds` from now.
inline Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

/// Milliseconds left until `deadline`, never below 0 (a poll() time-out).
inline int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace e2e
