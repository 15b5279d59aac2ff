// The editor's colours are Windows colour references taken from the pins as
// they stand: red in bits 0-7, green 8-15, blue 16-23.
#pragma once

#include <cstdint>

namespace tamsel {

constexpr int32_t INITIAL_TEXT_COLOUR = 12487810;  // R 130, G 140, B 190
constexpr int32_t INITIAL_BACK_COLOUR = 16765630;  // R 190, G 210, B 255
constexpr int32_t INITIAL_LINE_COLOUR = 12487810;  // R 130, G 140, B 190
constexpr int32_t INITIAL_AXES_COLOUR = 15119525;  // R 165, G 180, B 230

// The axes stand apart from the background: 50 darker when the background
// is the brighter of background and line, otherwise 50 lighter.
int32_t AxesColour(int32_t back_colour, int32_t line_colour);

}  // namespace tamsel
