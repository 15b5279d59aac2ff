// The time rules on made-up runs: a call over its budget, and a spike (a
// call far slower than its like), each judged on a table of runs with one
// call of interest among peers of one routine and size.
#include <gtest/gtest.h>

#include <vector>

#include "validate_timing.h"

namespace modrun {
namespace validate {
namespace {

constexpr double RATE = 48000.0;

void SE_CDECL Routine(void*, int32_t, int32_t) {}
const SEProcessEntry ROUTINE = &Routine;

struct Row {
  const char* what;
  int peers;         // like calls before the one judged
  bool process;      // else event calls
  int32_t count;     // samples of each process call
  double peer_us;    // each peer's time
  double judged_us;  // the judged call's time
  bool over_budget;
  bool spike;
};

// clang-format off
// At strictness 10: 0.25 x the sound, at least 0.5 ms; a spike is over 20 x
// the median, 0.25 ms and a quarter of the call's sound, among 16 or more.
const Row ROWS[] = {
    {"three times its peers",                       20, true,  4096, 10, 30,    false, false},
    {"harder input within a quarter of its sound",  20, true,  4096, 10, 15000, false, false},
    {"past a quarter of a long call's sound",       20, true,  4096, 10, 25000, true,  true},
    {"40 x its peers in a short call",              20, true,  64,   10, 400,   false, true},
    {"20 x its peers, under a third of a ms",       20, true,  64,   10, 200,   false, false},
    {"an event call 60 x its peers",                20, false, 0,    5,  300,   false, true},
    {"an event call 40 x its peers, under 0.25 ms", 20, false, 0,    5,  200,   false, false},
    {"too few peers to have a median",              10, true,  64,   10, 400,   false, false},
    {"over the floor of a short call",              20, true,  64,   400, 600,  true,  false},
    {"12 x slow peers: over budget, but no spike",  20, true,  64,   50,  600,  true,  false},
};
// clang-format on

TEST(TimeRules, JudgeBudgetsAndSpikes) {
  const TimeRules rules = TimeRules::For(10);
  // A sanitizer build stretches every limit alike; the rows scale with it.
  const TimedCall event{host::ModuleCall{host::ModuleCall::Kind::Event}, 0.0};
  const double slack = rules.Budget(event, RATE) / 0.5e-3;
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.what);
    std::vector<TimedCall> calls;
    for (int k = 0; k <= row.peers; ++k) {
      const double us = k < row.peers ? row.peer_us : row.judged_us;
      host::ModuleCall call{host::ModuleCall::Kind::Event};
      call.clock = uint32_t(64 * k);
      if (row.process) call = host::ModuleCall::Process(call.clock, ROUTINE, 0, row.count);
      calls.push_back(TimedCall{call, us * 1e-6 * slack});
    }
    const TimeFindings found = JudgeCalls(calls, RATE, rules);
    const size_t judged = calls.size() - 1;
    EXPECT_EQ(found.over_budget.size(), row.over_budget ? 1u : 0u);
    EXPECT_EQ(found.spikes.size(), row.spike ? 1u : 0u);
    for (const SlowCall& slow : found.over_budget) EXPECT_EQ(slow.index, judged);
    for (const SlowCall& slow : found.spikes) EXPECT_EQ(slow.index, judged);
    EXPECT_EQ(found.closest, row.judged_us > row.peer_us ? judged : 0u);
  }
}

}  // namespace
}  // namespace validate
}  // namespace modrun
