// The silent routine's count-down: a sleep request once it runs out, and at
// every call after, without ever counting past its run-out value.
#include <gtest/gtest.h>

#include <algorithm>

#include "bench.h"

namespace korvath {
namespace {

TEST(Silence, CountsDownToItsRunOutAndThenAsksToSleepAtEveryCall) {
  Bench bench;  // block size 64
  bench.Ready();
  bench.Choice(PIN_ACTIVE, 0);  // installs ProcessSilence, count-down at the block size
  ModuleProbe probe = bench.probe();
  ASSERT_EQ(probe.IdleCountdown(), 64);
  struct Step {
    int32_t start, count;
    int32_t countdown_after;
    size_t sleeps_after;
  };
  // Before the mend the count-down went on below 0 at every call, and a host
  // that ignored the request would have seen it overflow after some hours.
  // clang-format off
  const Step steps[] = {
      {0, 0, 64, 0},  {0, 40, 24, 0}, {40, 23, 1, 0}, {63, 1, 0, 1},
      {0, 0, 0, 1},   {0, 64, 0, 2},  {0, 64, 0, 3},  {10, 5, 0, 4},
  };
  // clang-format on
  for (const Step& step : steps) {
    bench.buffers[PIN_LEFT].assign(64, 9.0f);
    bench.buffers[PIN_RIGHT].assign(64, 9.0f);
    bench.Process(step.start, step.count);
    EXPECT_EQ(probe.IdleCountdown(), step.countdown_after) << "after " << step.count;
    EXPECT_EQ(bench.host().CallsOf(HOSTOP_SLEEP).size(), step.sleeps_after)
        << "after " << step.count;
    for (int32_t k = 0; k < 64; ++k) {
      const bool written = k >= step.start && k < step.start + step.count;
      EXPECT_EQ(bench.buffers[PIN_LEFT][k], written ? 0.0f : 9.0f) << k;
      EXPECT_EQ(bench.buffers[PIN_RIGHT][k], written ? 0.0f : 9.0f) << k;
    }
  }
  EXPECT_TRUE(bench.host().CallsOf(HOSTOP_PIN_STATUS).size() == 2u)
      << "only Active OFF reports; the silent routine never does";
}

}  // namespace
}  // namespace korvath
