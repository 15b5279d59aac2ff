// No input makes the player read outside the record's values: each channel
// sits between two inaccessible pages, so a stray read ends the test.
#include <cmath>
#include <limits>
#include <vector>

#include "reference.h"
#include "rig.h"

namespace korvath_test {
namespace {

constexpr int32_t GUARDED_LENGTH = 1023;  // with the value after it, one page of floats

// The left values run from 0 to 1022 with 1023 after the last, so no magnitude exceeds
// GUARDED_LENGTH; the bound tested below rests on that.
host::SampleContent Guarded(bool stereo) {
  host::SampleContent content = stereo ? StereoRamp(GUARDED_LENGTH) : Ramp(GUARDED_LENGTH);
  content.guarded = true;
  return content;
}

const float INF = std::numeric_limits<float>::infinity();
// The trailing underscore keeps the name apart from the NAN macro of <cmath>.
const float NAN_ = std::numeric_limits<float>::quiet_NaN();

struct Wild {
  const char* what;
  float rate, root, factor;
  std::vector<float> stream;  // empty: static rate
  int16_t accuracy;
  // A rate or root of 0.1 counts as a ratio of 1, so with both at 0.1 the factor alone is the
  // step: -2.1e9 lies within the signed 32-bit whole part, 1e38 does not.
  bool fits;  // rate x root x factor, without the stream, is an increment 32.32 can hold
};

// clang-format off
const Wild WILD[] = {
    // what                          rate   root   factor    stream                                                        accuracy fits
    {"infinite rate",                INF,   0.1f,  1.0f,     {},                                                           1,       false},
    {"minus infinite rate",          -INF,  0.1f,  1.0f,     {},                                                           1,       false},
    {"NaN rate",                     NAN_,  0.1f,  1.0f,     {},                                                           1,       false},
    {"huge rate",                    1e30f, 0.1f,  1.0f,     {},                                                           1,       false},
    {"infinite root pitch",          0.1f,  INF,   1.0f,     {},                                                           1,       false},
    {"NaN root pitch",               0.1f,  NAN_,  1.0f,     {},                                                           1,       false},
    {"huge factor",                  0.1f,  0.1f,  1e38f,    {},                                                           1,       false},
    {"NaN factor",                   0.1f,  0.1f,  NAN_,     {},                                                           1,       false},
    {"minus infinite factor",        0.1f,  0.1f,  -INF,     {},                                                           1,       false},
    {"step longer than the loop",    0.1f,  0.1f,  3000.7f,  {},                                                           1,       true},
    {"step just inside 32.32",       0.1f,  0.1f,  -2.1e9f,  {},                                                           1,       true},
    {"wild stream, High",            0.1f,  0.1f,  1.0f,     {0.1f, NAN_, 3e8f, -INF, -1e30f, 0.05f, INF, -4e7f, 1e-30f}, 1,       true},
    {"wild stream, Low",             0.1f,  0.1f,  1.0f,     {NAN_, 3e8f, -INF, -1e30f, INF, 0.05f},                      0,       true},
    {"infinite root, streaming",     0.1f,  INF,   1.0f,     {0.1f, -0.2f},                                                1,       false},
};
// clang-format on

TEST(Robustness, NoInputReadsOutsideTheRecord) {
  for (const Wild& wild : WILD) {
    // Modes outside the list are taken as they come: they loop, and the wrap
    // stores them as the play state.
    for (int32_t mode : {MODE_END, MODE_REPEAT, MODE_OSC, 0, 9}) {
      for (bool stereo : {false, true}) {
        host::SampleContent content = Guarded(stereo);
        content.rate_factor = wild.factor;
        // A nonzero fraction puts the loop end between two values, here about 0.62 past index
        // 1022, so interpolation near the end also needs the value after the last.
        content.loop_fraction = mode == MODE_OSC ? 0x9E3779B9u : 0;
        Rig rig(content, Options(61));
        ASSERT_TRUE(rig.ok()) << rig.error();
        rig.Int(pin::MODE, mode);
        rig.Int(pin::ACCURACY, wild.accuracy);
        rig.Float(pin::RATE, wild.rate);
        rig.Float(pin::ROOT, wild.root);
        if (!wild.stream.empty()) {
          // The row's few values repeat over 3000 samples. Starting at clock 5, the stream takes
          // over from the static rate inside the first block of 61.
          std::vector<float> stream;
          for (int k = 0; k < 3000; ++k) stream.push_back(wild.stream[k % wild.stream.size()]);
          rig.Stream(pin::RATE, stream, 5);
        }
        rig.Float(pin::GATE, 1.0f);
        // Release and renewed hold both fall inside a block of 61, not on its edge, so the gate
        // changes while a wild increment is in force.
        rig.Float(pin::GATE, 0.0f, 1700);
        rig.Float(pin::GATE, 1.0f, 1750);
        rig.Run(3000);
        // A NaN output fails too, because any comparison with NaN is false. The magnitude is taken
        // since the right channel of a stereo ramp is negative.
        for (size_t k = 0; k < rig.Left().size(); ++k) {
          // Every value lies in [0, length]; so does any interpolation between two of them.
          ASSERT_TRUE(std::fabs(rig.Left()[k]) <= float(GUARDED_LENGTH)) << wild.what << " " << k;
          ASSERT_TRUE(std::fabs(rig.Right()[k]) <= float(GUARDED_LENGTH)) << wild.what << " " << k;
        }
      }
    }
  }
}

TEST(Robustness, AnIncrementThatDoesNotFitHoldsThePosition) {
  for (const Wild& wild : WILD) {
    // Only the static product counts here: the row with an infinite root runs without its stream.
    if (wild.fits) continue;
    // The base of 5 tells a held position from silence, which would give 0. Rows of minus infinity
    // must also stand at the first value, 5, and not at the last, 1027, where backward play
    // begins.
    host::SampleContent content = Ramp(GUARDED_LENGTH, 5.0f);
    content.guarded = true;
    content.rate_factor = wild.factor;
    Rig rig(content);
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Int(pin::MODE, MODE_REPEAT);
    rig.Float(pin::RATE, wild.rate);
    rig.Float(pin::ROOT, wild.root);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(500);
    for (size_t k = 0; k < 500; ++k) ASSERT_EQ(rig.Left()[k], 5.0f) << wild.what << " " << k;
    // The two reports are the start of streaming, one for each output; settling into silence would
    // add two more.
    EXPECT_EQ(rig.patch().StatusReports().size(), 2u) << wild.what << ": it plays, standing still";
  }
}

TEST(Robustness, AStepLongerThanTheLoopLandsWhereTheRemainderTakesIt) {
  for (float factor : {3000.7f, -2500.3f, 1e9f}) {
    host::SampleContent content = Guarded(true);
    content.rate_factor = factor;
    content.loop_fraction = 0x12345678u;
    const Played expected = ReferenceRepeat(content, FixedIncrement(factor), 700);
    Rig rig(content, Options(50));
    ASSERT_TRUE(rig.ok()) << rig.error();
    // Rate and root keep their defaults, which the model takes as ratios of 1, so the record's
    // factor is the whole increment.
    rig.Int(pin::MODE, MODE_REPEAT);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(700);
    EXPECT_EQ(Head(rig.Left(), 700), expected.left) << factor;
    EXPECT_EQ(Head(rig.Right(), 700), expected.right) << factor;
  }
}

// On a ramp from 0 the interpolated output equals the position, so the outputs show each step
// directly. The first ones are 0, 1.25, 1.25, 3.75, 3.75, 3.75, 3.125, 3.125, 8.125: the NaN, the
// infinities, -1e30 and 5e8 leave the position where it was.
TEST(Robustness, AModulatedStepOutOfRangeCountsAsZero) {
  // Exact steps on a ramp, with steps that leave the index range in between.
  const std::vector<float> stream = {0.125f, NAN_, 0.25f, INF, -1e30f, -0.0625f, 5e8f, 0.5f, -INF};
  Rig rig(Guarded(false));
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Int(pin::MODE, MODE_REPEAT);
  std::vector<float> rate;
  for (int k = 0; k < 900; ++k) rate.push_back(stream[k % stream.size()]);
  rig.Stream(pin::RATE, rate);
  rig.Float(pin::GATE, 1.0f);
  rig.Run(900);
  double p = 0.0;
  for (size_t k = 0; k < rate.size(); ++k) {
    ASSERT_EQ(rig.Left()[k], float(p)) << k;
    // The finite steps in range are 1.25, 2.5, -0.625 and 5, all exact in binary, so the sum
    // gathers no rounding error and can be compared for equality.
    const double step = 10.0 * rate[k];
    // One comparison holds the position for NaN, infinite and oversized steps alike, since it is
    // false for NaN as well.
    if (std::fabs(p + step) < 2147483648.0) p += step;
    if (p >= GUARDED_LENGTH) p -= GUARDED_LENGTH;
    if (p < 0.0) p += GUARDED_LENGTH;
  }
}

}  // namespace
}  // namespace korvath_test
