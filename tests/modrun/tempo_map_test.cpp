// Ticks to sample clocks and back, against the arithmetic written out.
#include "tempo_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace modrun {
namespace {

constexpr uint32_t TICKS = 960;

// Microseconds per quarter from each change on; the default before the first.
const std::vector<TempoChange> CHANGES = {{1000, 240000}, {5000, 1621622}, {9001, 333333}};

// The time of every tick up to `last` in microseconds x ticks per quarter,
// summed tick by tick.
std::vector<uint64_t> TimesByTicks(uint32_t last) {
  std::vector<uint64_t> times{0};
  for (uint32_t t = 0; t < last; ++t) {
    uint32_t tempo = TempoMap::DEFAULT_USEC_PER_QUARTER;
    for (const TempoChange& c : CHANGES) tempo = t >= c.tick ? c.usec_per_quarter : tempo;
    times.push_back(times.back() + tempo);
  }
  return times;
}

TEST(TempoMap, ClockIsTheTickTimeAtTheRateRoundedToTheNearestSample) {
  const std::vector<uint64_t> times = TimesByTicks(12000);
  for (uint32_t rate : {8000u, 44100u, 192000u}) {
    const TempoMap map(TICKS, CHANGES, rate);
    for (uint32_t tick = 0; tick < 12000; ++tick) {
      const uint64_t divisor = uint64_t(TICKS) * 1000000;
      const uint64_t expected = (times[tick] * rate + divisor / 2) / divisor;
      ASSERT_EQ(map.ClockOf(tick), expected) << rate << " " << tick;
    }
  }
}

TEST(TempoMap, EveryTickComesBackAtARateThatKeepsThemApart) {
  const TempoMap probe(TICKS, CHANGES, 1);
  // A tick of the fastest tempo, 240000 / 960 us, is a sample at 4000 Hz.
  EXPECT_EQ(probe.RateForDistinctTicks(), 4000u);
  for (uint32_t rate : {probe.RateForDistinctTicks(), 44100u}) {
    const TempoMap map(TICKS, CHANGES, rate);
    for (uint32_t tick = 0; tick < 12000; ++tick)
      ASSERT_EQ(map.TickOf(map.ClockOf(tick)), tick) << rate;
    // Far out, where the time no longer fits 64 bits times the rate.
    for (uint32_t tick : {0x10000000u, 0x40000000u, TempoMap::MAX_TICK - 1}) {
      ASSERT_EQ(map.TickOf(map.ClockOf(tick)), tick) << rate;
      ASSERT_LT(map.ClockOf(tick), map.ClockOf(tick + 1));
    }
  }
  // Below it some neighbours share a sample.
  const TempoMap slow(TICKS, CHANGES, probe.RateForDistinctTicks() - 1);
  bool shared = false;
  for (uint32_t tick = 1000; tick < 5000 && !shared; ++tick)
    shared = slow.ClockOf(tick) == slow.ClockOf(tick + 1);
  EXPECT_TRUE(shared);
}

TEST(TempoMap, AClockGoesToTheNearestTickTheEarlierOnATie) {
  const TempoMap map(TICKS, CHANGES, 44100);
  // Every clock between some ticks of each tempo and across each change.
  std::vector<uint64_t> clocks;
  for (uint32_t from : {0u, 990u, 2000u, 4990u, 7000u, 8990u, 11000u}) {
    for (uint64_t c = map.ClockOf(from); c <= map.ClockOf(from + 20); ++c) clocks.push_back(c);
  }
  for (uint64_t clock : clocks) {
    const uint32_t tick = map.TickOf(clock);
    const auto distance = [&](uint32_t t) {
      return std::llabs(int64_t(map.ClockOf(t)) - int64_t(clock));
    };
    ASSERT_LE(distance(tick), distance(tick + 1)) << clock;
    if (tick > 0) {
      ASSERT_LT(distance(tick), distance(tick - 1)) << clock;
    }
  }
}

// Where ticks are shorter than a sample (a low rate, a fast tempo, a tempo of
// 0), a clock goes to the first tick of its sample: every tick's clock comes
// back as the first tick with that clock, found here by walking the ticks.
TEST(TempoMap, WhereTicksShareASampleAClockGoesToTheFirstOfThem) {
  const std::vector<TempoChange> changes = {{100, 1}, {300, 0}, {400, 240000}, {900, 0}};
  for (uint32_t rate : {1u, 3u, 44100u, 1000000u}) {
    const TempoMap map(TICKS, changes, rate);
    uint32_t first = 0;  // the first tick with the clock of `tick`
    for (uint32_t tick = 0; tick < 2000; ++tick) {
      if (map.ClockOf(tick) != map.ClockOf(first)) first = tick;
      ASSERT_EQ(map.TickOf(map.ClockOf(tick)), first) << rate << " " << tick;
    }
  }
  // From a tempo of 0 to the end, every tick shares the clock of the first.
  const TempoMap stopped(TICKS, {{480, 0}}, 44100);
  EXPECT_EQ(stopped.ClockOf(TempoMap::MAX_TICK), stopped.ClockOf(480));
  EXPECT_EQ(stopped.TickOf(stopped.ClockOf(TempoMap::MAX_TICK)), 480u);
  EXPECT_EQ(stopped.TickOf(stopped.ClockOf(480) + 1000), 480u);
}

TEST(TempoMap, OfChangesAtOneTickTheLastCountsAndTheFirstMayReplaceTheDefault) {
  const TempoMap map(TICKS, {{0, 1000000}, {480, 250000}, {480, 2000000}}, 1000);
  EXPECT_DOUBLE_EQ(map.SecondsOf(480), 0.5);        // half a quarter of a second
  EXPECT_DOUBLE_EQ(map.SecondsOf(960), 0.5 + 1.0);  // then half a quarter of two
  EXPECT_EQ(map.ClockOf(960), 1500u);
}

}  // namespace
}  // namespace modrun
