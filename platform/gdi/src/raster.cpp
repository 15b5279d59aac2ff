#include "raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gdi.h"

namespace gdi::raster {
namespace {

int64_t FloorDiv(int64_t a, int64_t positive_b) {
  return a >= 0 ? a / positive_b : -((-a + positive_b - 1) / positive_b);
}

}  // namespace

int64_t ClampCoord(int64_t v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

void Surface::Plot(int64_t x, int64_t y, uint32_t pixel) const {
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  if (x < clip_left || x >= clip_right || y < clip_top || y >= clip_bottom) return;
  const int64_t row = top_down ? y : height - 1 - y;
  pixels[row * width + x] = pixel;
}

void Line(const Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel,
          int pen_width) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  // In (major, minor) coordinates one loop serves all eight octants.
  const int64_t a0 = x_major ? x0 : y0, b0 = x_major ? y0 : x0;
  const int64_t da = x_major ? dx : dy, db = x_major ? dy : dx;
  const int64_t n = std::llabs(da);
  if (n == 0) return;
  const int64_t step = da > 0 ? 1 : -1;
  const int64_t major_size = x_major ? s.width : s.height;
  // Only the steps whose major coordinate is on the surface; step n, the end
  // point, is never drawn.
  const int64_t first = std::max<int64_t>(0, step > 0 ? -a0 : a0 - (major_size - 1));
  const int64_t last = std::min(n - 1, step > 0 ? major_size - 1 - a0 : a0);
  const int64_t spread_lo = -((pen_width - 1) / 2), spread_hi = pen_width / 2;
  for (int64_t i = first; i <= last; ++i) {
    const int64_t a = a0 + i * step;
    // The nearest minor coordinate; an exact half goes to the smaller one in
    // every octant, as Wine's GDI does (found by painting under Wine).
    const int64_t b = b0 + FloorDiv(2 * i * db + n - 1, 2 * n);
    for (int64_t k = spread_lo; k <= spread_hi; ++k) {
      if (x_major) {
        s.Plot(a, b + k, pixel);
      } else {
        s.Plot(b + k, a, pixel);
      }
    }
  }
}

void Fill(const Surface& s, int64_t left, int64_t top, int64_t right, int64_t bottom,
          uint32_t pixel) {
  struct Span {
    int64_t lo, hi;
  };
  auto span = [](int64_t from, int64_t to, int64_t size) {
    const int64_t lo = from <= to ? from : to + 1;
    const int64_t hi = from <= to ? to : from + 1;
    return Span{std::clamp<int64_t>(lo, 0, size), std::clamp<int64_t>(hi, 0, size)};
  };
  const Span xs = span(left, right, s.width), ys = span(top, bottom, s.height);
  for (int64_t y = ys.lo; y < ys.hi; ++y) {
    for (int64_t x = xs.lo; x < xs.hi; ++x) s.Plot(x, y, pixel);
  }
}

namespace {

int GlyphIndex(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= ' ' && u <= '~' ? u - ' ' : kGlyphCount - 1;
}

bool GlyphInk(const uint8_t* glyph, int64_t gx, int64_t gy) {
  return gy >= 0 && gy < kGlyphRows && gx >= 0 && gx < kGlyphColumns &&
         (glyph[gy] >> (kGlyphColumns - 1 - gx)) & 1;
}

// Left of the text and top of its cell for the alignment at (x, y).
void Place(unsigned align, int64_t x, int64_t y, int64_t extent, int64_t height, int64_t ascent,
           int64_t* left, int64_t* top) {
  *left = x;
  if ((align & TA_CENTER) == TA_CENTER) {
    *left -= extent / 2;
  } else if (align & TA_RIGHT) {
    *left -= extent;
  }
  *top = y;
  if ((align & TA_BASELINE) == TA_BASELINE) {
    *top -= ascent;
  } else if (align & TA_BOTTOM) {
    *top -= height;
  }
}

void SetText(const Surface& s, int64_t x, int64_t y, const char* chars, int count,
             const TextStyle& style) {
  const CellSet& set = *style.cells;
  int64_t extent = 0;
  for (int i = 0; i < count; ++i) extent += set.chars[GlyphIndex(chars[i])].advance;
  int64_t pen, top;
  Place(style.align, x, y, extent, set.height, set.ascent, &pen, &top);
  if (style.opaque) Fill(s, pen, top, pen + extent, top + set.height, style.background);
  // Ink lies within an int8_t's reach of its pen: past that nothing shows.
  for (int i = 0; i < count && pen - INT8_MAX <= s.width; ++i) {
    const CharCell& cell = set.chars[GlyphIndex(chars[i])];
    for (int row = 0; row < cell.ink_bottom - cell.ink_top; ++row) {
      for (int column = 0; column < cell.ink_right - cell.ink_left; ++column) {
        if (cell.rows[row] >> column & 1) {
          s.Plot(pen + cell.ink_left + column, top + cell.ink_top + row, style.text);
        }
      }
    }
    pen += cell.advance;
  }
}

}  // namespace

void Text(const Surface& s, int64_t x, int64_t y, const char* chars, int count,
          const TextStyle& style) {
  if (style.cells != nullptr) {
    SetText(s, x, y, chars, count, style);
    return;
  }
  const int64_t cw = style.cell_width, ch = style.cell_height;
  // The glyph cell is one column and one row larger than the glyph: the gap
  // to the next character and the line below the baseline.
  const int64_t source_columns = kGlyphColumns + 1, source_rows = kGlyphRows + 1;
  int64_t left, top;
  Place(style.align, x, y, cw * count, ch, (ch * kGlyphRows + source_rows / 2) / source_rows, &left,
        &top);
  // Only the characters and rows that reach the surface are visited.
  const int64_t first = std::max<int64_t>(0, FloorDiv(-left, cw));
  const int64_t last = std::min<int64_t>(count - 1, FloorDiv(s.width - 1 - left, cw));
  const int64_t row_lo = std::max<int64_t>(0, top);
  const int64_t row_hi = std::min<int64_t>(s.height, top + ch);
  for (int64_t i = first; i <= last; ++i) {
    const uint8_t* glyph = kGlyphs[GlyphIndex(chars[i])];
    const int64_t cell_left = left + i * cw;
    const int64_t col_lo = std::max<int64_t>(0, cell_left);
    const int64_t col_hi = std::min<int64_t>(s.width, cell_left + cw);
    for (int64_t py = row_lo; py < row_hi; ++py) {
      const int64_t gy = (py - top) * source_rows / ch;
      for (int64_t px = col_lo; px < col_hi; ++px) {
        const int64_t gx = (px - cell_left) * source_columns / cw;
        if (GlyphInk(glyph, gx, gy)) {
          s.Plot(px, py, style.text);
        } else if (style.opaque) {
          s.Plot(px, py, style.background);
        }
      }
    }
  }
}

}  // namespace gdi::raster
