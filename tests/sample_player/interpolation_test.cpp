// Interpolating play: the weight, fractional loop ends, the modulated rate,
// and the rounding control the modulated routines must hand back.
#include <emmintrin.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "rig.h"

namespace korvath_test {
namespace {

TEST(Interpolation, HalfIncrementGivesTheMidpoints) {
  for (bool stereo : {false, true}) {
    Rig rig(stereo ? StereoRamp(16) : Ramp(16));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Float(pin::RATE, 0.05f);  // with root pitch 0.1 and factor 1: 0.5
    rig.Float(pin::GATE, 1.0f);
    rig.Run(40);
    for (int k = 0; k < 30; ++k) {
      EXPECT_EQ(rig.Left()[k], 0.5f * float(k)) << k;
      EXPECT_EQ(rig.Right()[k], stereo ? -0.5f * float(k) : 0.5f * float(k)) << k;
    }
    EXPECT_EQ(rig.Left()[30], 0.0f) << "End mode stops short of the last value";
  }
}

TEST(Interpolation, TheWeightComesFromTheFractionsTop23Bits) {
  // An increment of 511 units of 2^-32: the fraction after k samples is 511k,
  // and only 511k >> 9 of it weighs (511 alone weighs nothing).
  host::SampleContent content = Ramp(4);
  content.rate_factor = std::ldexp(511.0f, -32);
  Rig rig(content);
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Float(pin::GATE, 1.0f);
  rig.Run(2000);
  for (uint32_t k = 0; k < 2000; ++k) {
    EXPECT_EQ(rig.Left()[k], std::ldexp(float((511u * k) >> 9), -23)) << k;
  }
}

TEST(Interpolation, AFractionalLoopKeepsItsOvershootPassAfterPass) {
  host::SampleContent content = Ramp(101);
  content.loop_fraction = uint32_t(std::nearbyint(0.3 * 4294967296.0));
  Rig rig(content);
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Int(pin::MODE, MODE_REPEAT);
  rig.Float(pin::GATE, 1.0f);
  rig.Run(1000);
  // The loop spans 100.3 values: each pass starts 0.3 earlier in its first value.
  std::vector<double> starts = {rig.Left()[0]};
  for (size_t k = 1; k < 1000; ++k) {
    if (rig.Left()[k] < rig.Left()[k - 1]) starts.push_back(rig.Left()[k]);
  }
  ASSERT_GE(starts.size(), 9u);
  double expected = 0.0;
  for (size_t pass = 0; pass < starts.size(); ++pass) {
    EXPECT_NEAR(starts[pass], expected, 1e-6) << "pass " << pass;
    expected = std::fmod(expected + 0.7, 1.0);
  }
  EXPECT_NEAR(starts[1], 0.7, 1e-6);
  EXPECT_NEAR(starts[2], 0.4, 1e-6);
  EXPECT_NEAR(starts[3], 0.1, 1e-6);
}

TEST(Interpolation, EndModeIgnoresTheLoopFraction) {
  host::SampleContent content = Ramp(101);
  content.loop_fraction = uint32_t(std::nearbyint(0.3 * 4294967296.0));
  Rig rig(content);
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Float(pin::GATE, 1.0f);
  rig.Run(200);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(rig.Left()[k], float(k)) << k;
  for (int k = 100; k < 200; ++k) EXPECT_EQ(rig.Left()[k], 0.0f) << k;
}

TEST(ModulatedRate, FollowsEverySampleAndTurnsWithItsSign) {
  // Rates that are exact in binary: ten times them steps the position exactly.
  std::vector<float> rate;
  for (int k = 0; k < 10; ++k) rate.push_back(0.125f);   // +1.25 per sample
  for (int k = 0; k < 30; ++k) rate.push_back(-0.25f);   // -2.5: turns, then wraps below 0
  for (int k = 0; k < 40; ++k) rate.push_back(0.3125f);  // +3.125: wraps past the end
  for (bool stereo : {false, true}) {
    Rig rig(stereo ? StereoRamp(32) : Ramp(32));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Int(pin::MODE, MODE_REPEAT);
    rig.Stream(pin::RATE, rate);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(int32_t(rate.size()));
    double p = 0.0;
    for (size_t k = 0; k < rate.size(); ++k) {
      EXPECT_EQ(rig.Left()[k], float(p)) << k;
      EXPECT_EQ(rig.Right()[k], float(stereo ? -p : p)) << k;
      p += 10.0 * rate[k];
      if (p < 0.0) p += 32.0;  // below index 0: forward by the loop, whatever the end
      if (p >= 32.0) p -= 32.0;
    }
  }
}

TEST(ModulatedRate, AValueBesideTheLowestFloatNeverRoundsToMinusInfinity) {
  // The positions round toward minus infinity: 1 + 2^-26, then 1 + 2^-50,
  // then 1 - 2^-76, which lands on 1 - 2^-53. Between 1 and the lowest
  // float at that weight, a + t (b - a) rounded down lies a hair below the
  // lowest float; written as a float under the same rounding it would be
  // minus infinity, under the host's it is the lowest float. The fault the
  // fuzz seed finding_lerp_mod_rounds_below_lowest_float found, as a case
  // that reads and runs in every build.
  const float lowest = std::numeric_limits<float>::lowest();
  host::SampleContent content;
  content.left = {1.0f, lowest, lowest, lowest};
  content.left_after = lowest;
  // Steps of ten times these: 1 + 2^-26, -(2^-26 - 2^-50), -(2^-50 + 2^-76), then none.
  const std::vector<float> rate = {0.1f, -std::ldexp(13421772.0f, -53),
                                   -std::ldexp(13421773.0f, -77), 0.0f};
  Rig rig(content);
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Int(pin::ACCURACY, 1);
  rig.Float(pin::ROOT, 0.1f);
  rig.Stream(pin::RATE, rate);
  rig.Float(pin::GATE, 1.0f);
  rig.Run(8);
  EXPECT_EQ(Head(rig.Left(), 8),
            (std::vector<float>{1.0f, lowest, lowest, lowest, lowest, lowest, lowest, lowest}));
}

uint16_t X87ControlWord() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

TEST(ModulatedRate, HandsTheHostsRoundingBackOnEveryWayOut) {
  struct Row {
    const char* what;
    int32_t block;
  };
  // Ramp(6) in End mode at 1.5625 per sample (ratios exact in every rounding
  // mode): the pass ends after 4 samples.
  const Row rows[] = {{"a wrap on the last sample of a call", 4},
                      {"a silent remainder after the wrap", 8}};
  for (int host_mode : {FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    for (const Row& row : rows) {
      ASSERT_EQ(std::fesetround(host_mode), 0);
      const uint32_t mxcsr = _mm_getcsr() & 0x6000u;
      const uint16_t x87 = X87ControlWord();
      {
        Rig rig(Ramp(6), Options(row.block));  // Open takes the host's rounding
        ASSERT_TRUE(rig.ok()) << rig.error();
        rig.Float(pin::ROOT, 0.125f);
        rig.Stream(pin::RATE, {0.125f});
        rig.Float(pin::GATE, 1.0f);
        for (int block = 0; block < 3; ++block) {
          rig.patch().RunBlocks(1);
          EXPECT_EQ(std::fegetround(), host_mode) << row.what << " block " << block;
          EXPECT_EQ(_mm_getcsr() & 0x6000u, mxcsr) << row.what << " block " << block;
          EXPECT_EQ(X87ControlWord(), x87) << row.what << " block " << block;
        }
        EXPECT_EQ(Head(rig.Left(), 6),
                  (std::vector<float>{0.0f, 1.5625f, 3.125f, 4.6875f, 0.0f, 0.0f}))
            << row.what;
      }
      std::fesetround(FE_TONEAREST);
    }
  }
}

}  // namespace
}  // namespace korvath_test
