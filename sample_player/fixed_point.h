// The playing position and increment in 32.32 fixed point: a signed 32-bit
// value index above an unsigned 32-bit fraction, one 64-bit number.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvath {

constexpr double FIXED_ONE = 4294967296.0;  // 2^32: one value step
constexpr int64_t FIXED_STEP = int64_t(1) << 32;
// 32.32 holds increments below 2^31 value steps; beyond that, or for a value
// that is not a number at all, the increment counts as 0.
constexpr double INCREMENT_LIMIT = 2147483648.0;

inline bool IncrementFits(double increment) { return std::fabs(increment) < INCREMENT_LIMIT; }

inline int64_t ToFixed(int32_t index, uint32_t fraction) {
  return int64_t(index) * FIXED_STEP + fraction;
}
inline int32_t IndexOf(int64_t position) { return int32_t(position >> 32); }
inline uint32_t FractionOf(int64_t position) { return uint32_t(uint64_t(position)); }

// Round half to even, whatever rounding the processor is set to: floor and
// the difference to it are exact in every mode.
inline int64_t RoundHalfEven(double value) {
  double whole = std::floor(value);
  const double rest = value - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return int64_t(whole);
}

// `increment` (values per output sample, |increment| < INCREMENT_LIMIT) in
// 32.32 fixed point.
inline int64_t IncrementToFixed(double increment) { return RoundHalfEven(increment * FIXED_ONE); }

// The interpolation weight from the fraction's top 23 bits: placed in the
// mantissa of a float in [1, 2), less 1.0, it is exact without a conversion.
inline float Weight23(uint32_t fraction) {
  const uint32_t bits = 0x3F800000u | (fraction >> 9);
  float weight;
  std::memcpy(&weight, &bits, sizeof weight);
  return weight - 1.0f;
}

// A forward position that has met the end of a loop of `loop` (> 0) moves
// back by the loop length; a step longer than the loop leaves the remainder.
inline int64_t WrapForward(uint64_t position, uint64_t loop) {
  position -= loop;
  return int64_t(position < loop ? position : position % loop);
}

// A backward position below 0 moves forward by the loop length, or into the
// loop by the remainder of a step longer than it.
inline int64_t WrapBackward(int64_t position, int64_t loop) {
  position += loop;
  if (position >= 0) return position;
  const int64_t rest = position % loop;
  return rest < 0 ? rest + loop : rest;
}

// Whether `count` steps of `increment` (>= 0) from `position` (>= 0) stay
// below the index `end`, worked out without overflow.
inline bool StaysBelow(int64_t position, int64_t increment, int32_t count, int32_t end) {
  const int64_t room = int64_t(end) * FIXED_STEP - position;
  int64_t travel;
  if (room <= 0 || __builtin_mul_overflow(increment, int64_t(count), &travel)) return false;
  return travel < room;
}

// Whether `count` steps of `increment` (< 0) from `position` (>= 0) keep the
// index above 0.
inline bool StaysAboveFirst(int64_t position, int64_t increment, int32_t count) {
  const int64_t room = position - FIXED_STEP;
  int64_t travel;
  if (room < 0 || __builtin_mul_overflow(-increment, int64_t(count), &travel)) return false;
  return travel <= room;
}

}  // namespace korvath
