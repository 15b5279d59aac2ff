// The "shift" pin's text: a whole number of semitones, as the panel writes
// it and the audio side reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace note_shift {

// Room for "-12" and its terminator, with some to spare.
constexpr size_t SHIFT_TEXT_SIZE = 8;

// The shift a text gives, within -SHIFT_RANGE..SHIFT_RANGE: null, empty or
// text that is no number reads as 0; a number beyond the range as its end.
int32_t ReadShift(const char* text);

// The text for `shift`, which lies within the range.
void FormatShift(int32_t shift, char (&text)[SHIFT_TEXT_SIZE]);

}  // namespace note_shift
