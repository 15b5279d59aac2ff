#include "tempo_map.h"

#include <algorithm>

namespace modrun {

namespace {
constexpr uint64_t USEC_PER_SECOND = 1000000;
}  // namespace

TempoMap::TempoMap(uint32_t ticks_per_quarter, std::vector<TempoChange> changes,
                   uint32_t sample_rate)
    : m_ticks_per_quarter(ticks_per_quarter), m_rate(sample_rate) {
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  m_segments.push_back(Segment{0, DEFAULT_USEC_PER_QUARTER, 0});
  for (const TempoChange& change : changes) {
    Segment& last = m_segments.back();
    if (change.tick == last.tick) {
      last.usec_per_quarter = change.usec_per_quarter;
      continue;
    }
    const uint64_t start = last.start + uint64_t(change.tick - last.tick) * last.usec_per_quarter;
    m_segments.push_back(Segment{change.tick, change.usec_per_quarter, start});
  }
}

uint64_t TempoMap::Time(uint32_t tick) const {
  auto after = std::upper_bound(m_segments.begin(), m_segments.end(), tick,
                                [](uint32_t t, const Segment& s) { return t < s.tick; });
  const Segment& s = *(after - 1);
  return s.start + uint64_t(tick - s.tick) * s.usec_per_quarter;
}

uint64_t TempoMap::ClockOf(uint32_t tick) const {
  // time x rate / divisor without overflow: the quotient and the remainder
  // apart. The remainder is below the divisor (< 2^43), the rate at most
  // 2^20, so their product fits.
  const uint64_t divisor = m_ticks_per_quarter * USEC_PER_SECOND;
  const uint64_t time = Time(tick);
  const uint64_t whole = time / divisor;
  const uint64_t rest = time % divisor;
  return whole * m_rate + (rest * m_rate + divisor / 2) / divisor;
}

uint32_t TempoMap::FirstTickFrom(uint64_t clock) const {
  uint32_t low = 0, high = MAX_TICK;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (ClockOf(middle) >= clock) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

uint32_t TempoMap::TickOf(uint64_t clock) const {
  // The first tick on or after `clock`, or the first of those on the sample
  // before, whichever lies nearer; where several ticks share a sample, the
  // sample begins with the first of them.
  const uint32_t next = FirstTickFrom(clock);
  const uint64_t at = ClockOf(next);
  if (next == 0 || at == clock) return next;
  if (at < clock) return FirstTickFrom(at);  // past every tick: the last sample's first
  const uint64_t previous = ClockOf(next - 1);
  return clock - previous <= at - clock ? FirstTickFrom(previous) : next;
}

double TempoMap::SecondsOf(uint32_t tick) const {
  return double(Time(tick)) / double(m_ticks_per_quarter * USEC_PER_SECOND);
}

uint32_t TempoMap::RateForDistinctTicks() const {
  uint32_t shortest = m_segments.front().usec_per_quarter;
  for (const Segment& s : m_segments) shortest = std::min(shortest, s.usec_per_quarter);
  if (shortest == 0) return MAX_SAMPLE_RATE + 1;  // ticks of no length share every clock
  // A tick lasts shortest / ticks per quarter microseconds.
  const uint64_t divisor = shortest;
  const uint64_t rate = (m_ticks_per_quarter * USEC_PER_SECOND + divisor - 1) / divisor;
  return uint32_t(std::min<uint64_t>(rate, MAX_SAMPLE_RATE + 1));
}

}  // namespace modrun
