/*
 * Derives the axes' colour from the background's, byte by byte; the line's colour only decides the
 * direction of the shift.
 */
#include "curve_colours.h"

namespace tamsel {

namespace {

int32_t Component(int32_t colour, int byte) {
  return (static_cast<uint32_t>(colour) >> (8 * byte)) & 0xFF;
}

int32_t Brightness(int32_t colour) {
  return Component(colour, 0) + Component(colour, 1) + Component(colour, 2);
}

}  // namespace

int32_t AxesColour(int32_t back_colour, int32_t line_colour) {
  // The initial colours sum to 655 against 460, so 190, 210, 255 darken to 140, 160, 205; equal
  // sums lighten.
  const bool darken = Brightness(back_colour) > Brightness(line_colour);
  uint32_t axes = 0;
  for (int byte = 0; byte < 3; ++byte) {
    const int32_t c = Component(back_colour, byte);
    // Darkening floors at 0; lightening wraps past 255 (230 gives 24).
    const int32_t shifted = darken ? (c > 50 ? c - 50 : 0) : (c + 50) % 256;
    axes |= static_cast<uint32_t>(shifted) << (8 * byte);
  }
  return static_cast<int32_t>(axes);
}

}  // namespace tamsel
