// Linear interpolation between two neighbouring values of one channel: one
// value at a time, and four at a time in SSE2 for the stretches that no end
// test interrupts; and the positions that modulated play interpolates at.
#pragma once

#include <emmintrin.h>
#include <x86intrin.h>

#include <cstdint>

#include "fixed_point.h"
#include "rounding.h"
#include "sample_record.h"

namespace korvath {

// Reads values[i] and values[i + 1]: i + 1 may be the channel's length, the
// value the store keeps readable after the last one.
static_assert(SAMPLE_GUARD_VALUES >= 1, "interpolation at the last value reads one past it");

inline float Interpolate(const float* values, int32_t i, double weight) {
  const double a = values[i];
  return float(a + weight * (double(values[i + 1]) - a));
}

namespace lanes {

// Values i and i + 1 of a channel, one 64-bit read, as doubles: (a, b).
inline __m128d Pair(const float* values, int32_t i) {
  const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i));
  return _mm_cvtps_pd(_mm_castsi128_ps(pair));
}

// a + t * (b - a) in double for two positions, rounded once to float:
// Interpolate per lane. Float lanes would round b - a and the product on
// their own: not the double result.
inline __m128 Mix(__m128d pair0, __m128d pair1, __m128d t) {
  const __m128d a = _mm_unpacklo_pd(pair0, pair1);
  const __m128d b = _mm_unpackhi_pd(pair0, pair1);
  return _mm_cvtpd_ps(_mm_add_pd(a, _mm_mul_pd(t, _mm_sub_pd(b, a))));
}

// The same for four positions, into one vector of floats.
inline __m128 Mix4(const float* values, int32_t i0, int32_t i1, int32_t i2, int32_t i3, __m128d t01,
                   __m128d t23) {
  return _mm_movelh_ps(Mix(Pair(values, i0), Pair(values, i1), t01),
                       Mix(Pair(values, i2), Pair(values, i3), t23));
}

}  // namespace lanes

// Interpolated values at `position`, `position` + `increment`, ... (32.32,
// n of them) into left[0 .. n) and right[0 .. n), the mono routines writing
// the left channel's to both; answers the position after the last. Every
// index must be one the end test has cleared: no test happens here. The
// same values as Interpolate with Weight23 at each position, bit for bit and
// in every rounding mode, since each lane does the same operations in the
// same order.
template <bool Stereo>
uint64_t InterpolateRun(const float* l, const float* r, float* __restrict left,
                        float* __restrict right, uint64_t position, uint64_t increment, int32_t n) {
  // The index advances in the integer unit with add and add-with-carry: the
  // vector unit is the busy one. Four indices in vector lanes cost more
  // there than the whole index arithmetic costs here.
  uint32_t fraction = FractionOf(int64_t(position));
  uint32_t index = uint32_t(IndexOf(int64_t(position)));
  const uint32_t step_fraction = FractionOf(int64_t(increment));
  const uint32_t step_index = uint32_t(IndexOf(int64_t(increment)));
  auto advance = [&] {
    const int32_t at = int32_t(index);
    _addcarry_u32(_addcarry_u32(0, fraction, step_fraction, &fraction), index, step_index, &index);
    return at;
  };
  // The weights' fractions of four positions in a row: the low words add
  // without the high ones, so 32-bit lanes carry them.
  __m128i fractions =
      _mm_setr_epi32(int32_t(fraction), int32_t(fraction + step_fraction),
                     int32_t(fraction + 2 * step_fraction), int32_t(fraction + 3 * step_fraction));
  const __m128i fractions_step = _mm_set1_epi32(int32_t(4 * step_fraction));
  const __m128i exponent_zero = _mm_set1_epi32(0x3F800000);
  const __m128 one = _mm_set1_ps(1.0f);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    // Weight23 per lane: the top 23 bits under the exponent of 1.0, less 1.0.
    const __m128 w = _mm_sub_ps(
        _mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(fractions, 9), exponent_zero)), one);
    fractions = _mm_add_epi32(fractions, fractions_step);
    const __m128d t01 = _mm_cvtps_pd(w);
    const __m128d t23 = _mm_cvtps_pd(_mm_movehl_ps(w, w));
    const int32_t i0 = advance();
    const int32_t i1 = advance();
    const int32_t i2 = advance();
    const int32_t i3 = advance();
    const __m128 y = lanes::Mix4(l, i0, i1, i2, i3, t01, t23);
    _mm_storeu_ps(left + k, y);
    _mm_storeu_ps(right + k, Stereo ? lanes::Mix4(r, i0, i1, i2, i3, t01, t23) : y);
  }
  position = uint64_t(index) << 32 | fraction;
  for (; k < n; ++k, position += increment) {
    const int32_t i = IndexOf(int64_t(position));
    const double weight = Weight23(FractionOf(int64_t(position)));
    const float y = Interpolate(l, i, weight);
    left[k] = y;
    right[k] = Stereo ? Interpolate(r, i, weight) : y;
  }
  return position;
}

// The positions of up to `limit` (>= 1) samples from *position on, the rate
// times `scale` added at each, rounded as the control is set: their floors
// into at[] (the conversion's rounding: floor only when rounding down) and
// their weights, each position less its floor, into weights[], from entry 1
// on (entry 0 is the caller's, for *position). Stops after the first sample
// whose next floor lies outside 0 .. end - 1. Answers the samples made and
// leaves in *position the position after the last, whose floor and weight
// are entry `made`. Entries up to `limit` may be written. Out of line, so
// that its loop holds nothing but the chain (a caller's values would crowd
// the registers), and so that none of its arithmetic moves across the
// caller's changes of rounding.
__attribute__((noinline)) inline int32_t PositionChain(const float* rate, double scale,
                                                       int32_t limit, uint32_t end,
                                                       double* position, double* weights,
                                                       int32_t* at) {
  double p = *position;
  int32_t made = 0;
  // Two samples a round: one packed conversion gives both floors, one store
  // each takes both weights and both floors, and the end test reads the
  // floors back. The weights are exact in any rounding, and working them out
  // here, where the unit waits on the additions, saves more in the
  // interpolation than it costs. The round's second position may follow one
  // past the end; nothing reads it.
  // Tried and slower:
  // - a conversion per sample: a tenth, the additions waiting on conversions for the unit;
  // - the end test on the positions (two comparisons) instead of the floors: a fifth;
  // - two products at once in double lanes, in the loop or ahead of it: 10 % and 40 %;
  // - four samples a round: no faster than two.
  while (made + 2 <= limit) {
    const double first = p + double(rate[made]) * scale;
    p = first + double(rate[made + 1]) * scale;
    const __m128d pair = _mm_set_pd(p, first);
    const __m128i floors = _mm_cvtpd_epi32(pair);
    _mm_storeu_pd(weights + made + 1, _mm_sub_pd(pair, _mm_cvtepi32_pd(floors)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + made + 1), floors);
    // One unsigned test for both ends: j < 0 or j >= end.
    if (uint32_t(at[made + 1]) >= end) {
      *position = first;
      return made + 1;
    }
    made += 2;
    if (uint32_t(at[made]) >= end) {
      *position = p;
      return made;
    }
  }
  if (made < limit) {
    p += double(rate[made]) * scale;
    ++made;
    at[made] = ConvertToInt(p);
    weights[made] = p - at[made];
  }
  *position = p;
  return made;
}

// Interpolated values at the indices at[0 .. n) with the weights
// weights[0 .. n), as InterpolateRun writes them.
template <bool Stereo>
void InterpolateAt(const float* l, const float* r, float* __restrict left, float* __restrict right,
                   const int32_t* at, const double* weights, int32_t n) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128d t01 = _mm_loadu_pd(weights + k);
    const __m128d t23 = _mm_loadu_pd(weights + k + 2);
    const int32_t i0 = at[k], i1 = at[k + 1], i2 = at[k + 2], i3 = at[k + 3];
    const __m128 y = lanes::Mix4(l, i0, i1, i2, i3, t01, t23);
    _mm_storeu_ps(left + k, y);
    _mm_storeu_ps(right + k, Stereo ? lanes::Mix4(r, i0, i1, i2, i3, t01, t23) : y);
  }
  for (; k < n; ++k) {
    const float y = Interpolate(l, at[k], weights[k]);
    left[k] = y;
    right[k] = Stereo ? Interpolate(r, at[k], weights[k]) : y;
  }
}

}  // namespace korvath
