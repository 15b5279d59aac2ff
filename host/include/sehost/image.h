// Paint output: pixels as 0x00RRGGBB words, rows top-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Rgb {
  uint8_t r, g, b;

  bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
  bool operator!=(const Rgb& other) const { return !(*this == other); }
};

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height words, row after row from the top

  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  Rgb RgbAt(int32_t x, int32_t y) const {
    const uint32_t p = At(x, y);
    return Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
               static_cast<uint8_t>(p)};
  }
};

// Writes the image as a binary PPM, for looking at paint output by eye.
bool WritePpm(const Image& image, const std::string& path);

}  // namespace host
