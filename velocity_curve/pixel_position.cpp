#include "pixel_position.h"

#include <cmath>

namespace {

// Far beyond any panel, well inside what GDI accepts for a coordinate.
constexpr float PIXEL_LIMIT = 1 << 20;

float Held(float position) {
  if (std::isnan(position)) return 0.0f;
  return std::fmax(-PIXEL_LIMIT, std::fmin(PIXEL_LIMIT, position));
}

}  // namespace

int32_t TruncatePixel(float position) { return static_cast<int32_t>(Held(position)); }

int32_t RoundPixel(float position) {
  const float held = Held(position);
  float whole = std::floor(held);
  const float fraction = held - whole;  // exact for floats
  if (fraction > 0.5f || (fraction == 0.5f && std::fmod(whole, 2.0f) != 0.0f)) whole += 1.0f;
  return static_cast<int32_t>(whole);
}
