// Painting a GUI into a memory DC: the system's GDI on Windows, our drawing
// layer on Linux, with the same calls.
#include <algorithm>
#include <cstdint>

#include "SEGdi.h"
#include "sehost/dib.h"
#include "sehost/patch.h"

namespace host {

namespace {

constexpr uint32_t RGB_BITS = 0x00FFFFFFu;  // the fourth byte of a DIB pixel is unused

}  // namespace

Image Patch::Paint(int32_t width, int32_t height, uint32_t background) {
  return PaintWithMargin(width, height, 0, background, background);
}

Image Patch::PaintWithMargin(int32_t width, int32_t height, int32_t margin, uint32_t background,
                             uint32_t border) {
  Image image;
  if (m_gui == nullptr) {
    Fail("no GUI is open");
    return image;
  }
  if (width <= 0 || height <= 0) {
    Fail("a panel needs a positive width and height");
    return image;
  }
  if (margin < 0) {
    Fail("a margin cannot be negative");
    return image;
  }
  const int64_t surface_width = int64_t{width} + 2 * int64_t{margin};
  const int64_t surface_height = int64_t{height} + 2 * int64_t{margin};
  if (surface_width > INT32_MAX || surface_height > INT32_MAX) {
    Fail("a panel with its margin must fit the int range");
    return image;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    Fail("CreateCompatibleDC failed");
    return image;
  }
  const BITMAPINFO info = host::TopDownDib(static_cast<int32_t>(surface_width),
                                           static_cast<int32_t>(surface_height));
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    DeleteDC(dc);
    Fail("CreateDIBSection failed");
    return image;
  }
  HGDIOBJ previous = SelectObject(dc, bitmap);
  uint32_t* pixels = static_cast<uint32_t*>(bits);
  const size_t row = static_cast<size_t>(surface_width);
  const size_t count = row * static_cast<size_t>(surface_height);
  std::fill(pixels, pixels + count, border & RGB_BITS);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* start = pixels + (static_cast<size_t>(y) + margin) * row + margin;
    std::fill(start, start + width, background & RGB_BITS);
  }
  if (margin > 0) SetViewportOrgEx(dc, margin, margin, nullptr);

  m_panel.size = SEPanel{width, height};
  DispatchGui(GUIOP_PAINT, static_cast<int32_t>(reinterpret_cast<intptr_t>(dc)), 0, &m_panel.size,
              0);
#if defined(_WIN32)
  GdiFlush();  // GDI may batch drawing; the pixels are complete only after this
#endif

  image.width = static_cast<int32_t>(surface_width);
  image.height = static_cast<int32_t>(surface_height);
  image.pixels.resize(count);
  std::transform(pixels, pixels + count, image.pixels.begin(),
                 [](uint32_t p) { return p & RGB_BITS; });
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

}  // namespace host
