/*
 * Checks that WritePpm turns an image into a binary PPM file byte for byte, and that it reports a
 * path it can't open.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sehost/image.h"

TEST(Image, PpmHoldsTheRowsAsRgbBytes) {
  // Pixels are 0x00RRGGBB, so 0x00ABCDEF reads as AB, CD, EF.
  const host::Image image{2, 2, {0x00102030, 0x00FFFFFF, 0x00000000, 0x00ABCDEF}};
  EXPECT_EQ(image.RgbAt(1, 1), (host::Rgb{0xAB, 0xCD, 0xEF}));

  const std::string path = testing::TempDir() + "host_image_test.ppm";
  ASSERT_TRUE(host::WritePpm(image, path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string bytes;
  // The int keeps a 0xFF byte, present in the white pixel, distinct from EOF.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes += static_cast<char>(c);
  std::fclose(file);
  std::remove(path.c_str());

  const std::string header = "P6\n2 2\n255\n";
  const std::vector<unsigned char> rgb = {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF,
                                          0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(bytes, header + std::string(rgb.begin(), rgb.end()));

  EXPECT_FALSE(host::WritePpm(image, testing::TempDir() + "no_such_dir/image.ppm"));
}
