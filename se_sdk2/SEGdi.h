// The drawing interface the editors paint with: the system's GDI on Windows,
// our own drawing layer with the same names on Linux.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "gdi.h"
#endif

#include <cstdint>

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
