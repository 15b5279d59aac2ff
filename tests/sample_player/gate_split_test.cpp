// The splitter cuts a stretch at the gate's edges; the inner routine sees
// one constant level per segment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "bench.h"

namespace korvath {
namespace {

// Checks where ProcessGateSplit cuts by putting RecordInner in the inner routine's place. Through
// the probe, each test sets the gate buffer, the sample before the stretch and the standing level,
// then runs the splitter once and compares the calls gathered in inner_calls with the expected
// ones. The first test takes these from a hand-written table, the second from a plain scan over
// random gates. Both share inner_calls, so it has to be cleared before each run.
struct InnerCall {
  int32_t start, count;
  float level;
};
std::vector<InnerCall> inner_calls;

// Reads the level during the call, because the splitter changes it between segments. The object
// pointer refers to the SEModule_base part, so the cast goes through that type before reaching
// Module.
void SE_CDECL RecordInner(void* object, int32_t start, int32_t count) {
  Module* module = static_cast<Module*>(static_cast<SEModule_base*>(object));
  inner_calls.push_back({start, count, ModuleProbe(*module).GateLevel()});
}

TEST(GateSplit, CutsAtEveryEdgeAndHandsOnTheNewLevel) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Row {
    const char* what;
    // The sample just before the stretch, against which an edge on the first sample is judged.
    float prev;
    std::vector<float> gate;
    int32_t start;
    std::vector<InnerCall> calls;
    float prev_after;
  };
  // clang-format off
  const Row rows[] = {
      {"0,0,1,1,0", -1.0f, {0, 0, 1, 1, 0}, 0, {{0, 2, 0.25f}, {2, 2, 1.0f}, {4, 1, 0.0f}}, 0.0f},
      {"at an offset", -1.0f, {0, 0, 1, 1, 0}, 3, {{3, 2, 0.25f}, {5, 2, 1.0f}, {7, 1, 0.0f}}, 0.0f},
      {"held on", 0.5f, {0.7f, 0.2f, 3.0f}, 0, {{0, 3, 0.25f}}, 3.0f},
      {"falls first", 0.5f, {-0.0f, 0.0f, -1.0f}, 0, {{0, 3, 0.0f}}, -1.0f},
      {"smallest positive", 0.0f, {tiny, 0.0f}, 0, {{0, 1, 1.0f}, {1, 1, 0.0f}}, 0.0f},
      {"not a number is released", 1.0f, {std::nanf("")}, 0, {{0, 1, 0.0f}}, std::nanf("")},
      {"no samples", 0.5f, {}, 0, {}, 0.5f},
  };
  // clang-format on
  for (const Row& row : rows) {
    Bench bench;
    ModuleProbe probe = bench.probe();
    std::vector<float> gate(16, 0.0f);
    std::copy(row.gate.begin(), row.gate.end(), gate.begin() + row.start);
    probe.GateBuffer() = gate.data();
    probe.Inner().entry = &RecordInner;
    probe.PrevGateSample() = row.prev;
    // Neither 0 nor 1, so a segment that reports 0.25 shows that no edge has set the level yet.
    probe.GateLevel() = 0.25f;  // the level left from before
    inner_calls.clear();
    bench.module().ProcessGateSplit(row.start, int32_t(row.gate.size()));
    ASSERT_EQ(inner_calls.size(), row.calls.size()) << row.what;
    for (size_t k = 0; k < row.calls.size(); ++k) {
      EXPECT_EQ(inner_calls[k].start, row.calls[k].start) << row.what << " call " << k;
      EXPECT_EQ(inner_calls[k].count, row.calls[k].count) << row.what << " call " << k;
      EXPECT_EQ(inner_calls[k].level, row.calls[k].level) << row.what << " call " << k;
    }
    if (std::isnan(row.prev_after)) {
      EXPECT_TRUE(std::isnan(probe.PrevGateSample())) << row.what;
    } else {
      EXPECT_EQ(probe.PrevGateSample(), row.prev_after) << row.what;
    }
  }
}

// The splitter skips whole fours that hold the level before them; against
// the plain sample-by-sample cut, over gates of long and short runs.
TEST(GateSplit, CutsWhereThePlainScanCutsWhateverTheRuns) {
  // Four values count as released and three as on; a change within one group, such as 1.0 to 0.3,
  // must not cut.
  const float values[] = {
      0.0f, -0.0f, -1.0f, std::nanf(""), 1.0f, 0.3f, std::numeric_limits<float>::denorm_min()};
  std::mt19937 random(91);
  for (int trial = 0; trial < 2000; ++trial) {
    // Starts from 0 to 7 put the stretch at every offset within a group of four.
    const int32_t start = int32_t(random() % 8);
    std::vector<float> gate(size_t(start), 0.0f);
    const int32_t count = int32_t(random() % 200);
    while (int32_t(gate.size()) < start + count) {
      const float value = values[random() % std::size(values)];
      gate.insert(gate.end(), 1 + random() % (trial % 2 == 0 ? 3 : 40), value);
    }
    gate.resize(size_t(start + count));
    const float prev = values[random() % std::size(values)];

    std::vector<InnerCall> want;
    float level = 0.25f, was = prev;
    int32_t from = 0;
    for (int32_t k = 0; k < count; ++k) {
      const float cur = gate[size_t(start + k)];
      if ((was > 0.0f) != (cur > 0.0f)) {
        // An edge on the very first sample closes no segment: with prev 1.0 and gate {0, 0}, k
        // equals from, so the only call is {start, 2, 0.0}.
        if (k > from) want.push_back({start + from, k - from, level});
        level = was > 0.0f ? 0.0f : 1.0f;
        from = k;
      }
      was = cur;
    }
    if (count > from) want.push_back({start + from, count - from, level});

    Bench bench;
    ModuleProbe probe = bench.probe();
    probe.GateBuffer() = gate.data();
    probe.Inner().entry = &RecordInner;
    probe.PrevGateSample() = prev;
    probe.GateLevel() = 0.25f;
    inner_calls.clear();
    bench.module().ProcessGateSplit(start, count);
    ASSERT_EQ(inner_calls.size(), want.size()) << "trial " << trial;
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(inner_calls[k].start, want[k].start) << "trial " << trial << " call " << k;
      ASSERT_EQ(inner_calls[k].count, want[k].count) << "trial " << trial << " call " << k;
      ASSERT_EQ(inner_calls[k].level, want[k].level) << "trial " << trial << " call " << k;
    }
    const float after = probe.PrevGateSample();
    // Compared as bytes, since a NaN never equals itself and -0.0 would pass for 0.0. With a count
    // of 0, was is still prev.
    ASSERT_EQ(std::memcmp(&after, &was, sizeof after), 0) << "trial " << trial;
  }
}

}  // namespace
}  // namespace korvath
