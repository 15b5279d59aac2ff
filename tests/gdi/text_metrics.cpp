// Prints platform/gdi/src/terminal_cells.cpp: how the system's GDI sets the
// "Terminal" face at the heights the editors ask for (the cell's height and
// ascent; each character's advance, the box its ink covers and which pixels
// of it the ink touches, measured from the pixels of a TextOut on white). Built for Windows only;
// run under Wine it writes the table our layer follows:
//   cmake/wine-run.sh build/win32/bin/text_metrics.exe > platform/gdi/src/terminal_cells.cpp
#include "SEGdi.h"
#include "sehost/dib.h"
#include "terminal_font.h"

#include <cstdio>
#include <cstring>

namespace {

const int kSize = 96;
const int kOrigin = 32;  // the pen's position: room for ink left of and above it
const LONG kHeights[] = {-10, -11};

const int kMaxInkRows = 16;  // as the layer's CharCell holds them
const int kMaxInkColumns = 16;

struct Ink {
  int left, top, right, bottom;  // right and bottom exclusive; all 0 without ink
  unsigned rows[kMaxInkRows];    // from the top; bit i the pixel at left + i
};

Ink MeasureInk(HDC dc, const unsigned* pixels, char c) {
  std::memset(const_cast<unsigned*>(pixels), 0xff, sizeof(unsigned) * kSize * kSize);
  TextOutA(dc, kOrigin, kOrigin, &c, 1);
  Ink ink = {kSize, kSize, -kSize, -kSize, {}};
  bool any = false;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if ((pixels[y * kSize + x] & 0xffffff) == 0xffffff) continue;
      any = true;
      if (x - kOrigin < ink.left) ink.left = x - kOrigin;
      if (y - kOrigin < ink.top) ink.top = y - kOrigin;
      if (x - kOrigin + 1 > ink.right) ink.right = x - kOrigin + 1;
      if (y - kOrigin + 1 > ink.bottom) ink.bottom = y - kOrigin + 1;
    }
  }
  if (!any) return Ink{0, 0, 0, 0, {}};
  for (int row = 0; row < kMaxInkRows; ++row) {
    ink.rows[row] = 0;
    for (int i = 0; i < ink.right - ink.left && row < ink.bottom - ink.top; ++i) {
      const int x = kOrigin + ink.left + i, y = kOrigin + ink.top + row;
      if ((pixels[y * kSize + x] & 0xffffff) != 0xffffff) ink.rows[row] |= 1u << i;
    }
  }
  return ink;
}

}  // namespace

int main() {
  const BITMAPINFO info = host::TopDownDib(kSize, kSize);
  void* bits = NULL;
  HDC dc = CreateCompatibleDC(NULL);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (!dc || !bitmap) {
    std::fprintf(stderr, "text_metrics: no memory DC or DIB section\n");
    return 1;
  }
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  std::printf(
      "// Made by tests/gdi/text_metrics.cpp under Wine; do not edit by hand.\n"
      "#include \"raster.h\"\n\n"
      "namespace gdi::raster {\n\n"
      "// clang-format off\n"
      "const CellSet kTerminalCells[kTerminalCellSets] = {\n");
  for (LONG height : kHeights) {
    HFONT font = CreateTerminalFont(height);
    HGDIOBJ old_font = SelectObject(dc, font);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    std::printf("// lfHeight %ld, which the system sets in \"%s\".\n", height, face);
    std::printf("{%ld, %ld, %ld, {\n", height, tm.tmHeight, tm.tmAscent);
    // Printable ASCII, then byte 0x01 for any other byte.
    for (int c = ' '; c <= '~' + 1; ++c) {
      const char ch = static_cast<char>(c <= '~' ? c : 1);
      SIZE extent;
      GetTextExtentPoint32A(dc, &ch, 1, &extent);
      const Ink ink = MeasureInk(dc, static_cast<const unsigned*>(bits), ch);
      char name[16];
      if (c > '~') {
        std::snprintf(name, sizeof name, "any other");
      } else if (c == '\\') {
        std::snprintf(name, sizeof name, "backslash");
      } else {
        std::snprintf(name, sizeof name, "'%c'", ch);
      }
      if (ink.bottom - ink.top > kMaxInkRows || ink.right - ink.left > kMaxInkColumns) {
        std::fprintf(stderr, "text_metrics: the ink of %s is larger than a cell holds\n", name);
        return 1;
      }
      std::printf("    {%ld, %d, %d, %d, %d, {", extent.cx, ink.left, ink.top, ink.right,
                  ink.bottom);
      for (int row = 0; row < ink.bottom - ink.top; ++row) {
        std::printf("%s0x%03x", row ? ", " : "", ink.rows[row]);
      }
      std::printf("}},  // %s\n", name);
    }
    std::printf("}},\n");
    SelectObject(dc, old_font);
    DeleteObject(font);
  }
  std::printf("};\n// clang-format on\n\n}  // namespace gdi::raster\n");
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
