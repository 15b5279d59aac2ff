// Timing a module's process and event calls against the sound they make.
// Each call's time is the thread's CPU time where the system counts it
// finely (Linux), so that a loaded machine does not slow the module down in
// the books; wall time elsewhere. Either way, a call found too slow is
// believed only when the same call is too slow again in a second, identical
// run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sehost/module_call.h"

namespace modrun {
namespace validate {

// "1.250 ms" for 0.00125.
std::string Milliseconds(double seconds);

// Seconds on the clock calls are timed with.
double CallClockSeconds();
// "CPU time" or "wall time".
const char* CallClockName();

// A process or event call and its time. Its event record is gone by the
// time the call is judged: what names it was copied beside it.
struct TimedCall {
  host::ModuleCall call;
  double seconds;
  int64_t switches = 0;  // times it gave up the processor of its own accord (Linux)
  double wall = 0.0;     // its wall time, seconds
  bool Process() const { return call.kind == host::ModuleCall::Kind::Process; }
};

// What a strictness allows.
struct TimeRules {
  double factor;     // of the sound a process call makes: count / sample rate
  double floor;      // seconds any call may take; event calls make no sound
  bool spikes_fail;  // a rare call far slower than its like fails
  static TimeRules For(int strictness);
  double Budget(const TimedCall& call, double sample_rate) const;
  std::string Text() const;  // "0.25 x the sound a call makes, at least 1.000 ms of CPU time"
};

// A call that broke a rule, by its place in the run's log.
struct SlowCall {
  size_t index;
  double seconds;
  double limit;
  std::string why;  // "against its budget of 0.667 ms", "150 x the median of ..."
};

struct TimeFindings {
  std::vector<SlowCall> over_budget;
  std::vector<SlowCall> spikes;
  // The call nearest its budget, for the report of a run that passed.
  size_t closest = 0;
  double closest_share = 0.0;  // its time over its budget
  bool Any() const { return !over_budget.empty() || !spikes.empty(); }
};

TimeFindings JudgeCalls(const std::vector<TimedCall>& calls, double sample_rate,
                        const TimeRules& rules);

// Of `first`, what `again` (the same run made anew) confirms: the same call
// too slow by the same rule.
TimeFindings Confirmed(const TimeFindings& first, const std::vector<TimedCall>& again,
                       double sample_rate);

}  // namespace validate
}  // namespace modrun
