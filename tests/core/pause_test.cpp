#include "core/pause.h"

#include <gtest/gtest.h>

#include "fakes/fake_clock.h"

namespace nx {
namespace {

// A pause ends once its length has passed by the clock, also when midnight falls within it,
// and never sleeps a step past its end.
TEST(PauseSeconds, EndsAfterItsLengthAcrossMidnight) {
  struct Case {
    const char* what;
    double start, seconds, end;
  };
  const Case kCases[] = {
      {"the pre-open pause", 100.0, 2.0, 102.0},
      {"the hang-up pause over midnight", 86399.0, 3.0, 2.0},
      {"a pause shorter than one step", 50.0, 0.1, 50.1},
      {"no pause", 50.0, 0.0, 50.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    clock.now = c.start;
    pauseSeconds(clock, c.seconds);
    EXPECT_NEAR(clock.now, c.end, 1e-9);
  }
}

// A pause counted from an earlier reading waits only for what is left, or not at all.
TEST(PauseSince, WaitsOnlyForWhatIsLeft) {
  FakeClock clock;
  clock.now = 86399.8;
  pauseSince(clock, 86399.6, 0.5);
  EXPECT_NEAR(clock.now, 0.1, 1e-9);
  pauseSince(clock, 86399.0, 0.5);  // over long since
  EXPECT_NEAR(clock.now, 0.1, 1e-9);
}

}  // namespace
}  // namespace nx
