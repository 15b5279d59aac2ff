// The processor's rounding control for the arithmetic of the modulated
// routines. All float arithmetic here is SSE, so its rounding is the MXCSR's;
// the x87 control word is never touched.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace korvath {

constexpr uint32_t MXCSR_ROUNDING_MASK = 0x6000;
constexpr uint32_t MXCSR_ROUND_DOWN = 0x2000;

inline uint32_t RoundingControl() { return _mm_getcsr() & MXCSR_ROUNDING_MASK; }

// Only the rounding bits change: exception masks and flags stay the host's.
inline void SetRoundingControl(uint32_t rounding) {
  _mm_setcsr((_mm_getcsr() & ~MXCSR_ROUNDING_MASK) | rounding);
}

// Rounds with the current rounding control: with MXCSR_ROUND_DOWN in force
// this is floor. Out of range or not a number gives INT32_MIN (the
// processor's answer, with no undefined behaviour on the way).
inline int32_t ConvertToInt(double value) { return _mm_cvtsd_si32(_mm_set_sd(value)); }

// Rounds toward zero whatever the rounding control: floor for a value >= 0.
inline int32_t TruncateToInt(double value) { return _mm_cvttsd_si32(_mm_set_sd(value)); }

}  // namespace korvath
