// Painting a GUI into a memory DC: the system's GDI on Windows, our drawing
// layer on Linux, with the same calls.
#include <algorithm>

#include "SEGdi.h"
#include "sehost/dib.h"
#include "sehost/patch.h"

namespace host {

namespace {

constexpr uint32_t RGB_BITS = 0x00FFFFFFu;  // the fourth byte of a DIB pixel is unused

}  // namespace

Image Patch::Paint(int32_t width, int32_t height, uint32_t background) {
  Image image;
  if (m_gui == nullptr) {
    Fail("no GUI is open");
    return image;
  }
  if (width <= 0 || height <= 0) {
    Fail("a panel needs a positive width and height");
    return image;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    Fail("CreateCompatibleDC failed");
    return image;
  }
  const BITMAPINFO info = host::TopDownDib(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    DeleteDC(dc);
    Fail("CreateDIBSection failed");
    return image;
  }
  HGDIOBJ previous = SelectObject(dc, bitmap);
  uint32_t* pixels = static_cast<uint32_t*>(bits);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::fill(pixels, pixels + count, background & RGB_BITS);

  m_panel.size = SEPanel{width, height};
  DispatchGui(GUIOP_PAINT, static_cast<int32_t>(reinterpret_cast<intptr_t>(dc)), 0, &m_panel.size,
              0);
#if defined(_WIN32)
  GdiFlush();  // GDI may batch drawing; the pixels are complete only after this
#endif

  image.width = width;
  image.height = height;
  image.pixels.resize(count);
  std::transform(pixels, pixels + count, image.pixels.begin(),
                 [](uint32_t p) { return p & RGB_BITS; });
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

}  // namespace host
