// The generator behind every random choice of modrun validate: a seed gives
// one stream, always the same, and the seeds next to it streams of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_driver.h"

namespace {

std::vector<uint32_t> Draws(uint64_t seed, size_t count) {
  modrun::Rng rng(seed);
  std::vector<uint32_t> draws(count);
  for (uint32_t& draw : draws) draw = rng.Next();
  return draws;
}

TEST(Rng, ASeedGivesTheSameStreamEveryTime) { EXPECT_EQ(Draws(20260101, 32), Draws(20260101, 32)); }

// A state of seed * k + c made the stream of seed + 1 that of seed one draw
// on: --seed 1, 2, 3 explored one stream three times.
TEST(Rng, NearbySeedsGiveStreamsOfTheirOwn) {
  constexpr size_t COUNT = 64;
  constexpr int LONGEST_SHIFT = 16;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    const std::vector<uint32_t> a = Draws(seed, COUNT);
    const std::vector<uint32_t> b = Draws(seed + 1, COUNT);
    for (int shift = -LONGEST_SHIFT; shift <= LONGEST_SHIFT; ++shift) {
      int same = 0;
      for (int k = 0; k < static_cast<int>(COUNT); ++k) {
        const int j = k + shift;
        if (j >= 0 && j < static_cast<int>(COUNT) && a[k] == b[j]) ++same;
      }
      EXPECT_LT(same, 2) << "seeds " << seed << " and " << seed + 1 << ", shifted by " << shift;
    }
  }
}

}  // namespace
