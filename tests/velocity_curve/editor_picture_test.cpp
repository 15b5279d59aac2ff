// Writes the editor, painted at 200 x 200 with a three-point curve during a
// drag, to a PNG beside the build for people to look at.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

bool WritePng(const host::Image& image, const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(3 * static_cast<size_t>(image.width));
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        const host::Rgb c = image.RgbAt(x, y);
        row[3 * x] = c.r;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.b;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

TEST(EditorPicture, ThreePointCurveAt200) {
  auto patch = MakeEditor("(0,0)(64,100)(127,127)");
  ASSERT_NE(patch, nullptr);
  patch->Paint(200, 200);
  patch->MouseDown(101, 43);  // the middle point, to show the read-out
  patch->MouseMove(101, 44);
  const host::Image image = patch->Paint(200, 200);
  ASSERT_EQ(image.width, 200);
  // The middle marker, 7 x 7 from (97, 40) after the one-pixel drag.
  EXPECT_EQ(image.RgbAt(100, 43), (host::Rgb{130, 140, 190}));
  EXPECT_EQ(image.RgbAt(96, 43), (host::Rgb{190, 210, 255}));
  ASSERT_TRUE(WritePng(image, TAMSEL_PICTURE)) << TAMSEL_PICTURE;
  std::printf("editor picture: %s\n", TAMSEL_PICTURE);
}

}  // namespace
