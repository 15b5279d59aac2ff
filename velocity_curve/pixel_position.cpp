#include "pixel_position.h"

#include <cmath>

namespace tamsel {

namespace {

// Far beyond any panel, well inside what GDI accepts for a coordinate.
constexpr float PIXEL_LIMIT = 1 << 20;

float Held(float position) {
  if (std::isnan(position)) return 0.0f;
  return std::fmax(-PIXEL_LIMIT, std::fmin(PIXEL_LIMIT, position));
}

// Infinities are held at the limit and NaN at 0; finite positions stay
// where they are, however far, since they give a line its direction.
double Finite(float position) {
  if (std::isnan(position)) return 0.0;
  if (std::isinf(position)) return position > 0 ? PIXEL_LIMIT : -PIXEL_LIMIT;
  return position;
}

template <typename Real>
int32_t RoundHeld(Real held) {
  Real whole = std::floor(held);
  const Real fraction = held - whole;  // exact in binary floating point
  if (fraction > Real(0.5) || (fraction == Real(0.5) && std::fmod(whole, Real(2)) != 0)) {
    whole += 1;
  }
  return static_cast<int32_t>(whole);
}

// Narrows [t0, t1] to where p * t <= q; false when nothing is left.
bool Narrow(double p, double q, double* t0, double* t1) {
  if (p == 0.0) return q >= 0.0;
  const double r = q / p;
  if (p < 0.0) {
    if (r > *t1) return false;
    if (r > *t0) *t0 = r;
  } else {
    if (r < *t0) return false;
    if (r < *t1) *t1 = r;
  }
  return true;
}

int32_t RoundCut(double position) {
  return RoundHeld(std::fmax(-double(PIXEL_LIMIT), std::fmin(double(PIXEL_LIMIT), position)));
}

}  // namespace

int32_t TruncatePixel(float position) { return static_cast<int32_t>(Held(position)); }

int32_t RoundPixel(float position) { return RoundHeld(Held(position)); }

bool ClipLine(float ax, float ay, float bx, float by, PixelLine* line) {
  const double x0 = Finite(ax), y0 = Finite(ay), x1 = Finite(bx), y1 = Finite(by);
  const double dx = x1 - x0, dy = y1 - y0;
  const double limit = PIXEL_LIMIT;
  double t0 = 0.0, t1 = 1.0;
  if (!Narrow(-dx, x0 + limit, &t0, &t1) || !Narrow(dx, limit - x0, &t0, &t1) ||
      !Narrow(-dy, y0 + limit, &t0, &t1) || !Narrow(dy, limit - y0, &t0, &t1)) {
    return false;
  }
  line->starts_at_first = t0 == 0.0;
  line->ends_at_second = t1 == 1.0;
  // The ends themselves round as any vertex does; cuts lie on the line.
  line->x0 = line->starts_at_first ? RoundPixel(ax) : RoundCut(x0 + t0 * dx);
  line->y0 = line->starts_at_first ? RoundPixel(ay) : RoundCut(y0 + t0 * dy);
  line->x1 = line->ends_at_second ? RoundPixel(bx) : RoundCut(x0 + t1 * dx);
  line->y1 = line->ends_at_second ? RoundPixel(by) : RoundCut(y0 + t1 * dy);
  return true;
}

}  // namespace tamsel
