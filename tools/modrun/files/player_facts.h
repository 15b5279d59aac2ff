// What modrun assumes of a sample player (Korvath and any module with its
// pins): the pins it drives by name, how the ratio pins read, and the rule
// by which the increment is made, to foresee how long a pass lasts. One
// place, held against Korvath's own by tests/modrun/player_facts_test.cpp.
#pragma once

#include <cmath>
#include <cstdint>

namespace modrun::player {

namespace pin {
constexpr const char* LINK = ">Qorv_Sample Link";
constexpr const char* RATE = "Playback Rate (ratio)";
constexpr const char* ROOT = "Root Pitch Adjust (ratio)";
constexpr const char* GATE = "Gate/Trigger";
constexpr const char* SAMPLE = "Sample #";
constexpr const char* MODE = "Playback Mode";
constexpr const char* LEFT = "Left";
constexpr const char* RIGHT = "Right";
constexpr const char* ACTIVE = "Active";
}  // namespace pin

// "Playback Mode": one pass in End mode; the gate decides in the others.
constexpr int32_t MODE_END = 3;
// Slots of the store's table, "Sample #" 1 to 128 as the index 0 to 127.
constexpr int32_t SLOT_COUNT = 128;
// One value in 32.32 fixed point: the increment and the loop fraction
// count 2^-32 of a value.
constexpr double FIXED_ONE = 4294967296.0;
// A ratio pin's sample value of 0.1 is a ratio of 1, taken in single precision.
constexpr float RATIO_PER_VALUE = 10.0f;

inline float Ratio(float sample_value) { return RATIO_PER_VALUE * sample_value; }

// The increment's magnitude in 32.32 fixed point (2^32 is one value a
// sample): the product of the ratios and the record's factor in double
// precision, rounded half to even; 0 when it holds 2^31 values or more, or
// is not a number, where the player plays nothing.
inline double FixedIncrement(float rate_ratio, float root_ratio, float record_factor) {
  constexpr double INCREMENT_LIMIT = 2147483648.0;
  const double increment = double(rate_ratio) * double(root_ratio) * double(record_factor);
  if (!(std::fabs(increment) < INCREMENT_LIMIT)) return 0.0;
  const double scaled = std::fabs(increment) * FIXED_ONE;
  double whole = std::floor(scaled);
  const double rest = scaled - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return whole;
}

}  // namespace modrun::player
