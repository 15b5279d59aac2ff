#include "png_file.h"

#include <png.h>

#include <vector>

#include "cli.h"
#include "output_file.h"

namespace modrun {

namespace {

// libpng writes into memory; the file is written whole afterwards.
void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

// Memory needs no flushing, but with no function given libpng would install its own, which expects
// a FILE pointer.
void Flush(png_structp) {}

}  // namespace

std::string WritePng(const std::string& path, const host::Image& image) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // One row of three bytes a pixel, refilled for each y.
  std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
  // libpng reports failure by a jump back here; nothing below owns anything
  // that the jump would skip.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw RunError("cannot write " + path + ": libpng could not encode the picture");
  }
  png_set_write_fn(png, &bytes, &Append, &Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const host::Rgb rgb = image.RgbAt(x, y);
      row[3 * x] = rgb.r;
      row[3 * x + 1] = rgb.g;
      row[3 * x + 2] = rgb.b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return WriteWholeFile(path, bytes);
}

void RequirePngName(const std::string& path, const std::string& option) {
  const std::string extension = NameExtension(path);
  if (extension == "png" || (extension.empty() && (path == "-" || IsStreamPath(path)))) return;
  throw UsageError(option + " " + Quote(path) + ": the name should end in .png, the format paint writes");
}

}  // namespace modrun
