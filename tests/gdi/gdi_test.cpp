// The Linux drawing layer: pixels by GDI's rules, object lifetimes and
// return values, text placement, the call log, and invalid handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gdi.h"
#include "gdi_debug.h"
#include "terminal_font.h"

namespace {

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

// A negative height asks for a top-down bitmap and a positive one for bottom-up. The other fields
// hold the one format these tests use, 32-bit uncompressed with one plane, and the refusal test
// spoils them one at a time.
BITMAPINFO DibInfo(LONG width, LONG height) {
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A memory DC painting on a zeroed top-down DIB section.
struct Canvas {
  // Nothing here is released by a destructor: the DC and the bitmap stay live until the test
  // deletes them or gdi::Reset() starts afresh. That is why the tests can count a canvas's bitmap
  // among the live objects.
  Canvas(int w, int h) : width(w), height(h) {
    // The height is negated so that row 0 comes first in memory; with a bottom-up section At()
    // would read the picture upside down.
    const BITMAPINFO info = DibInfo(w, -h);
    void* bits = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<uint32_t*>(bits);
    SelectObject(dc, bitmap);
  }
  // No bounds check, so the caller keeps x and y inside the canvas. Pixels of 32 bits need no
  // padding at the end of a row, so the width is also the stride.
  uint32_t At(int x, int y) const { return pixels[y * width + x]; }
  // Counts any non-zero pixel as painted, so black drawing on the zeroed background does not show
  // up. Tests that use it draw in other colours.
  PixelSet Painted() const {
    PixelSet out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (At(x, y)) out.insert({x, y});
      }
    }
    return out;
  }
  void Line(int x0, int y0, int x1, int y1) const {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
  }

  int width, height;
  HDC dc;
  HBITMAP bitmap;
  uint32_t* pixels;
};

class Gdi : public ::testing::Test {
 protected:
  // Handle names such as dc1 and the live counts are compared as exact values, so each test has to
  // begin from a clean layer.
  void SetUp() override { gdi::Reset(); }

  // Selects a pen whose pixels differ from the zeroed background.
  static void UsePen(const Canvas& c, int width = 1) {
    // The pen's handle is not kept, so the pen stays selected and live until the next reset.
    SelectObject(c.dc, CreatePen(PS_SOLID, width, RGB(10, 20, 30)));
  }
};

struct LineCase {
  int x0, y0, x1, y1;
};

// GDI's rule, checked pixel by pixel rather than redrawn: one pixel for
// each step along the major axis from the start up to but not including the
// end, each the nearest to the ideal line, an exact half going to the
// smaller coordinate.
void ExpectGdiLine(const PixelSet& got, const LineCase& l) {
  const int dx = l.x1 - l.x0, dy = l.y1 - l.y0;
  // On an exact diagonal both differences are equal and x counts as the major axis; the step count
  // is the same either way.
  const bool x_major = std::abs(dx) >= std::abs(dy);
  // Held in 64 bits so that the products below are computed in 64 bits as well. For a line from a
  // point to itself n is 0, so the set must be empty and the loop does not run.
  const long long n = std::max(std::abs(dx), std::abs(dy));
  EXPECT_EQ(static_cast<long long>(got.size()), n);
  std::set<long long> steps;
  for (const auto& [x, y] : got) {
    const long long major = x_major ? x - l.x0 : y - l.y0;
    const long long minor = x_major ? y - l.y0 : x - l.x0;
    const long long da = x_major ? dx : dy, db = x_major ? dy : dx;
    // Turns the position along the major axis into a step number from 0 at the start point,
    // whichever way the line runs.
    const long long i = da > 0 ? major : -major;
    EXPECT_TRUE(i >= 0 && i < n) << x << "," << y << " is not before the end point";
    steps.insert(i);
    // minor - i*db/n must lie in [-1/2, 1/2), in units of 1/(2n).
    const long long off = 2 * n * minor - 2 * i * db;
    // On the line from (0,0) to (4,2), n is 4 and step 1 has its ideal y at 0.5. Row 0 gives 0 - 4
    // = -4, which is allowed, while row 1 gives 8 - 4 = 4, which is not, so the half must go to
    // the smaller coordinate.
    EXPECT_TRUE(off >= -n && off < n) << x << "," << y << " is off the line";
  }
  // Together with the count of n and the range check on i, this means that each step has exactly
  // one pixel, with no gaps.
  EXPECT_EQ(steps.size(), got.size()) << "two pixels on one step";
}

TEST_F(Gdi, LinesFollowGdiRulesInEveryDirection) {
  const int cx = 20, cy = 15;
  // clang-format off
  const LineCase cases[] = {
      {5, cy, 30, cy},        {30, cy, 5, cy},          // horizontal
      {cx, 2, cx, 27},        {cx, 27, cx, 2},          // vertical
      {cx, cy, cx + 9, cy + 9}, {cx, cy, cx - 9, cy + 9},  // 45 degrees
      {cx, cy, cx + 9, cy - 9}, {cx, cy, cx - 9, cy - 9},
      {cx, cy, cx + 12, cy + 5}, {cx, cy, cx - 12, cy + 5},  // shallow
      {cx, cy, cx + 12, cy - 5}, {cx, cy, cx - 12, cy - 5},
      {cx, cy, cx + 12, cy + 6}, {cx, cy, cx - 12, cy - 6},  // halves on the way
      {cx, cy, cx + 5, cy + 12}, {cx, cy, cx - 5, cy + 12},  // steep
      {cx, cy, cx + 5, cy - 12}, {cx, cy, cx - 5, cy - 12},
      {cx, cy, cx + 6, cy + 12}, {cx, cy, cx - 6, cy - 12},
      {cx, cy, cx + 1, cy},   {cx, cy, cx, cy},          // one step, none
  };
  // clang-format on
  for (const LineCase& l : cases) {
    SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1);
    gdi::Reset();
    Canvas c(40, 30);
    UsePen(c);
    c.Line(l.x0, l.y0, l.x1, l.y1);
    ExpectGdiLine(c.Painted(), l);
    // A line of no length paints nothing, so its start pixel, which is also its end, cannot be
    // checked for the pen's colour.
    if (l.x0 != l.x1 || l.y0 != l.y1) {
      // RGB(10, 20, 30) is 0x0a, 0x14, 0x1e. A pixel holds red in the higher byte and blue in the
      // lowest, the reverse of a COLORREF.
      EXPECT_EQ(c.At(l.x0, l.y0), 0x000a141eu) << "start pixel in the pen's colour";
      EXPECT_EQ(c.At(l.x1, l.y1), 0u) << "end point drawn";
    }
    POINT now;
    // MoveToEx hands back the position it replaces, which is where LineTo left it: the end point,
    // although that pixel was not painted.
    MoveToEx(c.dc, 0, 0, &now);
    EXPECT_EQ(now.x, l.x1);
    EXPECT_EQ(now.y, l.y1);
  }
}

TEST_F(Gdi, ExactHalvesRoundTowardSmallerCoordinatesBothWays) {
  // Each slope is given in both directions. From (0,0) to (4,2) the ideal y is 0.5 at x = 1 and
  // 1.5 at x = 3, which round to 0 and 1; the way back passes the same halves and must choose the
  // same rows. Rounding by the direction of travel would choose 1 and 2 on one of the two ways.
  struct Case {
    LineCase line;
    PixelSet pixels;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{4, 2, 0, 0}, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
      {{0, 0, 2, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {{2, 4, 0, 0}, {{2, 4}, {1, 3}, {1, 2}, {0, 1}}},
  };
  // clang-format on
  for (const Case& k : cases) {
    gdi::Reset();
    Canvas c(8, 8);
    UsePen(c);
    c.Line(k.line.x0, k.line.y0, k.line.x1, k.line.y1);
    EXPECT_EQ(c.Painted(), k.pixels)
        << k.line.x0 << "," << k.line.y0 << " -> " << k.line.x1 << "," << k.line.y1;
  }
}

TEST_F(Gdi, LinesClipToTheBitmapLikeACropOfABiggerOne) {
  // The small canvas sees the big one's window at (offset, offset).
  const int offset = 200;
  // clang-format off
  const LineCase cases[] = {
      {-100, -50, 140, 80}, {60, -20, -30, 50}, {-5, 10, 45, 12},  {20, -100, 21, 130},
      {39, -1, -1, 29},     {-150, 29, 189, 0}, {45, 35, -10, -3}, {-20, 31, 60, 31},
  };
  // clang-format on
  for (const LineCase& l : cases) {
    SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1);
    gdi::Reset();
    // The big canvas is the small one with 200 pixels added on every side: 40 + 400 by 30 + 400.
    // The cases stay between -150 and 189, so their shifted copies lie wholly inside it and are
    // drawn without clipping.
    Canvas small(40, 30), big(440, 430);
    UsePen(small);
    UsePen(big);
    small.Line(l.x0, l.y0, l.x1, l.y1);
    big.Line(l.x0 + offset, l.y0 + offset, l.x1 + offset, l.y1 + offset);
    PixelSet window;
    for (const auto& [x, y] : big.Painted()) {
      if (x >= offset && x < offset + 40 && y >= offset && y < offset + 30) {
        window.insert({x - offset, y - offset});
      }
    }
    // Clipping must not change which pixels a line covers. An implementation that started afresh
    // from the point where the line enters the bitmap would round from a different origin and
    // drift from the unclipped line.
    EXPECT_EQ(small.Painted(), window);
  }
}

TEST_F(Gdi, FarOutsideCoordinatesClipWithoutOverflow) {
  Canvas c(40, 30);
  UsePen(c);
  // The distance between these ends is 2^32 - 1, which does not fit in an int, so the layer has to
  // work out its differences in a wider type or clamp the ends first.
  c.Line(INT_MIN, 7, INT_MAX, 7);
  c.Line(11, INT_MAX, 11, INT_MIN);
  c.Line(-1000000, -1000000, 1000000, 1000000);
  PixelSet expected;
  for (int x = 0; x < 40; ++x) expected.insert({x, 7});
  for (int y = 0; y < 30; ++y) expected.insert({11, y});
  // The diagonal goes through (0,0) with slope 1, and the canvas is 30 rows high, so it leaves at
  // the bottom after 30 pixels even though there are 40 columns.
  for (int i = 0; i < 30; ++i) expected.insert({i, i});
  EXPECT_EQ(c.Painted(), expected);

  // Clamped far ends still give one pixel a step, next to the ideal line.
  Canvas shallow(40, 30), steep(40, 30);
  UsePen(shallow);
  UsePen(steep);
  // The ideal line climbs one row over about 2^32 columns, so within the canvas it lies very close
  // to 15.5. A small shift from clamping the ends can tip it either way, so both neighbouring rows
  // are accepted.
  shallow.Line(INT_MIN, 15, INT_MAX, 16);
  steep.Line(20, INT_MAX, 21, INT_MIN);
  std::set<int> columns, rows;
  for (const auto& [x, y] : shallow.Painted()) {
    EXPECT_TRUE(y == 15 || y == 16) << x << "," << y;
    // The second member is false when the value was already in the set, so a repeated column is
    // caught here; the size check below then catches a missing one.
    EXPECT_TRUE(columns.insert(x).second) << "two pixels in column " << x;
  }
  for (const auto& [x, y] : steep.Painted()) {
    EXPECT_TRUE(x == 20 || x == 21) << x << "," << y;
    EXPECT_TRUE(rows.insert(y).second) << "two pixels in row " << y;
  }
  EXPECT_EQ(columns.size(), 40u);
  EXPECT_EQ(rows.size(), 30u);
}

TEST_F(Gdi, WiderPensRepeatTheLineAcrossItsMinorAxis) {
  // Windows draws round-capped geometric lines; this layer approximates.
  struct Case {
    // The extra rows are split around the line with the odd one on the larger side: from -((width
    // - 1) / 2) to width / 2 in whole numbers. Width 4 gives -1 to 2.
    int width;
    int lo, hi;  // rows covered relative to the line
  };
  for (const Case k : {Case{2, 0, 1}, Case{3, -1, 1}, Case{4, -1, 2}}) {
    gdi::Reset();
    Canvas c(20, 20);
    UsePen(c, k.width);
    // The wide line still covers x from 5 to 14 and leaves out its end at 15, since the pen widens
    // it across its direction and not along it.
    c.Line(5, 10, 15, 10);
    c.Line(3, 2, 3, 8);
    PixelSet expected;
    for (int x = 5; x < 15; ++x) {
      for (int d = k.lo; d <= k.hi; ++d) expected.insert({x, 10 + d});
    }
    for (int y = 2; y < 8; ++y) {
      for (int d = k.lo; d <= k.hi; ++d) expected.insert({3 + d, y});
    }
    EXPECT_EQ(c.Painted(), expected) << "width " << k.width;
  }
}

TEST_F(Gdi, FillRectCoversLeftTopEdgesOnlyAndClips) {
  // An inverted edge pair covers from the first edge back past the second,
  // as Wine's FillRect does.
  auto covers = [](LONG from, LONG to, int v) {
    // With from = 10 and to = 2 the covered values are 3 to 10: the first edge is included and the
    // second is not, just as in the normal order. Equal edges cover nothing. The rectangle {10, 8,
    // 2, 3} therefore paints columns 3 to 10 and rows 4 to 8.
    return from <= to ? v >= from && v < to : v > to && v <= from;
  };
  // clang-format off
  const RECT cases[] = {
      {2, 3, 10, 8},   {-5, -5, 4, 4},      {35, 25, 100, 100}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {5, 5, 5, 9},    {5, 5, 9, 5},        {10, 8, 2, 3},      {50, 0, 60, 10},
      {-10, 28, 2, 40}, {38, -20, 45, 2},
  };
  // clang-format on
  const COLORREF colour = RGB(0x12, 0x34, 0x56);
  for (const RECT& r : cases) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    gdi::Reset();
    Canvas c(40, 30);
    HBRUSH brush = CreateSolidBrush(colour);
    EXPECT_EQ(FillRect(c.dc, &r, brush), 1);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inside = covers(r.left, r.right, x) && covers(r.top, r.bottom, y);
        // Mismatches are added up and checked once, so a broken fill gives one failure with a
        // count instead of one for each of the 1200 pixels.
        wrong += c.At(x, y) != (inside ? 0x00123456u : 0u);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Gdi, PixelsAreLaidOutAsWindowsDibs) {
  const COLORREF colour = RGB(0x12, 0x34, 0x56);
  EXPECT_EQ(GetRValue(colour), 0x12);
  EXPECT_EQ(GetGValue(colour), 0x34);
  EXPECT_EQ(GetBValue(colour), 0x56);
  // A square of one pixel in the top left corner is enough to tell the two row orders apart, as it
  // falls in the first or in the last row of memory.
  for (const int height : {-3, 3}) {
    SCOPED_TRACE(height < 0 ? "top-down" : "bottom-up");
    const BITMAPINFO info = DibInfo(4, height);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    SelectObject(dc, bitmap);
    const RECT top_left = {0, 0, 1, 1};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &top_left, brush);
    // The top row is the first in memory only for a top-down DIB.
    const unsigned char* bytes =
        static_cast<const unsigned char*>(bits) + (height < 0 ? 0 : 2 * 4 * 4);
    // Bytes run blue, green, red and then an unused zero. In the bottom-up bitmap they are read 32
    // bytes in, after two rows of four pixels with four bytes each.
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(GetPixel(dc, 0, 0), colour);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    // The bitmap is 4 wide, so x = 4 is the first column outside it, and y = -1 lies just above.
    // Both give the error value and not a neighbouring pixel.
    EXPECT_EQ(GetPixel(dc, 4, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, -1), CLR_INVALID);
    int w = 0, h = 0;
    // Returns the same address as CreateDIBSection for either row order, and the height comes back
    // as a positive 3 even when -3 was asked for.
    EXPECT_EQ(gdi::Pixels(dc, &w, &h), bits);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
  }
}

TEST_F(Gdi, AMemoryDcStartsWithBlackPenWhiteBrushAndOnePixel) {
  HDC dc = CreateCompatibleDC(nullptr);
  int w = 0, h = 0;
  // A new DC already has a bitmap of its own, so drawing before a bitmap is selected has somewhere
  // to go.
  ASSERT_NE(gdi::Pixels(dc, &w, &h), nullptr);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);

  Canvas c(10, 10);
  HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 1, 1));
  // Selecting a replacement is how a caller gets hold of the default objects, since the call
  // returns what was selected before.
  HGDIOBJ default_brush = SelectObject(c.dc, brush);
  HGDIOBJ default_pen = SelectObject(c.dc, pen);
  const RECT all = {0, 0, 10, 10};
  // The canvas starts out zeroed, which is black too, so it has to be turned white first for the
  // black line to show. Row 4 then proves the brush and row 5 the pen.
  FillRect(c.dc, &all, static_cast<HBRUSH>(default_brush));
  SelectObject(c.dc, default_pen);
  c.Line(0, 5, 10, 5);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(c.At(x, 5), 0x000000u);
    EXPECT_EQ(c.At(x, 4), 0xffffffu);
  }
  // The three are the canvas's bitmap, the brush and the pen. The two DCs are left out as well,
  // being counted under their own kind.
  EXPECT_EQ(gdi::LiveObjectCount(), 3) << "defaults are not counted";
}

TEST_F(Gdi, SelectObjectReturnsThePreviousObjectOfItsKind) {
  Canvas c(4, 4);
  HPEN pen1 = CreatePen(PS_SOLID, 1, 0), pen2 = CreatePen(PS_SOLID, 1, 0);
  HBRUSH brush = CreateSolidBrush(0);
  LOGFONTA lf = {};
  lf.lfHeight = -10;
  HFONT font = CreateFontIndirectA(&lf);
  const BITMAPINFO info = DibInfo(2, 2);
  void* bits;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

  HGDIOBJ stock_pen = SelectObject(c.dc, pen1);
  ASSERT_NE(stock_pen, nullptr);
  EXPECT_EQ(SelectObject(c.dc, pen2), pen1);
  EXPECT_NE(SelectObject(c.dc, brush), nullptr);
  // Selecting an object that is already selected succeeds and returns the object itself.
  EXPECT_EQ(SelectObject(c.dc, brush), brush);
  EXPECT_NE(SelectObject(c.dc, font), nullptr);
  EXPECT_EQ(SelectObject(c.dc, bitmap), c.bitmap);
  // Each kind has its own slot, so the latest pen is still pen2 although objects of three other
  // kinds were selected after it.
  EXPECT_EQ(SelectObject(c.dc, stock_pen), pen2) << "a brush, font and bitmap came between";
}

TEST_F(Gdi, DeleteObjectRefusesSelectedObjectsAndCountsTrackLife) {
  Canvas c(4, 4);  // its bitmap is live and selected
  EXPECT_EQ(gdi::LiveObjectCount(), 1);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HBRUSH brush = CreateSolidBrush(0);
  LOGFONTA lf = {};
  HFONT font = CreateFontIndirectA(&lf);
  EXPECT_EQ(gdi::LiveCount(gdi::Kind::Pen), 1);
  EXPECT_EQ(gdi::LiveCount(gdi::Kind::Brush), 1);
  EXPECT_EQ(gdi::LiveCount(gdi::Kind::Font), 1);
  EXPECT_EQ(gdi::LiveCount(gdi::Kind::Bitmap), 1);
  EXPECT_EQ(gdi::LiveCount(gdi::Kind::Dc), 1);
  // The total covers the pen, brush, font and bitmap but not the DC, which is counted by kind
  // only.
  EXPECT_EQ(gdi::LiveObjectCount(), 4);

  const HGDIOBJ objects[] = {pen, brush, font};
  std::vector<HGDIOBJ> defaults;
  // The former objects are kept because reselecting them is the way to free the new ones for
  // deletion.
  for (HGDIOBJ o : objects) defaults.push_back(SelectObject(c.dc, o));
  for (HGDIOBJ o : objects) EXPECT_FALSE(DeleteObject(o));
  EXPECT_FALSE(DeleteObject(c.bitmap));
  EXPECT_EQ(gdi::LiveObjectCount(), 4);

  for (HGDIOBJ d : defaults) SelectObject(c.dc, d);
  for (HGDIOBJ o : objects) {
    EXPECT_TRUE(DeleteObject(o));
    EXPECT_FALSE(DeleteObject(o)) << "deleted twice";
  }
  // Deleting a stock object reports success and changes nothing, so a caller that deletes whatever
  // SelectObject returned does no harm.
  for (HGDIOBJ d : defaults) EXPECT_TRUE(DeleteObject(d)) << "stock objects stay";
  EXPECT_EQ(gdi::LiveObjectCount(), 1);

  // A bitmap paints for one DC at a time; deleting the DC frees it.
  HDC other = CreateCompatibleDC(nullptr);
  // The bitmap is still selected in c.dc, so a second DC is refused it and gets null.
  EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
  EXPECT_TRUE(DeleteDC(c.dc));
  EXPECT_FALSE(DeleteDC(c.dc));
  EXPECT_NE(SelectObject(other, c.bitmap), nullptr);
  // Now the other DC holds the bitmap, so it still cannot be deleted; it becomes deletable once
  // that DC is gone.
  EXPECT_FALSE(DeleteObject(c.bitmap));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(c.bitmap));
  EXPECT_EQ(gdi::LiveObjectCount(), 0);
  EXPECT_EQ(gdi::LiveCount(gdi::Kind::Dc), 0);
}

TEST_F(Gdi, SaveDcStacksTheSelectionAndRestoreDcPopsToADepth) {
  Canvas c(4, 4);
  HGDIOBJ stock_pen = GetCurrentObject(c.dc, OBJ_PEN);
  HPEN pen1 = CreatePen(PS_SOLID, 1, 0), pen2 = CreatePen(PS_SOLID, 1, 0);
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BITMAP), c.bitmap);
  EXPECT_EQ(GetCurrentObject(c.dc, 99), nullptr);

  // The result is the depth of the stack after saving. The three states saved here hold the stock
  // pen, then pen1 with a transparent background, then pen2 with the new brush.
  EXPECT_EQ(SaveDC(c.dc), 1);
  SelectObject(c.dc, pen1);
  SetBkMode(c.dc, TRANSPARENT);
  EXPECT_EQ(SaveDC(c.dc), 2);
  SelectObject(c.dc, pen2);
  SelectObject(c.dc, brush);
  EXPECT_EQ(SaveDC(c.dc), 3);
  // The current pen is pen2, so pen1 is protected by the second saved state alone.
  EXPECT_FALSE(DeleteObject(pen1)) << "selected in a saved state, which a restore selects again";

  EXPECT_TRUE(RestoreDC(c.dc, -1));  // back to the state saved third
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), pen2);
  // A positive argument names a depth: state 2 becomes current, and it and anything above it leave
  // the stack, so one state remains.
  EXPECT_TRUE(RestoreDC(c.dc, 2));
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), pen1);
  // The setter's return value reveals the background mode that the restore brought back.
  EXPECT_EQ(SetBkMode(c.dc, OPAQUE), TRANSPARENT);
  EXPECT_FALSE(RestoreDC(c.dc, 2)) << "dropped with the ones above it";
  EXPECT_FALSE(RestoreDC(c.dc, 0));
  // A negative argument counts back from the latest state. With one state saved, -2 reaches below
  // the bottom and fails without changing the stack, as the next save shows.
  EXPECT_FALSE(RestoreDC(c.dc, -2));
  EXPECT_EQ(SaveDC(c.dc), 2) << "one state left below";
  EXPECT_TRUE(RestoreDC(c.dc, 1));
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), stock_pen);
  EXPECT_FALSE(RestoreDC(c.dc, -1)) << "nothing saved";
  EXPECT_EQ(SaveDC(nullptr), 0);

  // With the stack empty and the stock objects current again, no state refers to these three and
  // they can be deleted.
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(pen1), static_cast<HGDIOBJ>(pen2), static_cast<HGDIOBJ>(brush)})
    EXPECT_TRUE(DeleteObject(o));
}

TEST_F(Gdi, ViewportOriginShiftsAndClipNarrowsEveryDrawingCallUntilRestored) {
  // Logical coordinates land at origin + (x, y); the clip, given in logical
  // units, holds the bitmap position it had when it was set.
  Canvas c(12, 10);
  UsePen(c);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  POINT previous{-1, -1};
  EXPECT_EQ(SaveDC(c.dc), 1);
  EXPECT_TRUE(SetViewportOrgEx(c.dc, 3, 2, &previous));
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 5, 4), SIMPLEREGION);
  EXPECT_EQ(IntersectClipRect(c.dc, 7, 6, 1, 1), SIMPLEREGION) << "inverted: 1,1 to 7,6";
  const RECT all{-100, -100, 100, 100};
  FillRect(c.dc, &all, brush);
  PixelSet want;
  for (int y = 2 + 1; y < 2 + 4; ++y)
    for (int x = 3 + 1; x < 3 + 5; ++x) want.insert({x, y});
  EXPECT_EQ(c.Painted(), want) << "the fill, clipped to 1,1 to 5,4 at origin 3,2";
  EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(1, 2, 3)) << "GetPixel reads logical coordinates too";

  EXPECT_EQ(IntersectClipRect(c.dc, 20, 20, 30, 30), NULLREGION);
  c.Line(-5, 0, 20, 0);
  EXPECT_EQ(c.Painted(), want) << "nothing passes an empty clip";

  EXPECT_TRUE(RestoreDC(c.dc, 1));
  POINT origin{-1, -1};
  EXPECT_TRUE(GetViewportOrgEx(c.dc, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  c.Line(0, 9, 12, 9);
  for (int x = 0; x < 12; ++x) EXPECT_NE(c.At(x, 9), 0u) << x << ": the clip is lifted";

  EXPECT_FALSE(SetViewportOrgEx(nullptr, 1, 1, nullptr));
  EXPECT_FALSE(GetViewportOrgEx(c.dc, nullptr));
  EXPECT_EQ(IntersectClipRect(nullptr, 0, 0, 1, 1), ERROR);
  DeleteObject(brush);
}

TEST_F(Gdi, LiveObjectsListsWhatIsMadeAndNotDeleted) {
  EXPECT_TRUE(gdi::LiveObjects().empty()) << "stock objects are not listed";
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HBRUSH brush = CreateSolidBrush(0);
  DeleteObject(brush);
  // Unlike LiveObjectCount, the list includes DCs, and it comes in order of creation.
  const std::vector<gdi::LiveObject> live = gdi::LiveObjects();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].handle, static_cast<HGDIOBJ>(dc));
  EXPECT_EQ(live[0].kind, gdi::Kind::Dc);
  EXPECT_EQ(live[1].handle, static_cast<HGDIOBJ>(pen));
  EXPECT_EQ(live[1].kind, gdi::Kind::Pen);
}

TEST_F(Gdi, CreateDibSectionRefusesWhatItCannotPaint) {
  struct Case {
    const char* what;
    // A plain function pointer is enough here because the lambdas in the table capture nothing.
    void (*spoil)(BITMAPINFOHEADER&);
  };
  // clang-format off
  const Case cases[] = {
      {"24 bpp", [](BITMAPINFOHEADER& h) { h.biBitCount = 24; }},
      {"bit fields", [](BITMAPINFOHEADER& h) { h.biCompression = 3; }},
      {"no width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -4; }},
      {"no height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
      {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
      {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
      {"too big", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 100000; }},
      {"INT_MIN rows", [](BITMAPINFOHEADER& h) { h.biHeight = INT_MIN; }},
  };
  // clang-format on
  for (const Case& k : cases) {
    BITMAPINFO info = DibInfo(4, 4);
    // One field is spoiled in an otherwise good header, so a refusal can be traced to that field.
    // The big case would need 100000 * 100000 * 4 bytes, about 40 GB, and INT_MIN rows cannot be
    // turned into a positive int.
    k.spoil(info.bmiHeader);
    // Starts as a non-null pointer, so the null found afterwards must have been written by the
    // failing call.
    void* bits = &info;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << k.what;
    EXPECT_EQ(bits, nullptr) << k.what;
  }
  const BITMAPINFO good = DibInfo(4, 4);
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // The fifth argument would be a file mapping to place the pixels in. Any non-null value has to
  // be refused, and the address of bits serves as one.
  EXPECT_EQ(CreateDIBSection(nullptr, &good, DIB_RGB_COLORS, &bits, &bits, 0), nullptr)
      << "file mapping sections";
  EXPECT_EQ(gdi::LiveObjectCount(), 0);
}

TEST_F(Gdi, CallsWithInvalidHandlesFailWithoutEffect) {
  Canvas c(8, 8);
  HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 1, 1));
  HPEN deleted_pen = CreatePen(PS_SOLID, 1, 0);
  DeleteObject(deleted_pen);
  HDC deleted_dc = CreateCompatibleDC(nullptr);
  DeleteDC(deleted_dc);
  const RECT r = {0, 0, 8, 8};
  // Taken after the setup, so the comparison at the end shows whether a failing call created or
  // released anything.
  const int live = gdi::LiveObjectCount();

  // Four ways to be wrong: null, a value that was not handed out, a DC already deleted, and a live
  // handle of another kind.
  const HDC bad_dcs[] = {nullptr, reinterpret_cast<HDC>(0x1234), deleted_dc,
                         reinterpret_cast<HDC>(pen)};
  for (HDC bad : bad_dcs) {
    SCOPED_TRACE(testing::Message() << "dc " << bad);
    POINT p = {7, 7};
    int w = 0, h = 0;
    EXPECT_EQ(SelectObject(bad, brush), nullptr);
    EXPECT_FALSE(DeleteDC(bad));
    EXPECT_FALSE(MoveToEx(bad, 1, 1, &p));
    // The 7 set above must survive, since a failed MoveToEx may not write an old position.
    EXPECT_EQ(p.x, 7);
    EXPECT_FALSE(LineTo(bad, 3, 3));
    EXPECT_EQ(FillRect(bad, &r, brush), 0);
    EXPECT_FALSE(TextOutA(bad, 0, 0, "x", 1));
    EXPECT_EQ(GetPixel(bad, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetTextColor(bad, 0), CLR_INVALID);
    EXPECT_EQ(SetBkColor(bad, 0), CLR_INVALID);
    EXPECT_EQ(SetBkMode(bad, OPAQUE), 0);
    EXPECT_EQ(SetTextAlign(bad, TA_CENTER), GDI_ERROR);
    EXPECT_EQ(gdi::Pixels(bad, &w, &h), nullptr);
    // Null is left out here because CreateCompatibleDC accepts it and makes a DC, as the canvas
    // does.
    if (bad) {
      EXPECT_EQ(CreateCompatibleDC(bad), nullptr);
    }
  }
  const HGDIOBJ bad_objects[] = {nullptr, reinterpret_cast<HGDIOBJ>(0x1234), deleted_pen, c.dc,
                                 pen /* not a brush */};
  for (HGDIOBJ bad : bad_objects) {
    SCOPED_TRACE(testing::Message() << "object " << bad);
    EXPECT_EQ(FillRect(c.dc, &r, static_cast<HBRUSH>(bad)), 0);
    // The pen is wrong only as a brush. Selecting or deleting it would succeed, so the remaining
    // checks do not apply to it.
    if (bad == pen) continue;
    EXPECT_EQ(SelectObject(c.dc, bad), nullptr);
    EXPECT_FALSE(DeleteObject(bad));
  }
  EXPECT_EQ(FillRect(c.dc, nullptr, brush), 0);
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
  EXPECT_EQ(SetBkMode(c.dc, 7), 0) << "no such mode";
  EXPECT_FALSE(TextOutA(c.dc, 0, 0, "x", -1));
  EXPECT_FALSE(TextOutA(c.dc, 0, 0, nullptr, 1));
  // The brush and pen colours are non-zero, so a fill or line that got through would be seen here.
  EXPECT_TRUE(c.Painted().empty());
  EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST_F(Gdi, DcStateSettersReturnThePreviousValue) {
  Canvas c(2, 2);
  // The first call on a fresh DC shows the default value, and the second shows that the first one
  // was stored.
  EXPECT_EQ(SetTextColor(c.dc, RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(c.dc, RGB(4, 5, 6)), RGB(1, 2, 3));
  EXPECT_EQ(SetBkColor(c.dc, RGB(7, 8, 9)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkColor(c.dc, 0), RGB(7, 8, 9));
  EXPECT_EQ(SetBkMode(c.dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(c.dc, OPAQUE), TRANSPARENT);
  // Horizontal and vertical alignment share one word, so the whole combination is replaced and
  // returned at once.
  EXPECT_EQ(SetTextAlign(c.dc, TA_CENTER | TA_BOTTOM), UINT(TA_LEFT | TA_TOP));
  EXPECT_EQ(SetTextAlign(c.dc, TA_LEFT), UINT(TA_CENTER | TA_BOTTOM));
  POINT p = {-1, -1};
  EXPECT_TRUE(MoveToEx(c.dc, 3, 4, &p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_TRUE(MoveToEx(c.dc, 5, 6, &p));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  EXPECT_TRUE(MoveToEx(c.dc, 0, 0, nullptr));
}

TEST_F(Gdi, PtInRectIncludesOnlyLeftAndTopEdges) {
  const RECT r = {10, 20, 30, 40};
  struct Case {
    LONG x, y;
    BOOL inside;
  };
  // The point (29,39) is the last one inside; x = 30 and y = 40 are already outside. The extreme
  // values check that the comparison does not rely on a subtraction that could overflow.
  const Case cases[] = {{10, 20, TRUE},  {29, 39, TRUE},           {30, 25, FALSE},
                        {15, 40, FALSE}, {9, 25, FALSE},           {15, 19, FALSE},
                        {20, 30, TRUE},  {INT_MIN, INT_MAX, FALSE}};
  for (const Case& k : cases) {
    EXPECT_EQ(PtInRect(&r, POINT{k.x, k.y}), k.inside) << k.x << "," << k.y;
  }
  EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
}

// Where text went: the bounding box of its cell background and its ink.
struct TextBox {
  // The box starts inside out, so the first painted pixel sets all four edges through min and max.
  // If nothing is painted it stays that way, so the edges mean something only when at least one
  // pixel was drawn.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // right/bottom exclusive
  int ink = 0, background = 0;
};

constexpr uint32_t kInk = 0xff0000;    // RGB(255, 0, 0) as a pixel
constexpr uint32_t kPaper = 0x0000ff;  // RGB(0, 0, 255)

TextBox PaintText(int height, UINT align, int mode, const char* text, int x, int y) {
  Canvas c(240, 80);
  LOGFONTA lf = {};
  // The height is passed negated, and the tests expect the cell to be exactly this many rows high.
  lf.lfHeight = -height;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(c.dc, font);
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 0, 255));
  SetBkMode(c.dc, mode);
  SetTextAlign(c.dc, align);
  EXPECT_TRUE(TextOutA(c.dc, x, y, text, static_cast<int>(std::strlen(text))));
  TextBox box;
  // Both text colours are non-zero, so Painted() returns the background of the cell along with the
  // glyphs.
  for (const auto& [px, py] : c.Painted()) {
    box.left = std::min(box.left, px);
    box.right = std::max(box.right, px + 1);
    box.top = std::min(box.top, py);
    box.bottom = std::max(box.bottom, py + 1);
    const uint32_t v = c.At(px, py);
    // Only the two pure colours are allowed, so smoothed glyph edges with blended pixels would
    // fail.
    EXPECT_TRUE(v == kInk || v == kPaper) << px << "," << py;
    (v == kInk ? box.ink : box.background)++;
  }
  // The font has to be deselected first, because DeleteObject refuses an object that is still
  // selected.
  SelectObject(c.dc, old);
  DeleteObject(font);
  return box;
}

TEST_F(Gdi, TextCellsAreSizedAndAlignedAroundTheReferencePoint) {
  const int x = 120, y = 40;
  for (const int height : {10, 11, 7, 23}) {
    for (const char* text : {"  0", "Ab1", "W"}) {
      SCOPED_TRACE(testing::Message() << "height " << height << " \"" << text << "\"");
      // Opaque mode makes the full cell visible, including the leading spaces of "  0", so the box
      // measures the text's extent and not just its ink.
      const TextBox left = PaintText(height, TA_LEFT | TA_TOP, OPAQUE, text, x, y);
      const int extent = left.right - left.left;
      EXPECT_EQ(left.left, x);
      EXPECT_EQ(left.top, y);
      EXPECT_EQ(left.bottom - left.top, height);
      // The width divides evenly by the number of characters, as it must when each character has a
      // cell of the same width.
      EXPECT_EQ(extent % static_cast<int>(std::strlen(text)), 0) << "equal cells";

      const TextBox right = PaintText(height, TA_RIGHT | TA_BOTTOM, OPAQUE, text, x, y);
      // The box's right edge is exclusive, so the last painted column is x - 1 and the text ends
      // just before the reference point.
      EXPECT_EQ(right.right, x);
      EXPECT_EQ(right.bottom, y);
      EXPECT_EQ(right.right - right.left, extent);

      const TextBox centre = PaintText(height, TA_CENTER | TA_TOP, OPAQUE, text, x, y);
      EXPECT_EQ(centre.right - centre.left, extent);
      // An odd extent cannot be halved evenly: 15 columns split into 7 and 8, so a difference of 1
      // is accepted there. An even extent must split exactly.
      EXPECT_LE(std::abs((x - centre.left) - (centre.right - x)), 1);
      if (extent % 2 == 0) {
        EXPECT_EQ(x - centre.left, centre.right - x);
      }

      const TextBox baseline = PaintText(height, TA_LEFT | TA_BASELINE, OPAQUE, text, x, y);
      EXPECT_LT(baseline.top, y);
      EXPECT_GT(baseline.bottom, y) << "the cell straddles the baseline";
    }
  }
}

TEST_F(Gdi, TransparentTextDrawsOnlyTheGlyphsInTheTextColour) {
  const TextBox opaque = PaintText(11, TA_LEFT, OPAQUE, "Ab1", 10, 10);
  const TextBox clear = PaintText(11, TA_LEFT, TRANSPARENT, "Ab1", 10, 10);
  EXPECT_GT(clear.ink, 0);
  EXPECT_EQ(clear.ink, opaque.ink);
  EXPECT_EQ(clear.background, 0);
  // Ink and background together fill the whole box, so the cell has no holes.
  EXPECT_EQ(opaque.ink + opaque.background,
            (opaque.right - opaque.left) * (opaque.bottom - opaque.top));
  EXPECT_EQ(PaintText(11, TA_LEFT, TRANSPARENT, "   ", 10, 10).ink, 0);
  // Different amounts of ink are a simple sign that the two letters have different glyphs and are
  // not drawn as one placeholder.
  EXPECT_NE(PaintText(11, TA_LEFT, TRANSPARENT, "A", 10, 10).ink,
            PaintText(11, TA_LEFT, TRANSPARENT, "B", 10, 10).ink);
}

TEST_F(Gdi, TextOfAnySizeAnywhereIsClippedWithoutCrashing) {
  Canvas c(20, 20);
  struct Face {
    const char* name;
    LONG height;
  };
  // The built-in cells at any size, and the sets the editors' fonts get.
  const Face faces[] = {{"", 0},      {"", 1},           {"", INT_MAX},    {"", INT_MIN},
                        {"", 100000}, {"Terminal", -10}, {"terminal", -11}};
  const int positions[] = {INT_MIN, -5, 0, 15, INT_MAX};
  const UINT aligns[] = {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM};
  for (const Face& face : faces) {
    const LONG height = face.height;
    LOGFONTA lf = {};
    lf.lfHeight = height;
    lf.lfWidth = height == 1 ? INT_MAX : 0;
    std::strcpy(lf.lfFaceName, face.name);
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(c.dc, font);
    for (const int p : positions) {
      for (const UINT align : aligns) {
        SetTextAlign(c.dc, align);
        EXPECT_TRUE(TextOutA(c.dc, p, p, "Hello\x01\xff", 7));
        EXPECT_TRUE(TextOutA(c.dc, 0, p, "", 0));
      }
    }
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(font));
  }
  EXPECT_EQ(gdi::LiveObjectCount(), 1);
}

// The editor's labels up its right-hand axis start 12 pixels left of the
// axis at 0.99 of the panel's width: at the widths where the fixed cells cut
// them to one digit, each is inked whole inside the panel, as on a wider one.
TEST_F(Gdi, EditorLabelsInTheTerminalFaceFitLeftOfTheRightHandAxis) {
  auto ink = [](int width, const char* text) {
    Canvas c(width + 40, 20);
    HFONT font = CreateTerminalFont(-10);
    HGDIOBJ old = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(255, 0, 0));
    const int axis = static_cast<int>(0.99f * width);
    EXPECT_TRUE(TextOutA(c.dc, axis - 12, 2, text, static_cast<int>(std::strlen(text))));
    SelectObject(c.dc, old);
    DeleteObject(font);
    return c.Painted();
  };
  for (const int width : {300, 320, 560, 1000}) {
    for (const char* text : {"  0", " 32", " 64", " 95"}) {
      SCOPED_TRACE(testing::Message() << "\"" << text << "\" at width " << width);
      const PixelSet all = ink(width, text);
      ASSERT_FALSE(all.empty());
      for (const auto& [x, y] : all)
        EXPECT_LT(x, width) << "ink past the panel at " << x << "," << y;
    }
  }
}

TEST_F(Gdi, CallLogRecordsEveryCallInItsDocumentedFormat) {
  Canvas c(120, 120);
  // Drops the entries made while building the canvas. The handle names carry on, so its DC still
  // appears as dc1.
  gdi::ClearCallLog();
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xcd, 0xb4, 0x8c));
  HGDIOBJ stock_pen = SelectObject(c.dc, pen);
  MoveToEx(c.dc, 0, 99, nullptr);
  LineTo(c.dc, 100, 99);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // The right and bottom edges of 101 are exclusive, so the pixel at (100,100) is the last one
  // filled, and the later GetPixel finds the brush's colour there.
  const RECT r = {0, 0, 101, 101};
  FillRect(c.dc, &r, brush);
  LOGFONTA lf = {};
  lf.lfHeight = -10;
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirectA(&lf);
  SelectObject(c.dc, font);
  SetTextAlign(c.dc, TA_CENTER);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(255, 0, 0));
  TextOutA(c.dc, 88, 94, "  0", 3);
  // These five bytes are a letter, a quote, a backslash, a newline and 0x80. The log puts a
  // backslash before the quote and the backslash and writes the last two in hex, so an entry stays
  // on one line.
  TextOutA(c.dc, 1, 2, "q\"\\\n\x80", 5);
  GetPixel(c.dc, 100, 100);
  // The pen is still selected, so this attempt is logged with the result 0. After the stock pen is
  // put back the same call gives 1.
  DeleteObject(pen);
  SelectObject(c.dc, stock_pen);
  DeleteObject(pen);
  // A handle that the layer does not know is logged as its raw value. A LineTo that succeeds is
  // logged without a result, and a failed one ends in "->0".
  LineTo(reinterpret_cast<HDC>(0x1234), 5, 5);
  SetTextColor(nullptr, 0);
  const RECT small = {0, 0, 10, 10};
  PtInRect(&small, POINT{5, 5});
  DeleteDC(c.dc);
  // clang-format off
  const std::vector<std::string> expected = {
      "CreatePen(0,1,#cdb48c)->pen1",
      "SelectObject(dc1,pen1)->pen0",
      "MoveToEx(dc1,0,99)",
      "LineTo(dc1,100,99)",
      "CreateSolidBrush(#010203)->brush1",
      "FillRect(dc1,0,0,101,101,brush1)",
      "CreateFontIndirectA(-10,0,400,\"Arial\")->font1",
      "SelectObject(dc1,font1)->font0",
      "SetTextAlign(dc1,6)->0",
      "SetBkMode(dc1,1)->2",
      "SetTextColor(dc1,#ff0000)->#000000",
      "TextOutA(dc1,88,94,\"  0\")",
      "TextOutA(dc1,1,2,\"q\\\"\\\\\\x0a\\x80\")",
      "GetPixel(dc1,100,100)->#010203",
      "DeleteObject(pen1)->0",
      "SelectObject(dc1,pen0)->pen1",
      "DeleteObject(pen1)->1",
      "LineTo(0x1234,5,5)->0",
      "SetTextColor(0,#000000)->CLR_INVALID",
      "PtInRect(0,0,10,10,5,5)->1",
      "DeleteDC(dc1)->1",
  };
  // clang-format on
  EXPECT_EQ(gdi::CallLog(), expected);
}

TEST_F(Gdi, LoggingCanBePausedAndTheLogCleared) {
  Canvas c(4, 4);
  EXPECT_EQ(gdi::CallLog().size(), 3u) << "CreateCompatibleDC, CreateDIBSection, SelectObject";
  EXPECT_EQ(gdi::CallLog()[1], "CreateDIBSection(dc1,4,-4,32)->bitmap1");
  gdi::ClearCallLog();
  // SetLogging returns the former setting, so a caller can pause the log and put it back as it
  // was.
  EXPECT_TRUE(gdi::SetLogging(false));
  c.Line(0, 0, 3, 3);
  EXPECT_TRUE(gdi::CallLog().empty());
  EXPECT_FALSE(gdi::SetLogging(true));
  c.Line(0, 0, 3, 3);
  // The line drawn during the pause has left no entry, and the same line drawn afterwards appears
  // once.
  EXPECT_EQ(gdi::CallLog(), (std::vector<std::string>{"MoveToEx(dc1,0,0)", "LineTo(dc1,3,3)"}));
}

}  // namespace
