// Pixel coordinates from scaled curve positions. A point read from a text
// may be huge, infinite or NaN; converting such a float to int is undefined,
// so positions are held far outside any panel first (NaN goes to 0).
#pragma once

#include <cstdint>

namespace tamsel {

// Truncation toward zero.
int32_t TruncatePixel(float position);

// Nearest, ties to even, whatever rounding mode the thread is in.
int32_t RoundPixel(float position);

// A line between two scaled positions, as the pixel end points to draw.
// Where an end lies beyond the coordinates that are safe to convert and to
// hand to GDI, the line is cut there along its own direction, so that it
// crosses the panel where the whole line would.
struct PixelLine {
  int32_t x0, y0, x1, y1;
  bool starts_at_first;  // (x0, y0) is the first position itself, not a cut
  bool ends_at_second;   // (x1, y1) is the second position itself
};

// False when no part of the line lies within the safe coordinates.
bool ClipLine(float ax, float ay, float bx, float by, PixelLine* line);

}  // namespace tamsel
