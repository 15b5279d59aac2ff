// Counting the GDI objects that a piece of work leaves alive.
#pragma once

#include "SEGdi.h"
#include "sehost/dib.h"
#include "gdi_debug.h"

// How many more pens, brushes, fonts and bitmaps are alive after `work()`
// than before it.
template <typename Work>
int ObjectsLeftBy(Work work) {
  const int before = gdi::LiveObjectCount();
  work();
  return gdi::LiveObjectCount() - before;
}

// The DC that PaintLeftovers paints into is this small whatever the panel
// record says: the drawing layer clips, and an editor must cope with a panel
// of any size.
constexpr int PAINT_SURFACE = 48;

// `paint(dc)` on a fresh memory DC with a 32 bpp DIB selected; the objects
// the paint left alive.
template <typename Paint>
int PaintLeftovers(Paint paint) {
  HDC dc = CreateCompatibleDC(nullptr);
  const BITMAPINFO info = host::TopDownDib(PAINT_SURFACE, PAINT_SURFACE);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const int left = ObjectsLeftBy([&] { paint(dc); });
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return left;
}
