// A standard MIDI file's tempo map, for turning ticks into sample clocks at
// a sample rate and back, in exact integer arithmetic.
//
// A tick's time is the sum over the tempo segments before it of ticks x
// microseconds per quarter / ticks per quarter; its clock is that time x the
// sample rate, rounded to the nearest sample (halves up). A clock goes back
// to the tick whose clock lies nearest it (the earlier on a tie), and of the
// ticks that share a sample, to the first. Clocks grow with ticks, so where
// every tick has a sample of its own, every tick comes back unchanged.
#pragma once

#include <cstdint>
#include <vector>

namespace modrun {

struct TempoChange {
  uint32_t tick;
  uint32_t usec_per_quarter;
};

class TempoMap {
 public:
  static constexpr uint32_t DEFAULT_USEC_PER_QUARTER = 500000;  // 120 beats a minute
  static constexpr uint32_t MAX_SAMPLE_RATE = 1000000;
  static constexpr uint32_t MAX_TICK = 0x7FFFFFFF;  // what the file format's readers hold

  // Changes in any order; of several at one tick the last given wins. Before
  // the first change the tempo is 120 beats a minute. ticks_per_quarter
  // 1 .. 2^23 (SMPTE time counts its ticks a second as a quarter),
  // sample_rate 1 .. MAX_SAMPLE_RATE.
  TempoMap(uint32_t ticks_per_quarter, std::vector<TempoChange> changes, uint32_t sample_rate);

  uint64_t ClockOf(uint32_t tick) const;
  uint32_t TickOf(uint64_t clock) const;
  double SecondsOf(uint32_t tick) const;

  // The lowest sample rate at which every tick lasts at least one sample,
  // which keeps any two ticks on different clocks, so that a clock alone
  // tells its tick; MAX_SAMPLE_RATE + 1 when
  // no rate up to the highest does (a tempo of 0, for one).
  uint32_t RateForDistinctTicks() const;
  uint32_t SampleRate() const { return m_rate; }

 private:
  struct Segment {
    uint32_t tick;  // the first tick at this tempo
    uint32_t usec_per_quarter;
    uint64_t start;  // the time of `tick` in microseconds x ticks per quarter
  };
  // Time of a tick in microseconds x ticks per quarter.
  uint64_t Time(uint32_t tick) const;
  // The first tick whose clock is not before `clock`; MAX_TICK if none.
  uint32_t FirstTickFrom(uint64_t clock) const;

  uint64_t m_ticks_per_quarter;
  uint32_t m_rate;
  std::vector<Segment> m_segments;  // by tick, the first at tick 0
};

}  // namespace modrun
