// Writes the editor, painted at 200 x 200 with a three-point curve during a
// drag, to a PNG beside the build for people to look at, with the PNG writer
// of modrun's file commands.
#include <gtest/gtest.h>

#include <cstdio>

#include "png_file.h"
#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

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
  ASSERT_NO_THROW(modrun::WritePng(TAMSEL_PICTURE, image)) << TAMSEL_PICTURE;
  std::printf("editor picture: %s\n", TAMSEL_PICTURE);
}

}  // namespace
