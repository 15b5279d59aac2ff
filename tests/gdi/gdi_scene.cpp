// Paints one fixed picture of lines and rectangles through GDI and writes
// its raw pixels (0x00RRGGBB, top row first) to the file named on the
// command line, then prints "width height". Built for Windows it paints with
// the system's GDI, so under Wine it makes the reference our layer must match.
#if defined(_WIN32)
#include <windows.h>
#else
#include "gdi.h"
#endif

#include <cstdio>
#include <cstring>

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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gdi_scene OUTPUT\n");
    return 2;
  }
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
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
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (!written) {
    std::fprintf(stderr, "gdi_scene: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%d %d\n", kWidth, kHeight);
  return 0;
}
