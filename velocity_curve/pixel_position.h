// Pixel coordinates from scaled curve positions. A point read from a text
// may be huge, infinite or NaN; converting such a float to int is undefined,
// so positions are held far outside any panel first (NaN goes to 0).
#pragma once

#include <cstdint>

// Truncation toward zero.
int32_t TruncatePixel(float position);

// Nearest, ties to even, whatever rounding mode the thread is in.
int32_t RoundPixel(float position);
