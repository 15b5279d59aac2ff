/*
 * Writes an image as a binary PPM, three bytes a pixel.
 */
#include "sehost/image.h"

#include <cstdio>

namespace host {

bool WritePpm(const Image& image, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
  std::vector<uint8_t> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (uint32_t p : image.pixels) {
    // Red sits in bits 16 to 23: 0xFF123456 becomes 12 34 56, without the top byte.
    bytes.push_back(static_cast<uint8_t>(p >> 16));
    bytes.push_back(static_cast<uint8_t>(p >> 8));
    bytes.push_back(static_cast<uint8_t>(p));
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

}  // namespace host
