// A plain model of fixed-increment play with the gate held in Repeat mode:
// one sample at a time, the end tested after every step, no fast path.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sehost/sample_store.h"

namespace korvath_test {

struct Played {
  std::vector<float> left, right;
};

// The increment as the player takes it from ratios of 1 and a record factor.
inline int64_t FixedIncrement(float factor) {
  return static_cast<int64_t>(std::nearbyint(double(factor) * 4294967296.0));
}

inline float ValueAt(const std::vector<float>& values, float after, int64_t i) {
  return i < int64_t(values.size()) ? values[size_t(i)] : after;
}

inline Played ReferenceRepeat(const host::SampleContent& content, int64_t increment, size_t count) {
  const int64_t length = int64_t(content.left.size());
  const int64_t last = length - 1;
  const int64_t end = content.loop_fraction != 0 ? last : length;
  const int64_t loop = end * 4294967296LL + content.loop_fraction;
  const bool backward = increment < 0;
  int64_t p = backward ? last * 4294967296LL : 0;
  const bool stereo = !content.right.empty();
  Played out;
  for (size_t k = 0; k < count; ++k) {
    const int64_t i = p >> 32;
    uint32_t bits = 0x3F800000u | (uint32_t(p) >> 9);
    float weight;
    std::memcpy(&weight, &bits, sizeof weight);
    weight -= 1.0f;
    auto lerp = [&](const std::vector<float>& v, float after) {
      const double a = ValueAt(v, after, i);
      return float(a + double(weight) * (double(ValueAt(v, after, i + 1)) - a));
    };
    out.left.push_back(lerp(content.left, content.left_after));
    out.right.push_back(stereo ? lerp(content.right, content.right_after) : out.left.back());
    p += increment;
    if (!backward && p >= loop) p %= loop;
    if (backward && p < 0) p = ((p % loop) + loop) % loop;
  }
  return out;
}

}  // namespace korvath_test
