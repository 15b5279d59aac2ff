// modrun paint: the panel as a PNG, edited by mouse scripts, with the pin
// texts the panel wrote.
#include <cstdio>
#include <fstream>
#include <map>

#include "fixtures.h"

namespace modrun_test {
namespace {

constexpr int WIDTH = 120, HEIGHT = 90;

struct Point {
  double x, y;
};

// The points of a shape text, "(x,y)(x,y)...".
std::vector<Point> Points(const std::string& shape) {
  std::vector<Point> points;
  for (size_t at = shape.find('('); at != std::string::npos; at = shape.find('(', at + 1)) {
    Point p{};
    if (std::sscanf(shape.c_str() + at, "(%lf,%lf)", &p.x, &p.y) == 2) points.push_back(p);
  }
  return points;
}

// What the run printed for the "shape" pin.
std::string WrittenShape(const Outcome& run) {
  const std::string marker = "\"shape\": ";
  const size_t at = run.out.find(marker);
  return at == std::string::npos ? "" : Lines(run.out.substr(at + marker.size()))[0];
}

Outcome Paint(const std::string& out, std::vector<std::string> more) {
  std::vector<std::string> args{"paint",  TAMSEL_PATH,
                                "--out",  out,
                                "--size", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT)};
  args.insert(args.end(), more.begin(), more.end());
  return Modrun(args);
}

// The background pin's Windows colour value, red in its low byte, comes out
// as the picture's commonest colour.
TEST(Paint, WritesThePanelAsAPngInItsColours) {
  const std::string dir = ScratchDir();
  const uint32_t colour = 0x204080;
  const Outcome run = Paint(dir + "/panel.png", {"--set", "Bkgnd RGB=" + std::to_string(colour)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("wrote " + dir + "/panel.png: 120x90"), std::string::npos) << run.out;
  const Picture picture = ReadPng(dir + "/panel.png");
  ASSERT_EQ(picture.width, WIDTH);
  ASSERT_EQ(picture.height, HEIGHT);
  std::map<uint32_t, int> counts;
  for (uint32_t p : picture.pixels) ++counts[p];
  const auto commonest =
      std::max_element(counts.begin(), counts.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  const uint32_t rgb = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  EXPECT_EQ(commonest->first, rgb);
  EXPECT_GT(counts.size(), 2u) << "nothing drawn on the background";
}

struct Script {
  const char* name;
  std::string steps;
  size_t points;  // in the shape written afterwards
  // Where the middle point should be, in pixels, when there are three.
  int middle_x, middle_y;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Scripts : public ::testing::TestWithParam<Script> {};

// A double click adds a point where it falls, a drag moves it by the
// distance dragged, a Control-click removes it again; the texts the panel
// wrote are printed, the picture shows the change.
TEST_P(Scripts, TheEditorWritesTheEditedShape) {
  const std::string dir = ScratchDir();
  const Outcome plain = Paint(dir + "/plain.png", {});
  const Outcome run = Paint(dir + "/edited.png", {"--mouse", GetParam().steps});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Point> points = Points(WrittenShape(run));
  ASSERT_EQ(points.size(), GetParam().points) << run.out;
  EXPECT_EQ(ReadPng(dir + "/edited.png").pixels == ReadPng(dir + "/plain.png").pixels,
            GetParam().points == 2);
  if (points.size() != 3) return;
  // Pixels to velocities: x across the width, y up the height.
  EXPECT_NEAR(points[1].x, 127.0 * GetParam().middle_x / WIDTH, 0.1);
  EXPECT_NEAR(points[1].y, 127.0 * (HEIGHT - GetParam().middle_y) / HEIGHT, 0.1);
}

const std::string ADD = "click 60,45; click 60,45";
const std::string DRAG = ADD + "; press 60,45; move 60,30; move 60,15; release 60,15";

INSTANTIATE_TEST_SUITE_P(
    Each, Scripts,
    ::testing::Values(Script{"Nothing", "", 2, 0, 0}, Script{"DoubleClickAdds", ADD, 3, 60, 45},
                      Script{"DragMoves", DRAG, 3, 60, 15},
                      Script{"ControlClickRemoves", DRAG + "; ctrl-click 60,15", 2, 0, 0},
                      Script{"LinesAndComments", "# add\nclick 60,45\nclick 60,45 # twice\n", 3, 60,
                             45}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Paint, ReadsTheMouseScriptFromAFile) {
  const std::string dir = ScratchDir();
  std::ofstream(dir + "/drag.txt") << "# a point, dragged up\n" << DRAG << "\n";
  const Outcome inline_run = Paint(dir + "/a.png", {"--mouse", DRAG});
  const Outcome file_run = Paint(dir + "/b.png", {"--mouse", "@" + dir + "/drag.txt"});
  ASSERT_EQ(file_run.status, 0) << file_run.err;
  EXPECT_EQ(WrittenShape(file_run), WrittenShape(inline_run));
  EXPECT_EQ(ReadPng(dir + "/b.png").pixels, ReadPng(dir + "/a.png").pixels);
  const Outcome missing = Paint(dir + "/c.png", {"--mouse", "@" + dir + "/none.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "modrun paint: no such file: " + dir + "/none.txt\n");
}

}  // namespace
}  // namespace modrun_test
