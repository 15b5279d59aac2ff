// What the editor asks of the host from its construction to the end of its
// open, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SEHostOps.h"
#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

struct Request {
  int32_t opcode, index, value;
  bool operator==(const Request& o) const {
    return opcode == o.opcode && index == o.index && value == o.value;
  }
};

std::vector<Request> GuiRequests(const host::Patch& patch) {
  std::vector<Request> requests;
  for (const host::CallbackEntry& c : patch.Callbacks()) {
    if (c.caller == host::Caller::Gui) requests.push_back({c.opcode, c.index, c.value});
  }
  return requests;
}

std::string Show(const std::vector<Request>& requests) {
  std::string text;
  for (const Request& r : requests) {
    text += std::to_string(r.opcode) + "(" + std::to_string(r.index) + "," +
            std::to_string(r.value) + ") ";
  }
  return text;
}

TEST(EditorOpen, SizeOptionColoursThenTheShape) {
  auto patch = MakePatch("(0,0)(127,127)");
  ASSERT_NE(patch, nullptr);
  ASSERT_TRUE(patch->SetInt(BKGND_RGB, 0x202020));
  ASSERT_TRUE(patch->SetInt(LINE_RGB, 0xE0E0E0));
  ASSERT_TRUE(patch->OpenGui());
  // clang-format off
  const std::vector<Request> expected = {
      {GUIHOSTOP_SET_SIZE, 100, 100}, {GUIHOSTOP_OPTION_4, 1, 0},
      {GUIHOSTOP_GET_PIN_VALUE, 3, 0}, {GUIHOSTOP_GET_PIN_VALUE, 5, 0},
      {GUIHOSTOP_GET_PIN_VALUE, 4, 0}, {GUIHOSTOP_REDRAW, 0, 0},
      {GUIHOSTOP_GET_PIN_TEXT, 0, 0},  {GUIHOSTOP_REDRAW, 0, 0},
  };
  // clang-format on
  EXPECT_EQ(GuiRequests(*patch), expected) << Show(GuiRequests(*patch));
}

TEST(EditorOpen, EmptyPinGetsTheDefaultWhichComesBackAsTheCurve) {
  auto patch = MakeEditor("");
  ASSERT_NE(patch, nullptr);
  // The host's notice from inside the write brings the text straight back.
  // clang-format off
  const std::vector<Request> expected = {
      {GUIHOSTOP_SET_SIZE, 100, 100}, {GUIHOSTOP_OPTION_4, 1, 0},
      {GUIHOSTOP_GET_PIN_VALUE, 3, 0}, {GUIHOSTOP_GET_PIN_VALUE, 5, 0},
      {GUIHOSTOP_GET_PIN_TEXT, 0, 0},  {GUIHOSTOP_SET_PIN_TEXT, 0, 0},
      {GUIHOSTOP_GET_PIN_TEXT, 0, 0},  {GUIHOSTOP_REDRAW, 0, 0},
  };
  // clang-format on
  EXPECT_EQ(GuiRequests(*patch), expected) << Show(GuiRequests(*patch));
  EXPECT_EQ(patch->Text(SHAPE), "(0,0)(127.0,127.0)");

  // Its first point can be dragged, and the edit writes the editor's own form.
  patch->MouseDown(1, 99);
  patch->MouseMove(1, 89);
  patch->MouseUp(1, 89);
  EXPECT_EQ(patch->Text(SHAPE), "(0.0,12.7)(127.0,127.0)");
}

TEST(EditorOpen, DefaultNoticedAfterTheWriteIsParsedAllTheSame) {
  host::PatchOptions options;
  options.notify_gui_inside_set = false;
  auto patch = MakeEditor("", options);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->Text(SHAPE), "(0,0)(127.0,127.0)");
  patch->MouseDown(99, 1);
  EXPECT_TRUE(patch->MouseCaptured()) << "the last point of the default is there to hit";
}

}  // namespace
