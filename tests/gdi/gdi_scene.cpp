// Paints one fixed picture of lines and rectangles through GDI and writes
// its raw pixels (0x00RRGGBB, top row first) to PIXELS, then prints "width
// height". Then paints each text of a table on white, in the editors' fonts,
// with every alignment, in both background modes and across the edges, and
// writes to BOXES the box of the pixels each one changed and their number.
// Built for Windows it paints with the system's GDI, so under Wine it makes
// the reference our layer must match.
#include "SEGdi.h"
#include "sehost/dib.h"
#include "terminal_font.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int kWidth = 160;
const int kHeight = 120;

void Polyline(HDC dc, COLORREF colour, const POINT* points, int count) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, points[0].x, points[0].y, NULL);
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  const POINT points[] = {{x0, y0}, {x1, y1}};
  Polyline(dc, colour, points, 2);
}

void Fill(HDC dc, COLORREF colour, LONG left, LONG top, LONG right, LONG bottom) {
  HBRUSH brush = CreateSolidBrush(colour);
  const RECT r = {left, top, right, bottom};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Paint(HDC dc) {
  Fill(dc, RGB(255, 255, 255), 0, 0, kWidth, kHeight);

  // Rectangles reaching past every edge, an inverted one and an empty one.
  Fill(dc, RGB(200, 220, 255), -20, -10, 30, 15);
  Fill(dc, RGB(255, 220, 200), 140, 100, 200, 150);
  Fill(dc, RGB(220, 255, 200), -5, 50, 3, 70);
  Fill(dc, RGB(240, 240, 160), 150, -1000000, 1000000, 5);
  Fill(dc, RGB(180, 180, 250), 100, 40, 90, 30);
  Fill(dc, RGB(0, 0, 0), 60, 60, 60, 80);

  // An editor panel's frame: axes across the whole bitmap, the unit
  // diagonal from bottom left to top right, and tick marks.
  Line(dc, RGB(0, 0, 0), 0, kHeight - 1, kWidth, kHeight - 1);
  Line(dc, RGB(0, 0, 0), 0, 0, 0, kHeight);
  Line(dc, RGB(128, 128, 128), 0, kHeight / 2, kWidth - 1, kHeight / 2);
  Line(dc, RGB(128, 128, 128), kWidth / 2, 0, kWidth / 2, kHeight - 1);
  Line(dc, RGB(205, 180, 140), 0, kHeight - 1, kWidth - 1, 0);
  for (int i = 0; i <= 10; ++i) {
    Line(dc, RGB(60, 60, 60), i * 16, kHeight - 1, i * 16, kHeight - 6);
    Line(dc, RGB(60, 60, 60), 0, i * 12, 5, i * 12);
  }

  // A velocity curve as a polyline.
  const POINT curve[] = {{0, 119},  {20, 100}, {40, 83}, {60, 62}, {80, 50},
                         {100, 31}, {120, 20}, {140, 7}, {159, 0}};
  Polyline(dc, RGB(200, 0, 0), curve, sizeof curve / sizeof curve[0]);

  // Spokes in all eight octants, with slopes that put exact halves on the
  // way; every other spoke is drawn inwards.
  const int spokes[][2] = {{40, 10}, {38, 19}, {30, 30}, {26, 13}, {44, 2}, {35, 22}};
  for (unsigned s = 0; s < sizeof spokes / sizeof spokes[0]; ++s) {
    for (int octant = 0; octant < 8; ++octant) {
      int dx = octant & 4 ? spokes[s][1] : spokes[s][0];
      int dy = octant & 4 ? spokes[s][0] : spokes[s][1];
      if (octant & 1) dx = -dx;
      if (octant & 2) dy = -dy;
      const COLORREF colour = RGB(30 * s, 20 * octant, 200);
      if ((s + octant) & 1) {
        Line(dc, colour, 80 + dx, 60 + dy, 80, 60);
      } else {
        Line(dc, colour, 80, 60, 80 + dx, 60 + dy);
      }
    }
  }

  // A closed polygon whose edges run in every direction.
  const POINT polygon[] = {{120, 10}, {150, 20}, {155, 45}, {131, 52},
                           {109, 44}, {101, 27}, {106, 13}, {120, 10}};
  Polyline(dc, RGB(0, 150, 0), polygon, sizeof polygon / sizeof polygon[0]);

  // Lines that start or end outside, far outside, or miss the bitmap.
  Line(dc, RGB(255, 0, 255), -50, -30, 200, 140);
  Line(dc, RGB(0, 200, 200), 170, 10, -10, 100);
  Line(dc, RGB(100, 50, 0), 30, -1000000, 31, 1000000);
  Line(dc, RGB(0, 100, 50), -100000, -33333, 100000, 33345);
  Line(dc, RGB(50, 0, 100), -3, 130, 50, -7);
  Line(dc, RGB(150, 150, 0), 159, -1, 159, 121);
  Line(dc, RGB(0, 0, 0), -10, -10, -1, 200);
  Line(dc, RGB(0, 0, 0), 70, 70, 70, 70);

  // Through a viewport origin and two clips, the second one inverted (the
  // clip is then 10,25 to 60,45 logical): a band and lines crossing its
  // edges; RestoreDC brings back the origin and lifts the clip.
  const int saved = SaveDC(dc);
  SetViewportOrgEx(dc, 17, -9, NULL);
  IntersectClipRect(dc, 5, 20, 60, 50);
  IntersectClipRect(dc, 70, 45, 10, 25);
  Fill(dc, RGB(90, 30, 160), -100, 30, 200, 34);
  Line(dc, RGB(250, 120, 0), -20, 10, 90, 70);
  Line(dc, RGB(0, 120, 250), 60, 20, 9, 46);
  RestoreDC(dc, saved);
  Line(dc, RGB(120, 0, 60), 2, 2, 150, 110);
}

// The fonts and texts the editors paint, and every printable character.
const LONG kFontHeights[] = {-10, -11};
const char* const kTexts[] = {"  0",
                              " 32",
                              " 95",
                              "127",
                              " 89,  64",
                              " !\"#$%&'()*+,-./0123456789:;<=>?",
                              "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
                              "`abcdefghijklmnopqrstuvwxyz{|}~",
                              "Wj\x01i"};
struct Align {
  UINT value;
  const char* name;
};
const Align kAligns[] = {{TA_LEFT | TA_TOP, "left top"},
                         {TA_CENTER | TA_TOP, "centre top"},
                         {TA_RIGHT | TA_BOTTOM, "right bottom"},
                         {TA_LEFT | TA_BASELINE, "left baseline"},
                         {TA_CENTER | TA_BASELINE, "centre baseline"}};
// Inside, past the right edge, past the left edge and the bottom.
const POINT kPlaces[] = {{80, 60}, {150, 30}, {-3, 114}};

// The box of the pixels that differ from `before`, right and bottom
// exclusive, and how many they are, as "left,top right,bottom N", or
// "nothing".
void WriteChangedBox(std::FILE* out, const unsigned* before, const unsigned* after) {
  int left = kWidth, top = kHeight, right = 0, bottom = 0, changed = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (before[y * kWidth + x] == after[y * kWidth + x]) continue;
      ++changed;
      if (x < left) left = x;
      if (y < top) top = y;
      if (x + 1 > right) right = x + 1;
      if (y + 1 > bottom) bottom = y + 1;
    }
  }
  if (right == 0) {
    std::fprintf(out, "nothing\n");
  } else {
    std::fprintf(out, "%d,%d %d,%d %d\n", left, top, right, bottom, changed);
  }
}

// Every text case on white, in the picture `bits`, which it leaves as it
// found it. White, because the system shades the faintest edge of a glyph by
// what lies under it: over a dark line it may leave that pixel be.
bool WriteTextBoxes(HDC dc, unsigned* bits, const char* path) {
  const size_t count = static_cast<size_t>(kWidth) * kHeight;
  const std::vector<unsigned> picture(bits, bits + count);
  const std::vector<unsigned> scene(count, 0xffffff);
  std::FILE* out = std::fopen(path, "wb");  // no CR before each LF on Windows
  if (!out) return false;
  SetTextColor(dc, RGB(250, 10, 130));
  SetBkColor(dc, RGB(20, 120, 40));
  for (LONG height : kFontHeights) {
    HFONT font = CreateTerminalFont(height);
    HGDIOBJ old = SelectObject(dc, font);
    for (const char* text : kTexts) {
      for (const Align& align : kAligns) {
        for (int mode = TRANSPARENT; mode <= OPAQUE; ++mode) {
          for (const POINT& at : kPlaces) {
            std::memcpy(bits, scene.data(), count * sizeof(unsigned));
            SetTextAlign(dc, align.value);
            SetBkMode(dc, mode);
            TextOutA(dc, at.x, at.y, text, static_cast<int>(std::strlen(text)));
            std::fprintf(out, "%ld, %s, %s, at %ld,%ld, \"", height, align.name,
                         mode == OPAQUE ? "opaque" : "transparent", at.x, at.y);
            for (const char* c = text; *c; ++c) {
              const unsigned char u = static_cast<unsigned char>(*c);
              std::fprintf(out, u >= ' ' && u <= '~' ? "%c" : "\\x%02x", u);
            }
            std::fprintf(out, "\": ");
            WriteChangedBox(out, scene.data(), bits);
          }
        }
      }
    }
    SelectObject(dc, old);
    DeleteObject(font);
  }
  std::memcpy(bits, picture.data(), count * sizeof(unsigned));
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gdi_scene PIXELS BOXES\n");
    return 2;
  }
  const BITMAPINFO info = host::TopDownDib(kWidth, kHeight);
  void* bits = NULL;
  HDC dc = CreateCompatibleDC(NULL);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (!dc || !bitmap) {
    std::fprintf(stderr, "gdi_scene: no memory DC or DIB section\n");
    return 1;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  Paint(dc);

  std::FILE* out = std::fopen(argv[1], "wb");
  const size_t bytes = sizeof(unsigned) * kWidth * kHeight;
  const bool written = out && std::fwrite(bits, 1, bytes, out) == bytes;
  if (out) std::fclose(out);
  const bool boxed = WriteTextBoxes(dc, static_cast<unsigned*>(bits), argv[2]);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (!written || !boxed) {
    std::fprintf(stderr, "gdi_scene: cannot write %s\n", argv[written ? 2 : 1]);
    return 1;
  }
  std::printf("%d %d\n", kWidth, kHeight);
  return 0;
}
