// The editor painted into a memory bitmap by the reference host: pixels that
// a wrong coordinate would move. Away from the labels, whose glyphs depend on
// the system's fonts.
#include <gtest/gtest.h>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

#include "SEHostOps.h"
#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

// Names the expected colour of a probe by role, so that one list of probes reads the same whatever
// colours its row has; the test turns the role into the row's `back`, `axes` or `line`.
enum class Ink { Back, Axes, Line };

// Pixel position in the painted image, with y counted down from the top edge. Most probes come in
// neighbouring pairs, one on a shape and one just off it, so a shift by a single pixel fails at
// least one of the two.
struct Probe {
  int32_t x, y;
  Ink ink;
};

// Values for the three colour pins with red in the low byte: 0x3C2814 is expected on screen as
// (20, 40, 60).
struct Colours {
  int32_t back, text, line;
};

// `pins` is the input; `back`, `axes` and `line` are what must be seen. The axes have no pin: in
// the second row the line is brighter than the background, so (20, 40, 60) plus 50 per channel
// gives (70, 90, 110).
struct PixelCase {
  const char* name;
  int32_t width, height;
  std::optional<Colours> pins;  // none: the pins stay 0 and the editor keeps its own
  host::Rgb back, axes, line;
  std::vector<Probe> probes;
};

// (0,127) at the top-left corner, (32,96) inside, (127,127) at the top-right.
const char* const SHAPE_TEXT = "(0,127)(32,96)(127,127)";

// clang-format off
const PixelCase CASES[] = {
    {"100x100, the editor's own colours", 100, 100, std::nullopt,
     {190, 210, 255}, {165, 180, 230}, {130, 140, 190},
     {
         {10, 50, Ink::Back},
         {64, 99, Ink::Axes}, {64, 98, Ink::Back},   // horizontal axis at trunc(0.99 * 100)
         {99, 38, Ink::Axes}, {98, 38, Ink::Back},   // vertical axis
         {60, 40, Ink::Axes}, {59, 40, Ink::Back}, {61, 40, Ink::Back},  // diagonal
         // The marker of (32,96): 7 x 7 from (21, 20).
         {21, 23, Ink::Line}, {27, 23, Ink::Line}, {24, 20, Ink::Line}, {24, 26, Ink::Line},
         {20, 23, Ink::Back}, {28, 22, Ink::Back}, {24, 19, Ink::Back}, {24, 27, Ink::Back},
     }},
    {"150x60, colours from the pins", 150, 60, Colours{0x3C2814, 0x00FF00, 0x00C8FA},
     {20, 40, 60}, {70, 90, 110}, {250, 200, 0},
     {
         {10, 30, Ink::Back},
         {55, 59, Ink::Axes}, {55, 58, Ink::Back},
         {148, 37, Ink::Axes}, {147, 37, Ink::Back},
         {100, 20, Ink::Axes}, {100, 18, Ink::Back}, {100, 22, Ink::Back},
         // The marker of (32,96): from (34, 11).
         {37, 11, Ink::Line}, {37, 17, Ink::Line}, {37, 10, Ink::Back}, {37, 18, Ink::Back},
     }},
};
// clang-format on

std::string Show(const host::Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

TEST(EditorPixels, AxesDiagonalAndMarkersLandOnTheirPixels) {
  for (const PixelCase& row : CASES) {
    auto patch = MakePatch(SHAPE_TEXT);
    ASSERT_NE(patch, nullptr) << row.name;
    // The pins are set before the editor opens, so this row checks the colours read at opening,
    // not a later change.
    if (row.pins) {
      ASSERT_TRUE(patch->SetInt(BKGND_RGB, row.pins->back));
      ASSERT_TRUE(patch->SetInt(TEXT_RGB, row.pins->text));
      ASSERT_TRUE(patch->SetInt(LINE_RGB, row.pins->line));
    }
    ASSERT_TRUE(patch->OpenGui()) << row.name;
    const host::Image image = patch->Paint(row.width, row.height);
    // Stops before any probe is read from an image of another size, and shows the host's error
    // text instead.
    ASSERT_EQ(image.width, row.width) << row.name << ": " << patch->Error();
    for (const Probe& p : row.probes) {
      const host::Rgb want = p.ink == Ink::Back   ? row.back
                             : p.ink == Ink::Axes ? row.axes
                                                  : row.line;
      const host::Rgb got = image.RgbAt(p.x, p.y);
      EXPECT_EQ(got, want) << row.name << ": pixel " << p.x << "," << p.y << " is " << Show(got)
                           << ", not " << Show(want);
    }
  }
}

// Traced with the first row: background (190, 210, 255) is brighter than line (130, 140, 190), so
// each channel drops by 50 to (140, 160, 205). In the second, green 40 - 50 stops at 0. In the
// fourth, 230 + 50 = 280 keeps its low byte, 24. In the last, both colours have channels adding up
// to 300, and the tie goes to lighter.
TEST(EditorPixels, AxesAreDarkerOnABrighterBackgroundElseLighter) {
  const struct {
    const char* name;
    int32_t back, line;  // pin values, 0x00BBGGRR
    host::Rgb axes;
    // clang-format off
  } rows[] = {
      {"background brighter: 50 darker", 0xFFD2BE, 0xBE8C82, {140, 160, 205}},
      {"darker floors at 0", 0x3C28FF, 0x0A0A0A, {205, 0, 10}},
      {"line brighter: 50 lighter", 0x000000, 0xFFFFFF, {50, 50, 50}},
      {"lighter wraps past 255", 0xE6E6E6, 0xFFFFFF, {24, 24, 24}},
      {"equal brightness: lighter", 0x646464, 0x966432, {150, 150, 150}},
  };
  // clang-format on
  for (const auto& row : rows) {
    auto patch = MakePatch(SHAPE_TEXT);
    ASSERT_NE(patch, nullptr) << row.name;
    ASSERT_TRUE(patch->SetInt(BKGND_RGB, row.back));
    ASSERT_TRUE(patch->SetInt(LINE_RGB, row.line));
    ASSERT_TRUE(patch->OpenGui());
    const host::Image image = patch->Paint(100, 100);
    ASSERT_EQ(image.width, 100) << row.name;
    EXPECT_EQ(image.RgbAt(64, 99), row.axes) << row.name << ": axes " << Show(image.RgbAt(64, 99));
    // At() has red in the high byte and the pin has it in the low one, so the expected value swaps
    // the two: 0xFFD2BE becomes 0xBED2FF.
    EXPECT_EQ(image.At(10, 50),
              static_cast<uint32_t>(((row.back & 0xFF) << 16) | (row.back & 0xFF00) |
                                    ((row.back >> 16) & 0xFF)))
        << row.name << ": background";
  }
}

TEST(EditorPixels, TwoBlackColourPinsKeepTheEditorsColoursAndTextIsNotRead) {
  auto patch = MakePatch(SHAPE_TEXT);
  ASSERT_NE(patch, nullptr);
  // Only the text pin gets a colour; the background and line pins stay 0, which leaves the editor
  // on its own colours.
  ASSERT_TRUE(patch->SetInt(TEXT_RGB, 0x0000FF));
  ASSERT_TRUE(patch->OpenGui());
  std::vector<int32_t> read;
  for (const host::CallbackEntry& c :
       patch->Callbacks(host::Caller::Gui, GUIHOSTOP_GET_PIN_VALUE)) {
    read.push_back(c.index);
  }
  // Pins 3 and 5 are background and line, in the order they are read; 4, the text colour, must not
  // appear.
  EXPECT_EQ(read, (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(patch->RedrawRequests(), 1) << "only the curve's own repaint";
  const host::Image image = patch->Paint(100, 100);
  // Deriving the axes from the editor's own background would give (140, 160, 205), so this value
  // tells the two apart.
  EXPECT_EQ(image.RgbAt(64, 99), (host::Rgb{165, 180, 230}))
      << "the initial axes colour, not derived";
}

TEST(EditorPixels, ColourPinChangesRepaintWithTheNewColours) {
  auto patch = MakeEditor(SHAPE_TEXT);
  ASSERT_NE(patch, nullptr);
  // Opening has already asked for repaints, so the later counts are taken relative to this one.
  const int32_t redraws = patch->RedrawRequests();
  ASSERT_TRUE(patch->SetInt(TEXT_RGB, 0x0000FF));
  EXPECT_EQ(patch->RedrawRequests(), redraws + 1);
  host::Image image = patch->Paint(100, 100);
  EXPECT_EQ(image.RgbAt(64, 99), (host::Rgb{165, 180, 230})) << "the text colour leaves the axes";

  ASSERT_TRUE(patch->SetInt(BKGND_RGB, 0x000000));  // black under the old line: lighter axes
  ASSERT_TRUE(patch->SetInt(LINE_RGB, 0xFFFFFF));   // now the line is brighter still
  // One request for each pin set since the start: text, background and line.
  EXPECT_EQ(patch->RedrawRequests(), redraws + 3);
  image = patch->Paint(100, 100);
  EXPECT_EQ(image.RgbAt(10, 50), (host::Rgb{0, 0, 0}));
  EXPECT_EQ(image.RgbAt(64, 99), (host::Rgb{50, 50, 50}));
  // The centre of the marker of (32,96), whose 7 x 7 square starts at (21, 20).
  EXPECT_EQ(image.RgbAt(24, 23), (host::Rgb{255, 255, 255}));
}

TEST(EditorPixels, NothingLandsOutsideThePanelAndInsideIsAsAlone) {
  // Points on every corner and edge: their markers, the ticks past the axes,
  // the background's extra row and the diagonal's first pixel reach outside.
  // Drawn at an offset into a larger surface, as a host that paints the panel
  // inside its window does, the margin keeps its colour and the panel's own
  // pixels are those of a paint alone.
  constexpr int32_t MARGIN = 12;
  constexpr uint32_t MARK = 0x00123456u;
  const int32_t sizes[][2] = {{1, 1}, {7, 3}, {31, 400}, {100, 100}, {150, 60}};
  for (const auto& size : sizes) {
    const int32_t width = size[0], height = size[1];
    const std::string name = std::to_string(width) + "x" + std::to_string(height);
    auto patch = MakeEditor("(0,0)(0,127)(64,64)(127,0)(127,127)");
    ASSERT_NE(patch, nullptr) << name;
    const host::Image alone = patch->Paint(width, height);
    const host::Image framed = patch->PaintWithMargin(width, height, MARGIN, 0x00FFFFFFu, MARK);
    ASSERT_EQ(framed.width, width + 2 * MARGIN) << name << ": " << patch->Error();
    int outside = 0, differing = 0;
    for (int32_t y = 0; y < framed.height; ++y) {
      for (int32_t x = 0; x < framed.width; ++x) {
        const int32_t px = x - MARGIN, py = y - MARGIN;
        if (px < 0 || py < 0 || px >= width || py >= height) {
          outside += framed.At(x, y) != MARK;
        } else {
          differing += framed.At(x, y) != alone.At(px, py);
        }
      }
    }
    EXPECT_EQ(outside, 0) << name << ": pixels drawn outside the panel";
    EXPECT_EQ(differing, 0) << name << ": panel pixels unlike a paint alone";
  }
}

}  // namespace
