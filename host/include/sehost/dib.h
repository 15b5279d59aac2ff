// The bitmaps the host side paints a panel into and shows it from.
#pragma once

#include <cstdint>

#include "SEGdi.h"

namespace host {

// The header of a 32-bit top-down DIB: rows from the top in memory order,
// 0x00RRGGBB each, as CreateDIBSection and SetDIBitsToDevice take it.
inline BITMAPINFO TopDownDib(int32_t width, int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace host
