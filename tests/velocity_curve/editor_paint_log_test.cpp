// What the editor asks of the drawing layer, call by call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor_host.h"
#include "gdi_debug.h"

namespace tamsel {

namespace {

using Log = std::vector<std::string>;

// Paints the editor on a fresh memory DC (dc1) and returns the calls the paint made.
Log PaintLog(EditorHost& host, int32_t width, int32_t height) {
  // Reset starts the object names over, so each paint sees its DC as dc1 and its first brush as
  // brush1, even when a test paints the same editor several times.
  gdi::Reset();
  HDC dc = CreateCompatibleDC(nullptr);
  // Drops the creation of the DC, so the log begins with the editor's own first call.
  gdi::ClearCallLog();
  SEPanel panel{width, height};
  host.Dispatch(GUIOP_PAINT, static_cast<int32_t>(reinterpret_cast<intptr_t>(dc)), 0, &panel);
  Log log = gdi::CallLog();
  // The DC is still alive here, so it does not count; a pen, brush or font the paint failed to
  // delete would.
  EXPECT_EQ(gdi::LiveObjectCount(), 0)
      << width << "x" << height << ": a GDI object outlived the paint";
  DeleteDC(dc);
  return log;
}

// Each of `expected` appears in `log`, in this order.
void ExpectInOrder(const Log& log, const Log& expected, const std::string& what) {
  // The index only moves forward and steps past each match, so other calls may lie between the
  // expected ones, while a line expected twice must be logged twice.
  size_t at = 0;
  for (const std::string& line : expected) {
    while (at < log.size() && log[at] != line) ++at;
    // ASSERT leaves this helper only; the calling test runs on.
    ASSERT_LT(at, log.size()) << what << ": missing or out of order: " << line;
    ++at;
  }
}

// Looks for a line that begins with the prefix. Ending the prefix in a comma fixes the whole
// number before it: "CreateFontIndirectA(-11," cannot match a height of -110.
bool Contains(const Log& log, const std::string& prefix) {
  for (const std::string& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

TEST(EditorPaintLog, DefaultCurveOnTheDefaultPanel) {
  EditorHost host("(0,0)(127.0,127.0)");
  // clang-format off
  const Log expected = {
      // Clipped to the panel: what reaches past it lands nowhere.
      "SaveDC(dc1)->1",
      "IntersectClipRect(dc1,0,0,100,100)->2",
      "CreateSolidBrush(#bed2ff)->brush1",
      "FillRect(dc1,0,0,101,101,brush1)",
      "DeleteObject(brush1)->1",
      "CreatePen(0,1,#a5b4e6)->pen1",
      "SelectObject(dc1,pen1)->pen0",
      "MoveToEx(dc1,0,99)", "LineTo(dc1,100,99)",
      "MoveToEx(dc1,99,0)", "LineTo(dc1,99,100)",
      "MoveToEx(dc1,0,100)", "LineTo(dc1,100,0)",
      "MoveToEx(dc1,99,51)", "LineTo(dc1,93,51)", "MoveToEx(dc1,51,93)", "LineTo(dc1,51,99)",
      "MoveToEx(dc1,99,60)", "LineTo(dc1,96,60)", "MoveToEx(dc1,60,96)", "LineTo(dc1,60,99)",
      "MoveToEx(dc1,99,70)", "LineTo(dc1,96,70)", "MoveToEx(dc1,70,96)", "LineTo(dc1,70,99)",
      "MoveToEx(dc1,99,80)", "LineTo(dc1,96,80)", "MoveToEx(dc1,80,96)", "LineTo(dc1,80,99)",
      "MoveToEx(dc1,99,90)", "LineTo(dc1,96,90)", "MoveToEx(dc1,90,96)", "LineTo(dc1,90,99)",
      "MoveToEx(dc1,99,99)", "LineTo(dc1,93,99)", "MoveToEx(dc1,99,93)", "LineTo(dc1,99,99)",
      "MoveToEx(dc1,99,108)", "LineTo(dc1,96,108)", "MoveToEx(dc1,108,96)", "LineTo(dc1,108,99)",
      "MoveToEx(dc1,99,118)", "LineTo(dc1,96,118)", "MoveToEx(dc1,118,96)", "LineTo(dc1,118,99)",
      "MoveToEx(dc1,99,128)", "LineTo(dc1,96,128)", "MoveToEx(dc1,128,96)", "LineTo(dc1,128,99)",
      "MoveToEx(dc1,99,138)", "LineTo(dc1,96,138)", "MoveToEx(dc1,138,96)", "LineTo(dc1,138,99)",
      "MoveToEx(dc1,99,147)", "LineTo(dc1,93,147)", "MoveToEx(dc1,147,93)", "LineTo(dc1,147,99)",
      "SelectObject(dc1,pen0)->pen1",
      "DeleteObject(pen1)->1",
      "CreateFontIndirectA(-10,0,0,\"Terminal\")->font1",
      "SelectObject(dc1,font1)->font0",
      "SetTextColor(dc1,#828cbe)->#000000",
      "SetBkMode(dc1,1)->2",
      "SetTextAlign(dc1,0)->0",
      "TextOutA(dc1,87,94,\"  0\")", "TextOutA(dc1,87,70,\" 32\")",
      "TextOutA(dc1,87,46,\" 64\")", "TextOutA(dc1,87,21,\" 95\")",
      "SetTextAlign(dc1,6)->0",
      "TextOutA(dc1,0,87,\"  0\")", "TextOutA(dc1,24,87,\" 32\")",
      "TextOutA(dc1,48,87,\" 64\")", "TextOutA(dc1,73,87,\" 95\")",
      "SelectObject(dc1,font0)->font1",
      "DeleteObject(font1)->1",
      // The host's text settings back as they came.
      "SetTextAlign(dc1,0)->6",
      "SetBkMode(dc1,2)->1",
      "SetTextColor(dc1,#000000)->#828cbe",
      "CreatePen(0,1,#828cbe)->pen2",
      "SelectObject(dc1,pen2)->pen0",
      // Vertices round half to even: 0.5 -> 0 and 100.5 -> 100.
      "MoveToEx(dc1,0,100)", "LineTo(dc1,100,0)",
      "CreateSolidBrush(#828cbe)->brush2",
      "FillRect(dc1,-3,96,4,103,brush2)",
      "FillRect(dc1,96,-3,103,4,brush2)",
      "DeleteObject(brush2)->1",
      "SelectObject(dc1,pen0)->pen2",
      "DeleteObject(pen2)->1",
      "RestoreDC(dc1,1)",
  };
  // clang-format on
  EXPECT_EQ(PaintLog(host, 100, 100), expected);
}

// Unequal sides expose a swapped width and height. The middle point's 63.5 is half of 127, so x is
// 75 on a width of 150; the curve adds 0.5 and rounds 75.5 to 76, while the 7-pixel marker spans
// 71 to 78.
TEST(EditorPaintLog, NonSquarePanelScalesEachAxisByItsOwnSize) {
  EditorHost host("(0,0)(63.5,31.75)(127,127)");
  const Log log = PaintLog(host, 150, 60);
  ExpectInOrder(log,
                {
                    "FillRect(dc1,0,0,151,61,brush1)",
                    "MoveToEx(dc1,0,59)",
                    "LineTo(dc1,150,59)",
                    "MoveToEx(dc1,148,0)",
                    "LineTo(dc1,148,60)",
                    "MoveToEx(dc1,0,60)",
                    "LineTo(dc1,150,0)",
                    "MoveToEx(dc1,148,30)",
                    "LineTo(dc1,142,30)",
                    "MoveToEx(dc1,75,53)",
                    "LineTo(dc1,75,59)",
                    "MoveToEx(dc1,148,36)",
                    "LineTo(dc1,145,36)",
                    "MoveToEx(dc1,90,56)",
                    "LineTo(dc1,90,59)",
                    "TextOutA(dc1,136,54,\"  0\")",
                    "TextOutA(dc1,136,40,\" 32\")",
                    "TextOutA(dc1,136,25,\" 64\")",
                    "TextOutA(dc1,136,11,\" 95\")",
                    "SetTextAlign(dc1,6)->0",
                    "TextOutA(dc1,0,47,\"  0\")",
                    "TextOutA(dc1,36,47,\" 32\")",
                    "TextOutA(dc1,73,47,\" 64\")",
                    "TextOutA(dc1,109,47,\" 95\")",
                    "MoveToEx(dc1,0,60)",
                    "LineTo(dc1,76,45)",
                    "LineTo(dc1,150,0)",
                    "FillRect(dc1,-3,56,4,63,brush2)",
                    "FillRect(dc1,71,41,78,48,brush2)",
                    "FillRect(dc1,146,-3,153,4,brush2)",
                },
                "150x60");
}

// Only the height decides: 20x31 has labels and 300x12 has none. Font and text are checked apart,
// so a font made for no text shows up.
TEST(EditorPaintLog, LabelsOnlyAboveThirtyPixels) {
  EditorHost host("(0,0)(127,127)");
  const struct {
    int32_t width, height;
    bool labels;
  } rows[] = {{100, 30, false}, {100, 31, true}, {20, 31, true}, {300, 12, false}};
  for (const auto& row : rows) {
    const Log log = PaintLog(host, row.width, row.height);
    const std::string name = std::to_string(row.width) + "x" + std::to_string(row.height);
    EXPECT_EQ(Contains(log, "CreateFontIndirectA(-10,"), row.labels) << name;
    EXPECT_EQ(Contains(log, "TextOutA("), row.labels) << name;
    EXPECT_TRUE(Contains(log, "LineTo(dc1," + std::to_string(row.width) + ",0)"))
        << name << ": the diagonal is drawn at any height";
  }
}

TEST(EditorPaintLog, EmptyShapeStoreDrawsNoCurve) {
  EditorHost host(")(0,0)(127,127)");  // ")" first: no usable group
  const Log log = PaintLog(host, 100, 100);
  // Nothing is drawn with the curve pen or the marker brush.
  const Log tail = {"SetTextAlign(dc1,0)->6",
                    "SetBkMode(dc1,2)->1",
                    "SetTextColor(dc1,#000000)->#828cbe",
                    "CreatePen(0,1,#828cbe)->pen2",
                    "SelectObject(dc1,pen2)->pen0",
                    "CreateSolidBrush(#828cbe)->brush2",
                    "DeleteObject(brush2)->1",
                    "SelectObject(dc1,pen0)->pen2",
                    "DeleteObject(pen2)->1",
                    "RestoreDC(dc1,1)"};
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(Log(log.end() - tail.size(), log.end()), tail);
}

TEST(EditorPaintLog, HugeInfiniteAndNaNPointsAreHeldFarOutside) {
  // Beyond the float range reads as infinite; NaN has no place and goes to 0.
  EditorHost host("(0,0)(1e39,64)(nan,64)(64,-1e39)");
  // The limit is 1048576, or 2^20, and y grows downwards, so an output of minus infinity lands at
  // +1048576. A marker is held by its top left corner and then made 7 pixels wide: for NaN it
  // spans 0 to 7, not the -3 to 4 of a point at x 0.
  ExpectInOrder(PaintLog(host, 100, 100),
                {"MoveToEx(dc1,0,100)", "LineTo(dc1,1048576,50)", "LineTo(dc1,0,50)",
                 "LineTo(dc1,51,1048576)", "FillRect(dc1,-3,96,4,103,brush2)",
                 "FillRect(dc1,1048576,46,1048583,53,brush2)", "FillRect(dc1,0,46,7,53,brush2)",
                 "FillRect(dc1,46,1048576,53,1048583,brush2)"},
                "held coordinates");
}

TEST(EditorPaintLog, ALineToAFarVertexCrossesThePanelWhereTheWholeLineDoes) {
  // On 100x100 the vertices lie at (0.5, 50.1), (5000000.5, -1999949.9) and
  // (100.5, 0.5): the first line falls 0.4 pixels a pixel and leaves the
  // panel's right edge near y = 10. It is cut where x reaches 2^20
  // (y = 50.1 - 0.4 * 1048575.5 = -419380.1), and the line back starts from
  // where it comes within reach again (y = -419387.7).
  EditorHost host("(0,64)(6350000,2540064)(127,127)");
  // Limiting each coordinate alone would end the first line at (1048576,-1048576), a slope of -1
  // that puts y near -50 at x 100 instead of 10. The two cut ends differ by 8 pixels in y, hence
  // the MoveToEx before the second line.
  ExpectInOrder(PaintLog(host, 100, 100),
                {"MoveToEx(dc1,0,50)", "LineTo(dc1,1048576,-419380)",
                 "MoveToEx(dc1,1048576,-419388)", "LineTo(dc1,100,0)"},
                "cut along the line");
}

TEST(EditorPaintLog, PanelsOfAnySizeAreHeldToAPaintableExtent) {
  // The background's size + 1 and the ticks' offsets from the axes must stay
  // in the int range whatever size the host passes (the sanitizer build
  // reports an overflow as a failure).
  EditorHost host("(0,0)(127,127)");
  // The extent is limited to 2^24 = 16777216 either way before 1 is added: 16777217 for the
  // largest int, -16777215 for the smallest. A side within the limit is unchanged, 100 giving 101.
  struct Row {
    int32_t width, height;
    const char* background;
  };
  // clang-format off
  const Row rows[] = {
      {INT32_MAX, 100, "FillRect(dc1,0,0,16777217,101,brush1)"},
      {100, 2000000000, "FillRect(dc1,0,0,101,16777217,brush1)"},
      {INT32_MIN, INT32_MIN, "FillRect(dc1,0,0,-16777215,-16777215,brush1)"},
  };
  // clang-format on
  for (const Row& row : rows) {
    const Log log = PaintLog(host, row.width, row.height);
    EXPECT_TRUE(Contains(log, row.background)) << row.width << "x" << row.height;
  }
}

TEST(EditorPaintLog, ReadOutShowsTheDraggedPointInMidiUnits) {
  EditorHost host("(0,0)(64,100)(127,127)");
  EXPECT_FALSE(Contains(PaintLog(host, 100, 100), "CreateFontIndirectA(-11,"));

  SEPanel panel{100, 100};
  host.Dispatch(GUIOP_MOUSE_DOWN, 50, 22, &panel);  // the middle point
  EXPECT_TRUE(Contains(PaintLog(host, 100, 100), "CreateFontIndirectA(-11,"))
      << "selected from the press on";
  host.Dispatch(GUIOP_MOUSE_MOVE, 50, 22 + 10, &panel);
  const Log dragging = PaintLog(host, 100, 100);
  // The point sits 10 units lower: output 100 - 12.7.
  ExpectInOrder(
      dragging,
      {"LineTo(dc1,51,32)", "DeleteObject(brush2)->1",
       "CreateFontIndirectA(-11,0,0,\"Terminal\")->font2", "SelectObject(dc1,font2)->font0",
       "SetTextColor(dc1,#828cbe)->#000000", "SetBkMode(dc1,1)->2", "SetTextAlign(dc1,0)->0",
       "TextOutA(dc1,5,5,\" 64,  87\")", "SelectObject(dc1,font0)->font2", "DeleteObject(font2)->1",
       "SetTextAlign(dc1,0)->0", "SetBkMode(dc1,2)->1", "SetTextColor(dc1,#000000)->#828cbe",
       "SelectObject(dc1,pen0)->pen2"},
      "during the drag");

  host.Dispatch(GUIOP_MOUSE_UP, 50, 32, &panel);
  EXPECT_FALSE(Contains(PaintLog(host, 100, 100), "CreateFontIndirectA(-11,"))
      << "the release ends the read-out";
}

}  // namespace

}  // namespace tamsel
