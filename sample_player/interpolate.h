// Linear interpolation between two neighbouring values of one channel.
#pragma once

#include <cstdint>

#include "sample_record.h"

namespace korvath {

// Reads values[i] and values[i + 1]: i + 1 may be the channel's length, the
// value the store keeps readable after the last one.
static_assert(RECORD_GUARD_VALUES >= 1, "interpolation at the last value reads one past it");

inline float Interpolate(const float* values, int32_t i, double weight) {
  const double a = values[i];
  return float(a + weight * (double(values[i + 1]) - a));
}

}  // namespace korvath
