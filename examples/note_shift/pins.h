// The pin numbers and the shift's range. Every pin is an audio-side pin, so
// the numbers index the audio instance's pins and the panel's alike; the
// two sides share these constants, never memory.
#pragma once

#include <cstdint>

namespace note_shift {

enum PinNumber : int32_t {
  PIN_SHIFT = 0,
  PIN_MIDI_IN = 1,
  PIN_MIDI_OUT = 2,
  PIN_COUNT = 3,
};

// Semitones down or up.
constexpr int32_t SHIFT_RANGE = 12;

}  // namespace note_shift
