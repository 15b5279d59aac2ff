#include "validate_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#if !defined(_WIN32)
#include <time.h>
#endif

namespace modrun {
namespace validate {

std::string Milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000.0);
  return text;
}

namespace {

// An unoptimised build with sanitizers runs a module's code several times
// slower; the budgets say what an optimised build must meet.
#if defined(SE_SANITIZED)
constexpr double SLACK = 10.0;
#else
constexpr double SLACK = 1.0;
#endif

// A spike: this many times the median of calls of its routine and size,
// no less than this long, which is beyond what a page fault or a cache miss
// costs, and a share of the sound its call makes: a call that works harder
// than its peers on harder input, inside a quarter of its time (the
// tightest budget's share), is no spike. (A tenth flagged a sample player
// whose gate toggled at every sample at 768000 Hz: 15 % of the sound,
// where its calls on a steady gate took 0.3 %.)
constexpr double SPIKE_FACTOR = 20.0;
constexpr double SPIKE_FLOOR = 250e-6;
constexpr double SPIKE_SHARE = 0.25;
// A median needs this many calls of a size to stand for them.
constexpr size_t SPIKE_PEERS = 16;

// Calls alike: of one routine and of a size within a power of 2; events
// apart, empty calls apart.
struct Bucket {
  uintptr_t entry;
  int size;
  bool operator<(const Bucket& o) const {
    return entry != o.entry ? entry < o.entry : size < o.size;
  }
};

Bucket BucketOf(const TimedCall& timed) {
  if (!timed.Process()) return Bucket{0, -1};
  const uintptr_t entry = reinterpret_cast<uintptr_t>(timed.call.entry);
  const int32_t count = timed.call.Count();
  if (count <= 0) return Bucket{entry, 0};
  return Bucket{entry, 1 + static_cast<int>(std::floor(std::log2(static_cast<double>(count))))};
}

std::string BucketText(const Bucket& bucket) {
  if (bucket.size < 0) return "event calls";
  if (bucket.size == 0) return "calls of 0 samples to its routine";
  const long low = 1L << (bucket.size - 1);
  return "calls of " + std::to_string(low) + ".." + std::to_string(2 * low - 1) +
         " samples to its routine";
}

struct Median {
  double seconds;
  size_t calls;
};

std::map<Bucket, Median> Medians(const std::vector<TimedCall>& calls) {
  std::map<Bucket, std::vector<double>> times;
  for (const TimedCall& call : calls) times[BucketOf(call)].push_back(call.seconds);
  std::map<Bucket, Median> medians;
  for (auto& [bucket, list] : times) {
    std::nth_element(list.begin(), list.begin() + list.size() / 2, list.end());
    medians[bucket] = Median{list[list.size() / 2], list.size()};
  }
  return medians;
}

// The spike rule for one call, or nothing.
bool Spike(const TimedCall& call, double sample_rate, const std::map<Bucket, Median>& medians,
           SlowCall* slow) {
  const auto median = medians.find(BucketOf(call));
  if (median == medians.end() || median->second.calls < SPIKE_PEERS) return false;
  const double sound = call.Process() ? call.call.Count() / sample_rate : 0.0;
  const double limit = std::max(
      {SPIKE_FACTOR * median->second.seconds, SPIKE_FLOOR * SLACK, SPIKE_SHARE * SLACK * sound});
  if (call.seconds <= limit) return false;
  char times[32];
  std::snprintf(times, sizeof times, "%.0f", call.seconds / std::max(median->second.seconds, 1e-9));
  slow->seconds = call.seconds;
  slow->limit = limit;
  slow->why = std::string(times) + " x the median of the " + std::to_string(median->second.calls) +
              " " + BucketText(median->first) + " (" + Milliseconds(median->second.seconds) + ")";
  return true;
}

}  // namespace

double CallClockSeconds() {
#if defined(_WIN32)
  // Windows counts a thread's CPU time in scheduler ticks (and Wine at a
  // cost of tens of microseconds a reading): too coarse for one call.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#else
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

const char* CallClockName() {
#if defined(_WIN32)
  return "wall time";
#else
  return "CPU time";
#endif
}

TimeRules TimeRules::For(int strictness) {
  if (strictness <= 3) return TimeRules{1.0, 2e-3, false};
  if (strictness <= 6) return TimeRules{0.5, 1e-3, strictness >= 5};
  return TimeRules{0.25, 0.5e-3, true};
}

double TimeRules::Budget(const TimedCall& call, double sample_rate) const {
  const double sound = call.Process() ? call.call.Count() / sample_rate : 0.0;
  return SLACK * std::max(floor, factor * sound);
}

std::string TimeRules::Text() const {
  char text[128];
  std::snprintf(text, sizeof text, "%g x the sound a call makes, at least %s of %s", factor * SLACK,
                Milliseconds(floor * SLACK).c_str(), CallClockName());
  return text;
}

TimeFindings JudgeCalls(const std::vector<TimedCall>& calls, double sample_rate,
                        const TimeRules& rules) {
  TimeFindings findings;
  const std::map<Bucket, Median> medians = Medians(calls);
  for (size_t k = 0; k < calls.size(); ++k) {
    const double budget = rules.Budget(calls[k], sample_rate);
    const double share = calls[k].seconds / budget;
    if (share > findings.closest_share) {
      findings.closest_share = share;
      findings.closest = k;
    }
    if (calls[k].seconds > budget) {
      findings.over_budget.push_back(
          SlowCall{k, calls[k].seconds, budget, "against its budget of " + Milliseconds(budget)});
    }
    SlowCall spike{k, 0.0, 0.0, ""};
    if (Spike(calls[k], sample_rate, medians, &spike)) findings.spikes.push_back(spike);
  }
  return findings;
}

TimeFindings Confirmed(const TimeFindings& first, const std::vector<TimedCall>& again,
                       double sample_rate) {
  TimeFindings confirmed;
  const std::map<Bucket, Median> medians = Medians(again);
  for (const SlowCall& slow : first.over_budget) {
    if (slow.index < again.size() && again[slow.index].seconds > slow.limit) {
      confirmed.over_budget.push_back(slow);
    }
  }
  for (const SlowCall& slow : first.spikes) {
    SlowCall spike{slow.index, 0.0, 0.0, ""};
    if (slow.index < again.size() && Spike(again[slow.index], sample_rate, medians, &spike)) {
      confirmed.spikes.push_back(slow);
    }
  }
  return confirmed;
}

}  // namespace validate
}  // namespace modrun
