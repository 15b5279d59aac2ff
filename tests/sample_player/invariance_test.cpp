// Whatever the host's split of the work into processing calls, the outputs
// are the same, and the fast paths give what plain sample-by-sample play gives.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "rig.h"

namespace korvath_test {
namespace {

host::SampleContent RandomContent(std::mt19937& random, int32_t length, bool stereo) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  host::SampleContent content;
  for (int32_t i = 0; i < length; ++i) content.left.push_back(value(random));
  content.left_after = value(random);
  if (stereo) {
    for (int32_t i = 0; i < length; ++i) content.right.push_back(value(random));
    content.right_after = value(random);
  }
  return content;
}

// Cuts the work at random clocks, on top of the block size.
void CutRandomly(Rig& rig, std::mt19937& random, uint32_t samples) {
  std::uniform_int_distribution<uint32_t> clock(1, samples - 1);
  for (int k = 0; k < 40; ++k) rig.Cut(clock(random));
}

TEST(FastPath, GivesWhatPlainPlayGivesOverManyInputsAndSplits) {
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int32_t> length(2, 300);
  std::uniform_real_distribution<double> magnitude(0.0, 7.0);
  const int32_t blocks[] = {1, 2, 3, 7, 64, 257, 4096};
  for (int trial = 0; trial < 120; ++trial) {
    const bool stereo = trial % 2 == 1;
    host::SampleContent content = RandomContent(random, length(random), stereo);
    // Every third trial copies (+1 or -1); the others interpolate, some across a fractional loop.
    float factor = trial % 6 < 2 ? 1.0f : float(magnitude(random));
    if (trial % 4 >= 2) factor = -factor;
    if (trial % 3 == 2) content.loop_fraction = uint32_t(random());
    content.rate_factor = factor;
    const size_t samples = 1500;
    const Played expected = ReferenceRepeat(content, FixedIncrement(factor), samples);

    Rig rig(content, Options(blocks[trial % std::size(blocks)]));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Int(pin::MODE, MODE_REPEAT);
    rig.Float(pin::GATE, 1.0f);
    if (trial % 5 != 0) CutRandomly(rig, random, samples);
    rig.Run(int32_t(samples));
    ASSERT_EQ(Head(rig.Left(), samples), expected.left)
        << "trial " << trial << " factor " << factor << " length " << content.left.size();
    ASSERT_EQ(Head(rig.Right(), samples), expected.right) << "trial " << trial;
  }
}

// The modulated routines against the plain model: rates that wander, turn
// and hold (a rate out of all range holds the position), loops with and
// without a fraction, wrapping at both ends, in calls of many sizes.
TEST(FastPath, ModulatedPlayGivesWhatPlainModulatedPlayGives) {
  std::mt19937 random(5150);
  std::uniform_int_distribution<int32_t> length(2, 300);
  std::uniform_real_distribution<float> drift(-0.02f, 0.02f);
  const size_t blocks[] = {1, 2, 3, 5, 7, 64, 257, 4096};
  const float huge = 1e30f;
  for (int trial = 0; trial < 96; ++trial) {
    host::SampleContent content = RandomContent(random, length(random), trial % 2 == 1);
    content.rate_factor = 0.3f + float(random() % 27) / 10.0f;
    if (trial % 3 == 0) content.loop_fraction = uint32_t(random());
    const size_t samples = 1500;
    std::vector<float> rates;
    float rate = 0.1f;
    for (size_t k = 0; k < samples; ++k) {
      rate = std::clamp(rate + drift(random), -0.6f, 0.6f);  // turns now and then
      rates.push_back(trial % 8 == 5 && k % 97 == 13 ? huge : rate);
    }
    const size_t block = blocks[trial % std::size(blocks)];
    const Played expected = ReferenceModulatedRepeat(content, rates, block, samples);

    Rig rig(content, Options(int32_t(block)));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Int(pin::MODE, MODE_REPEAT);
    rig.Int(pin::ACCURACY, 1);
    rig.Stream(pin::RATE, rates);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(int32_t(samples));
    ASSERT_EQ(Head(rig.Left(), samples), expected.left)
        << "trial " << trial << " block " << block << " length " << content.left.size();
    ASSERT_EQ(Head(rig.Right(), samples), expected.right) << "trial " << trial;
  }
}

struct Scenario {
  const char* what;
  bool stereo;
  int32_t mode;
  float factor;
  uint32_t loop_fraction;
  std::vector<float> rate;  // empty: the default, static
  int16_t accuracy;
  bool gate_streams;
  // Position error the design allows per call boundary, in value steps.
  double carried;
};

void Apply(Rig& rig, const Scenario& s, size_t samples) {
  rig.Int(pin::MODE, s.mode);
  rig.Int(pin::ACCURACY, s.accuracy);
  if (!s.rate.empty()) rig.Stream(pin::RATE, s.rate);
  if (s.gate_streams) {
    std::vector<float> gate;
    for (size_t k = 0; k < samples; ++k) gate.push_back((k / 97) % 3 == 2 ? 0.0f : 1.0f);
    rig.Stream(pin::GATE, gate);
  } else {
    rig.Float(pin::GATE, 1.0f);
    rig.Float(pin::GATE, 0.0f, 700);
    rig.Float(pin::GATE, 1.0f, 760);
    rig.Float(pin::GATE, 0.0f, 1500);
  }
}

TEST(Invariance, EveryRoutineGivesTheSameOutputsWhateverTheSplit) {
  std::mt19937 random(77);
  std::vector<float> wobble;
  std::uniform_real_distribution<float> rate(-0.35f, 0.6f);
  for (int k = 0; k < 2200; ++k) wobble.push_back(rate(random));
  const uint32_t quarter = 0x40000000u;
  // clang-format off
  const Scenario scenarios[] = {
      {"copy mono", false, MODE_REPEAT, 1.0f, 0, {}, 1, false, 0},
      {"copy stereo backward", true, MODE_OSC, -1.0f, 0, {}, 1, false, 0},
      {"lerp mono", false, MODE_REPEAT, 0.77f, quarter, {}, 1, false, 0},
      {"lerp stereo backward", true, MODE_OSC, -1.3f, quarter, {}, 1, false, 0},
      {"lerp End", false, MODE_END, 2.5f, 0, {}, 0, false, 0},
      // At accuracy Low a streaming rate is taken once per call: a constant
      // stream keeps the outputs free of the split.
      {"lerp low, streaming rate", true, MODE_REPEAT, 0.9f, quarter, {0.037f}, 0, false, 0},
      // The modulated routines carry the position between calls to 2^-31 of
      // a value step, so outputs may differ by that much per call boundary.
      {"modulated mono", false, MODE_REPEAT, 1.0f, quarter, wobble, 1, false, std::ldexp(1.0, -31)},
      {"modulated stereo", true, MODE_OSC, 0.6f, 0, wobble, 1, false, std::ldexp(1.0, -31)},
      {"split over copy", false, MODE_REPEAT, 1.0f, 0, {}, 1, true, 0},
      {"split over lerp", true, MODE_END, 0.45f, 0, {}, 1, true, 0},
      {"split over modulated", false, MODE_OSC, 1.0f, quarter, wobble, 1, true, std::ldexp(1.0, -31)},
  };
  // clang-format on
  const size_t samples = 2000;
  for (const Scenario& s : scenarios) {
    host::SampleContent content = RandomContent(random, 173, s.stereo);
    content.rate_factor = s.factor;
    content.loop_fraction = s.loop_fraction;
    Rig whole(content, Options(4096));
    ASSERT_TRUE(whole.ok()) << whole.error();
    Apply(whole, s, samples);
    whole.Run(int32_t(samples));
    const std::vector<float> left = Head(whole.Left(), samples);
    const std::vector<float> right = Head(whole.Right(), samples);
    bool sounded = false;
    for (float v : left) sounded = sounded || v != 0.0f;
    ASSERT_TRUE(sounded) << s.what << " plays something";

    for (int32_t block : {1, 2, 5, 64, 333}) {
      Rig split(content, Options(block));
      ASSERT_TRUE(split.ok()) << split.error();
      Apply(split, s, samples);
      CutRandomly(split, random, uint32_t(samples));
      split.Run(int32_t(samples));
      // Every call boundary of either run before a sample may have moved its
      // position by `carried`; values lie in [-1, 1], so the sample by twice that.
      const auto& made = split.patch().ProcessCalls();
      const size_t whole_calls = whole.patch().ProcessCalls().size();
      size_t calls = 0;
      for (size_t k = 0; k < samples; ++k) {
        while (calls < made.size() && made[calls].clock <= k) ++calls;
        const std::string where = std::string(s.what) + " block " + std::to_string(block) +
                                  " sample " + std::to_string(k);
        if (s.carried == 0.0) {
          ASSERT_EQ(split.Left()[k], left[k]) << where;
          ASSERT_EQ(split.Right()[k], right[k]) << where;
        } else {
          const double allowed = 2.0 * s.carried * double(calls + whole_calls) + 1e-6;
          ASSERT_NEAR(split.Left()[k], left[k], allowed) << where;
          ASSERT_NEAR(split.Right()[k], right[k], allowed) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvath_test
