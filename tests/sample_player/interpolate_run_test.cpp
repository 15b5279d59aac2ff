// The four-at-a-time interpolation against the one-at-a-time definition, bit
// for bit: many positions, increments, values and splits into calls, in every
// rounding mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "fixed_point.h"
#include "interpolate.h"

namespace korvath {
namespace {

// The definition, one position at a time.
template <bool Stereo>
void Definition(const float* l, const float* r, float* left, float* right, uint64_t position,
                uint64_t increment, int32_t n) {
  for (int32_t k = 0; k < n; ++k, position += increment) {
    const int32_t i = IndexOf(int64_t(position));
    const double t = Weight23(FractionOf(int64_t(position)));
    left[k] = Interpolate(l, i, t);
    right[k] = Stereo ? Interpolate(r, i, t) : left[k];
  }
}

// Any float at all, denormals, zeros of both signs and infinities among
// them. NaNs all carry one pattern: where two with different payloads meet in
// one sum, which survives is the compiler's pick in the scalar code too.
float AnyFloat(std::mt19937& random) {
  uint32_t bits = uint32_t(random());
  if (random() % 16 == 0) bits &= 0x80FFFFFFu;  // many tiny values
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN() : value;
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

template <bool Stereo>
void CompareOver(std::mt19937& random, const std::vector<float>& l, const std::vector<float>& r) {
  const int32_t last = int32_t(l.size()) - 2;  // the last index read as a first point
  std::uniform_int_distribution<int32_t> count(0, 300);
  for (int trial = 0; trial < 4000; ++trial) {
    const int32_t n = count(random);
    // Increments from a few 2^-32 steps up to about seven values.
    uint64_t magnitude = (uint64_t(random()) << 32 | random()) >> (random() % 64);
    if (trial % 5 == 0) magnitude = uint64_t(1 + random() % 7) << 32;  // whole values
    magnitude = std::max<uint64_t>(1, magnitude % (uint64_t(7) << 32));
    const bool backward = random() % 2 == 0;
    const uint64_t travel = magnitude * uint64_t(std::max(n - 1, 0));
    if ((travel >> 32) + 1 > uint64_t(last)) continue;  // no room for the stretch
    const uint64_t room = (uint64_t(last) << 32) - travel;
    const uint64_t offset = (uint64_t(random()) << 32 | random()) % room;
    const uint64_t position = backward ? offset + travel : offset;
    const uint64_t increment = backward ? uint64_t(0) - magnitude : magnitude;

    std::vector<float> want_left(size_t(n) + 1), want_right(size_t(n) + 1);
    Definition<Stereo>(l.data(), r.data(), want_left.data(), want_right.data(), position, increment,
                       n);
    // The same stretch cut into calls of random length; each starts at the
    // position the one before answered.
    std::vector<float> left(size_t(n) + 1), right(size_t(n) + 1);
    uint64_t at = position;
    for (int32_t done = 0; done < n;) {
      const int32_t part = std::min(n - done, 1 + int32_t(random() % 40));
      at = InterpolateRun<Stereo>(l.data(), r.data(), left.data() + done, right.data() + done, at,
                                  increment, part);
      done += part;
    }
    ASSERT_EQ(at, position + uint64_t(n) * increment) << "trial " << trial;
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_EQ(Bits(left[size_t(k)]), Bits(want_left[size_t(k)]))
          << "trial " << trial << " sample " << k << " position " << position << " increment "
          << int64_t(increment);
      ASSERT_EQ(Bits(right[size_t(k)]), Bits(want_right[size_t(k)]))
          << "trial " << trial << " sample " << k;
    }
  }
}

TEST(InterpolateRun, GivesTheDefinitionsBitsEverywhere) {
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  const char* names[] = {"to nearest", "downward", "upward", "toward zero"};
  std::mt19937 random(4404);
  std::vector<float> l(2051), r(2051);
  for (size_t m = 0; m < std::size(modes); ++m) {
    SCOPED_TRACE(names[m]);
    for (float& v : l) v = AnyFloat(random);
    for (float& v : r) v = AnyFloat(random);
    ASSERT_EQ(std::fesetround(modes[m]), 0);
    CompareOver<false>(random, l, r);
    CompareOver<true>(random, l, r);
    std::fesetround(FE_TONEAREST);
  }
}

}  // namespace
}  // namespace korvath
