// A plain model of fixed-increment play with the gate held in Repeat mode:
// one sample at a time, the end tested after every step, no fast path.
#pragma once

#include <emmintrin.h>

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

// A plain model of modulated play (accuracy High, rate streaming, ratios of
// 1 but for the stream) with the gate held in Repeat mode, in calls of
// `block` samples: a double position moved at every sample, floor from the
// conversion under round-toward-minus-infinity (all position arithmetic
// inside a call rounds so; the interpolation rounds as the host does), both
// ends tested after every step, and the position carried between calls in
// fixed point with a 31-bit fraction.
namespace modulated {

constexpr double FRACTION_31 = 2147483648.0;

inline int32_t Floor(double value) { return _mm_cvtsd_si32(_mm_set_sd(value)); }

// Out of line, so that the compiler cannot move it across a change of the
// rounding control around the call.
__attribute__((noinline)) inline float Lerp(double a, double b, double t) {
  return float(a + t * (b - a));
}

struct State {
  int32_t position = 0;
  uint32_t fraction = 0;
};

// One call from `first` on, up to `count` samples or a wrap; answers the
// samples produced. Kept out of line, so that none of the caller's
// arithmetic moves into the stretch that rounds down.
__attribute__((noinline)) inline size_t Segment(const host::SampleContent& content,
                                                const std::vector<float>& rates, size_t first,
                                                size_t count, State& state, Played& out) {
  const int64_t length = int64_t(content.left.size());
  const int32_t end = int32_t(content.loop_fraction != 0 ? length - 1 : length);
  const int64_t loop = int64_t(end) * 4294967296LL + content.loop_fraction;
  const bool stereo = !content.right.empty();
  const double scale = double(10.0f * 0.1f) * 10.0 * double(content.rate_factor);
  auto rate = [&](size_t k) { return k < rates.size() ? rates[k] : rates.back(); };
  const uint32_t host = _mm_getcsr();
  _mm_setcsr((host & ~0x6000u) | 0x2000u);
  double p = double(state.position) + double(state.fraction >> 1) / FRACTION_31;
  int32_t i = Floor(p);
  double t = p - i;
  size_t k = 0;
  bool wrapped = false;
  for (; k < count && !wrapped; ++k) {
    auto lerp = [&](const std::vector<float>& v, float after) {
      const double a = ValueAt(v, after, i);
      const double b = ValueAt(v, after, int64_t(i) + 1);
      _mm_setcsr(host);
      const float y = Lerp(a, b, t);
      _mm_setcsr((host & ~0x6000u) | 0x2000u);
      return y;
    };
    out.left.push_back(lerp(content.left, content.left_after));
    out.right.push_back(stereo ? lerp(content.right, content.right_after) : out.left.back());
    const double next = p + double(rate(first + k)) * scale;
    const int32_t j = Floor(next);
    if (j < 0 || j >= end) {
      if (!(next >= -2147483648.0 && next < 2147483648.0)) continue;  // holds
      const uint32_t f = uint32_t(Floor((next - j) * FRACTION_31)) * 2;
      int64_t at = int64_t(j) * 4294967296LL + f;
      if (j < 0) {
        at = ((at + loop) % loop + loop) % loop;
        wrapped = true;
      } else if (j > end || f >= content.loop_fraction) {
        at = (at - loop) % loop;
        wrapped = true;
      }
      if (wrapped) {
        state.position = int32_t(at >> 32);
        state.fraction = uint32_t(at);
        continue;
      }
    }
    p = next;
    i = j;
    t = next - j;
  }
  if (!wrapped) {
    // To nearest, ties to even, from the floor.
    const double scaled = t * FRACTION_31;
    int64_t f = Floor(scaled);
    const double rest = scaled - double(f);
    if (rest > 0.5 || (rest == 0.5 && f % 2 != 0)) ++f;
    if (f < int64_t(FRACTION_31)) {
      state = {i, uint32_t(f) * 2};
    } else if (i < length - 1) {
      state = {i + 1, 0};
    } else {
      state = {i, 0xFFFFFFFEu};
    }
  }
  _mm_setcsr(host);
  return k;
}

}  // namespace modulated

inline Played ReferenceModulatedRepeat(const host::SampleContent& content,
                                       const std::vector<float>& rates, size_t block,
                                       size_t count) {
  Played out;
  modulated::State state;
  for (size_t call = 0; call < count; call += block) {
    for (size_t done = 0; done < block;) {
      done += modulated::Segment(content, rates, call + done, block - done, state, out);
    }
  }
  out.left.resize(count);
  out.right.resize(count);
  return out;
}

}  // namespace korvath_test
