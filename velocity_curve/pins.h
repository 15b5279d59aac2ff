// Tamsel's pin numbers. Every pin is an audio-side pin, so the numbers index
// the audio instance's pins and the editor's alike; the two sides share
// these constants, never memory.
#pragma once

#include <cstdint>

namespace tamsel {

enum PinNumber : int32_t {
  PIN_SHAPE = 0,
  PIN_MIDI_IN = 1,
  PIN_MIDI_OUT = 2,
  PIN_BKGND_RGB = 3,
  PIN_TEXT_RGB = 4,
  PIN_LINE_RGB = 5,
  PIN_COUNT = 6,
};

}  // namespace tamsel
