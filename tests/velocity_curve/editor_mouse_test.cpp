// Mouse scripts on the editor in the reference host, judged by the "shape"
// text the editor leaves in the patch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SEGdi.h"  // the key bits of a mouse message
#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

constexpr int32_t CONTROL = MK_CONTROL;

struct Step {
  char kind;  // 'D'own, 'M'ove, 'U'p
  int32_t x, y;
  int32_t keys = 0;
};

void Play(host::Patch& patch, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.kind == 'D') patch.MouseDown(s.x, s.y, s.keys);
    if (s.kind == 'M') patch.MouseMove(s.x, s.y, s.keys);
    if (s.kind == 'U') patch.MouseUp(s.x, s.y, s.keys);
  }
}

struct Script {
  const char* name;
  const char* shape;
  int32_t width, height;  // the panel, as last painted
  std::vector<Step> steps;
  const char* result;  // the "shape" text afterwards
};

// On 100 x 100 a pixel is one curve unit. Points: (64,64) sits at pixel
// (50, 50), (0,0) at (0, 100) and (127,127) at (100, 0).
const char* const THREE = "(0,0)(64,64)(127,127)";
const char* const TWO = "(0,0)(127,127)";

// clang-format off
const Script SCRIPTS[] = {
    {"middle point stops 1 unit before the next", THREE, 100, 100,
     {{'D', 50, 50}, {'M', 200, 50}, {'U', 200, 50}}, "(0.0,0.0)(125.7,64.0)(127.0,127.0)"},
    {"middle point stops 1 unit after the previous", THREE, 100, 100,
     {{'D', 50, 50}, {'M', -100, 50}, {'U', -100, 50}}, "(0.0,0.0)(1.3,64.0)(127.0,127.0)"},
    {"last point keeps to the right edge", THREE, 100, 100,
     {{'D', 99, 1}, {'M', 60, 30}}, "(0.0,0.0)(64.0,64.0)(127.0,90.2)"},
    {"last point held at the bottom", THREE, 100, 100,
     {{'D', 99, 1}, {'M', 60, 30}, {'M', 60, 200}}, "(0.0,0.0)(64.0,64.0)(127.0,0.0)"},
    {"first point moves up the left edge", TWO, 100, 100,
     {{'D', 1, 99}, {'M', 1, 49}}, "(0.0,63.5)(127.0,127.0)"},
    {"first point off the edge drops to the bottom", TWO, 100, 100,
     {{'D', 1, 99}, {'M', 1, 49}, {'M', 21, 49}}, "(25.4,0.0)(127.0,127.0)"},
    {"first point back on the edge follows again", TWO, 100, 100,
     {{'D', 1, 99}, {'M', 1, 49}, {'M', 21, 49}, {'M', 0, 49}, {'M', 0, 39}},
     "(0.0,12.7)(127.0,127.0)"},
    {"first point stops 1 unit before the second", TWO, 100, 100,
     {{'D', 1, 99}, {'M', 500, 99}}, "(125.7,0.0)(127.0,127.0)"},
    {"a lone point is bounded by the right edge", "(64,64)", 100, 100,
     {{'D', 50, 50}, {'M', 250, 50}}, "(127.0,0.0)"},
    {"moves scale by the panel's own width and height", THREE, 200, 50,
     {{'D', 100, 25}, {'M', 108, 35}}, "(0.0,0.0)(69.1,38.6)(127.0,127.0)"},
    {"second release on a pixel inserts there", TWO, 100, 100,
     {{'D', 40, 30}, {'U', 40, 30}, {'D', 40, 30}, {'U', 40, 30}},
     "(0.0,0.0)(50.8,88.9)(127.0,127.0)"},
    {"a drag between the releases does not break the pair", THREE, 100, 100,
     {{'U', 50, 50}, {'D', 50, 50}, {'M', 60, 50}, {'M', 50, 50}, {'U', 50, 50}},
     "(0.0,0.0)(63.5,63.5)(64.0,64.0)(127.0,127.0)"},
    {"an insert forgets the release it paired", TWO, 100, 100,
     {{'U', 40, 30}, {'U', 40, 30}, {'U', 40, 30}}, "(0.0,0.0)(50.8,88.9)(127.0,127.0)"},
    {"releases on x 0 or y 0 never insert", TWO, 100, 100,
     {{'U', 0, 40}, {'U', 0, 40}, {'U', 40, 0}, {'U', 40, 0}}, TWO},
    {"control-click deletes a middle point", THREE, 100, 100,
     {{'D', 50, 50, CONTROL}, {'U', 50, 50, CONTROL}}, "(0.0,0.0)(127.0,127.0)"},
    {"control-click keeps the first point", THREE, 100, 100,
     {{'D', 1, 99, CONTROL}, {'U', 1, 99, CONTROL}}, THREE},
    {"control-click keeps the last point", THREE, 100, 100,
     {{'D', 99, 1, CONTROL}, {'U', 99, 1, CONTROL}}, THREE},
    // The point moves away, so the control-click at the old press pixel
    // selects nothing: no deletion, and the release is not remembered.
    {"control-click without a selection neither deletes nor remembers", THREE, 100, 100,
     {{'D', 50, 50}, {'M', 70, 50}, {'U', 70, 50}, {'D', 50, 50, CONTROL}, {'U', 50, 50, CONTROL},
      {'U', 50, 50}},
     "(0.0,0.0)(89.4,64.0)(127.0,127.0)"},
    {"control with a move is a plain release", THREE, 100, 100,
     {{'D', 50, 50, CONTROL}, {'M', 54, 50, CONTROL}, {'U', 54, 50, CONTROL}, {'U', 54, 50}},
     "(0.0,0.0)(68.6,63.5)(69.1,64.0)(127.0,127.0)"},
    {"moves without a hit do nothing", TWO, 100, 100,
     {{'M', 1, 99}, {'D', 20, 20}, {'M', 1, 99}, {'M', 30, 30}, {'U', 30, 30}}, TWO},
    {"a point outside the panel is written back where it was", "(0,0)(127,127)(200,50)", 100, 100,
     {{'U', 40, 30}, {'U', 40, 30}}, "(0.0,0.0)(50.8,88.9)(127.0,127.0)(200.0,50.0)"},
    {"huge values are written back whole", "(0,0)(127,127)(3e38,-3e38)", 100, 100,
     {{'U', 40, 30}, {'U', 40, 30}},
     "(0.0,0.0)(50.8,88.9)(127.0,127.0)"
     "(299999987569033417351476726808612700160.0,-299999987569033417351476726808612700160.0)"},
    {"a release ends the drag", THREE, 100, 100,
     {{'D', 50, 50}, {'U', 50, 50}, {'M', 60, 60}}, "(0,0)(64,64)(127,127)"},
};
// clang-format on

TEST(EditorMouse, ScriptsLeaveTheirShapeText) {
  for (const Script& script : SCRIPTS) {
    auto patch = MakeEditor(script.shape);
    ASSERT_NE(patch, nullptr) << script.name;
    patch->Paint(script.width, script.height);
    Play(*patch, script.steps);
    EXPECT_EQ(patch->Text(SHAPE).value_or("(none)"), script.result) << script.name;
    EXPECT_FALSE(patch->MouseCaptured() && script.steps.back().kind == 'U')
        << script.name << ": a release leaves the mouse free";
  }
}

TEST(EditorMouse, OnlyAPressOnAPointCapturesTheMouse) {
  auto patch = MakeEditor(THREE);
  ASSERT_NE(patch, nullptr);
  // Hit rectangles are 14 pixels wide: (64,64) at (50.39, 49.61) is hit for
  // x from 43 to 56 and y from 42 to 55.
  const struct {
    int32_t x, y;
    bool hit;
  } presses[] = {{43, 50, true}, {56, 50, true}, {57, 50, false}, {42, 50, false},
                 {50, 42, true}, {50, 55, true}, {50, 56, false}, {50, 41, false}};
  // Consecutive releases on different pixels: none of them pairs up to insert.
  for (const auto& press : presses) {
    patch->MouseDown(press.x, press.y);
    EXPECT_EQ(patch->MouseCaptured(), press.hit) << "press at " << press.x << "," << press.y;
    patch->MouseUp(press.x, press.y);
    EXPECT_FALSE(patch->MouseCaptured());
  }
  EXPECT_EQ(patch->Text(SHAPE), THREE);
}

TEST(EditorMouse, OwnWriteComingBackInsideTheRequestIsNotReread) {
  // On a 1000-pixel panel a pixel is a tenth of a unit, finer than the
  // text's one decimal: rereading each write would round the point away.
  const struct {
    bool inside;
    const char* result;
  } rows[] = {{true, "(0.0,0.0)(64.4,64.0)(127.0,127.0)"},
              {false, "(0.0,0.0)(64.3,64.0)(127.0,127.0)"}};
  for (const auto& row : rows) {
    host::PatchOptions options;
    options.notify_gui_inside_set = row.inside;
    auto patch = MakeEditor(THREE, options);
    ASSERT_NE(patch, nullptr);
    patch->Paint(1000, 100);
    Play(*patch, {{'D', 504, 50}, {'M', 505, 50}, {'M', 506, 50}, {'M', 507, 50}, {'U', 507, 50}});
    EXPECT_EQ(patch->Text(SHAPE), row.result) << (row.inside ? "echo inside" : "notice after");
  }
}

TEST(EditorMouse, FortyFirstPointGrowsTheStoreAndKeepsXOrder) {
  auto patch = MakeEditor(TWO);
  ASSERT_NE(patch, nullptr);
  // 39 points, right to left, each a pair of releases at y 50 (output 63.5):
  // pixels 14, 16, ..., 90, which are 1.27 MIDI units each.
  for (int32_t x = 90; x >= 14; x -= 2) Play(*patch, {{'U', x, 50}, {'U', x, 50}});
  EXPECT_EQ(patch->Text(SHAPE),
            "(0.0,0.0)"
            "(17.8,63.5)(20.3,63.5)(22.9,63.5)(25.4,63.5)(27.9,63.5)"
            "(30.5,63.5)(33.0,63.5)(35.6,63.5)(38.1,63.5)(40.6,63.5)"
            "(43.2,63.5)(45.7,63.5)(48.3,63.5)(50.8,63.5)(53.3,63.5)"
            "(55.9,63.5)(58.4,63.5)(61.0,63.5)(63.5,63.5)(66.0,63.5)"
            "(68.6,63.5)(71.1,63.5)(73.7,63.5)(76.2,63.5)(78.7,63.5)"
            "(81.3,63.5)(83.8,63.5)(86.4,63.5)(88.9,63.5)(91.4,63.5)"
            "(94.0,63.5)(96.5,63.5)(99.1,63.5)(101.6,63.5)(104.1,63.5)"
            "(106.7,63.5)(109.2,63.5)(111.8,63.5)(114.3,63.5)"
            "(127.0,127.0)");
}

TEST(EditorMouse, LongTextsKeepEveryPointBothWays) {
  // 100 points: beyond the first store of 40, and far beyond 299 characters.
  std::string shape;
  std::string expected;
  for (int32_t i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    shape += "(" + n + "," + n + ")";
    expected += "(" + n + ".0," + n + ".0)";
  }
  auto patch = MakeEditor(shape);
  ASSERT_NE(patch, nullptr);
  Play(*patch, {{'U', 99, 99}, {'U', 99, 99}});  // appended after the last
  expected += "(125.7,1.3)";
  EXPECT_EQ(patch->Text(SHAPE), expected);
}

TEST(EditorMouse, UnreadableTextGivesNoPointsUntilADoubleClick) {
  auto patch = MakeEditor("no groups here");
  ASSERT_NE(patch, nullptr);
  Play(*patch, {{'D', 50, 50}, {'M', 60, 60}});
  EXPECT_FALSE(patch->MouseCaptured()) << "nothing to hit";
  Play(*patch, {{'U', 30, 40}, {'U', 30, 40}});
  EXPECT_EQ(patch->Text(SHAPE), "(38.1,76.2)");
}

}  // namespace
