// A point of the editor's curve and its conversions. Curve units run 0..100
// on both axes, y downwards: (0, 0) is input 0 with output 127.
#pragma once

#include <limits>

namespace tamsel {

struct CurvePoint {
  float x;
  float y;
};

// 100/127 rounded to single precision.
constexpr float CURVE_UNITS_PER_MIDI = 0.787401557f;

inline CurvePoint CurvePointFromMidi(float midi_x, float midi_y) {
  return {midi_x * CURVE_UNITS_PER_MIDI, (127.0f - midi_y) * CURVE_UNITS_PER_MIDI};
}

// The way back, in double precision: input and output velocity.
inline double MidiX(const CurvePoint& point) { return point.x * 1.27; }
inline double MidiY(const CurvePoint& point) { return 127 - point.y * 1.27; }

// The longest "%3.1f" or "%3.0f" text of a MIDI value from a float point: a
// sign, the 39 digits of the float range, point and decimal, with room to
// spare for the runtimes' infinity and NaN forms.
constexpr int MIDI_VALUE_TEXT_MAX = 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 8;

}  // namespace tamsel
