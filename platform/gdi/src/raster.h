// Pixel work behind the GDI calls, on plain memory; it knows no handles.
#pragma once

#include <cstdint>

namespace gdi::raster {

// Coordinates are clamped to this before any arithmetic, which then fits in
// 64 bits; GDI itself only promises 27-bit coordinates.
constexpr int64_t kCoordLimit = int64_t(1) << 29;
int64_t ClampCoord(int64_t v);

// A 32 bpp DIB: pixels 0x00RRGGBB, rows top-down or bottom-up, and the
// DC's clip rectangle on it (right and bottom exclusive).
struct Surface {
  uint32_t* pixels;
  int width;
  int height;
  bool top_down;
  int64_t clip_left = 0, clip_top = 0, clip_right = INT64_MAX, clip_bottom = INT64_MAX;

  void Plot(int64_t x, int64_t y, uint32_t pixel) const;  // clipped to the bitmap and the clip
};

// From (x0,y0) up to but not including (x1,y1); a pen wider than one pixel
// repeats the line across its minor axis.
void Line(const Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel,
          int pen_width);

// FillRect's area: left <= x < right, top <= y < bottom. An inverted edge
// pair covers the pixels from the first edge back to just past the second,
// as GDI's mirrored blits do.
void Fill(const Surface& s, int64_t left, int64_t top, int64_t right, int64_t bottom,
          uint32_t pixel);

// Rows top to bottom, bit 4 the leftmost column; index c - ' ' for printable
// ASCII, the last entry for anything else.
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;
constexpr int kGlyphCount = 96;
extern const uint8_t kGlyphs[kGlyphCount][kGlyphRows];

// One character as the system's GDI sets it: how far the pen moves, the box
// its ink covers from the pen at the cell's top (right and bottom exclusive;
// all 0 for no ink), which may reach outside the cell, and the pixels of that
// box the ink touches, a row each from the top, bit i at left + i.
constexpr int kMaxInkRows = 16;
struct CharCell {
  int8_t advance;
  int8_t ink_left, ink_top, ink_right, ink_bottom;
  uint16_t rows[kMaxInkRows];
};
// A face at one height: the cell's height and its baseline, and each
// character in kGlyphs' order.
struct CellSet {
  int32_t lf_height;
  int32_t height;
  int32_t ascent;
  CharCell chars[kGlyphCount];
};
// The "Terminal" face at the heights the editors ask for, as Wine's GDI sets it.
constexpr int kTerminalCellSets = 2;
extern const CellSet kTerminalCells[kTerminalCellSets];

// Text in the built-in 5x7 font, each character a cell_width x cell_height
// cell with the glyph scaled over it (the baseline under the seventh of eight
// rows); or, with cells, each character advancing and inked as the set says,
// in a cell of the set's height. align takes TA_LEFT/TA_CENTER/TA_RIGHT and
// TA_TOP/TA_BOTTOM/TA_BASELINE; TA_UPDATECP is ignored.
struct TextStyle {
  int cell_width;
  int cell_height;
  const CellSet* cells;  // or null
  unsigned align;
  uint32_t text;
  uint32_t background;
  bool opaque;
};
void Text(const Surface& s, int64_t x, int64_t y, const char* chars, int count,
          const TextStyle& style);

}  // namespace gdi::raster
