/*
 * Folds a kernel clock reading into whole microseconds, dropping the remainder: 2 s and 1999 ns
 * give 2000001.
 */
#include "platform/system/monotonic.h"

#include <ctime>

namespace nx {
namespace {

long long microsOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

long long monotonicMicros() { return microsOf(CLOCK_MONOTONIC); }
long long coarseMonotonicMicros() { return microsOf(CLOCK_MONOTONIC_COARSE); }

}  // namespace nx
