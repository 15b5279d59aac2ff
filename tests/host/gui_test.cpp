/*
 * Drives the GUI side of a probe patch through the host's calls and checks what reaches the GUI,
 * the audio side and the host's own record. A test opens the GUI with OpenGui, sets values or
 * sends mouse input, then reads the callback log through GuiValuesSeen and the audio side's
 * reports through StatusesSeenOn. The GUI is told of a new value at once, while the audio side
 * gets it only when RunBlocks reaches its clock, so tests compare counts before and after a run.
 * The callback log depends on the record option, which one test turns off.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "probe_fixture.h"

using namespace probe;
using host::AudioPin;
using host::Caller;
using host::GuiPin;
using host::PatchOptions;

namespace {

constexpr int32_t CONTROL_KEY = 0x8;  // the Control key's bit in mouse key bits

// One value notice as the GUI reported it. The flag comes from the callback's float argument,
// where nonzero means that the notice arrived while the GUI was still inside its own write.
struct GuiValueSeen {
  int32_t pin;
  int32_t value;
  bool while_writing;
};

// Keeps the log's order, so callers can index notices by when they arrived. With recording off the
// result would be empty.
std::vector<GuiValueSeen> GuiValuesSeen(const host::Patch& patch) {
  std::vector<GuiValueSeen> seen;
  for (const host::CallbackEntry& e : patch.Callbacks(Caller::Gui, REPORT_GUI_VALUE)) {
    seen.push_back(GuiValueSeen{e.index, e.value, e.opt != 0.0f});
  }
  return seen;
}

// Shares the format string with the probe, so the expected text follows any change to it. Text
// beyond 63 characters would be cut off by snprintf.
std::string PressText(int x, int y, int keys, int width, int height) {
  char text[64];
  std::snprintf(text, sizeof text, PRESS_TEXT_FORMAT, x, y, keys, width, height);
  return text;
}

}  // namespace

TEST_F(ProbeTest, GuiOpensSeeingThePatchValues) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  // Set before the GUI opens, so the 99 seen below proves that opening passes on the current value
  // and not the pin's default.
  ASSERT_TRUE(patch->SetInt(AudioPin(A_COUNT), 99));
  ASSERT_TRUE(patch->OpenGui());

  ASSERT_EQ(patch->SizeRequests().size(), 1u);
  EXPECT_EQ(patch->SizeRequests()[0].width, GUI_WIDTH);
  EXPECT_EQ(patch->SizeRequests()[0].height, GUI_HEIGHT);
  EXPECT_EQ(patch->Option4Requests(), std::vector<int32_t>{1});
  EXPECT_EQ(patch->Panel().width, GUI_WIDTH);
  EXPECT_EQ(patch->Panel().height, GUI_HEIGHT);

  const std::vector<GuiValueSeen> seen = GuiValuesSeen(*patch);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].pin, D_CAPTION);
  EXPECT_EQ(seen[0].value, Hash("probe"));
  EXPECT_EQ(seen[1].pin, D_COUNT);
  EXPECT_EQ(seen[1].value, 99);
}

TEST_F(ProbeTest, GuiTextWriteIsNotifiedThenReachesTheAudioSideAtTheNextBlock) {
  // The host can notify the GUI from within the set call or once it has returned. Both orders must
  // give one notice and the same text.
  for (bool inside : {true, false}) {
    PatchOptions options;
    options.notify_gui_inside_set = inside;
    const auto patch = MakePatch(options);
    ASSERT_TRUE(patch);
    // Uses up the start-up statuses first, which leaves one status on the text pin and puts the
    // GUI's write between two blocks.
    ASSERT_TRUE(patch->RunBlocks(1));
    ASSERT_TRUE(patch->OpenGui());
    ASSERT_TRUE(patch->MouseDown(12, 34, CONTROL_KEY));

    const std::string text = PressText(12, 34, CONTROL_KEY, GUI_WIDTH, GUI_HEIGHT);
    EXPECT_EQ(patch->Text(GuiPin(D_TEXT)), text);
    std::vector<GuiValueSeen> notices;
    for (const GuiValueSeen& s : GuiValuesSeen(*patch)) {
      if (s.pin == D_TEXT) notices.push_back(s);
    }
    ASSERT_EQ(notices.size(), 1u) << (inside ? "inside" : "after");
    EXPECT_EQ(notices[0].value, Hash(text));
    EXPECT_EQ(notices[0].while_writing, inside);
    EXPECT_EQ(StatusesSeenOn(*patch, A_TEXT).size(), 1u) << "the audio side waits for its block";

    ASSERT_TRUE(patch->RunBlocks(1));
    const std::vector<StatusSeen> seen = StatusesSeenOn(*patch, A_TEXT);
    ASSERT_EQ(seen.size(), 2u);
    // The first block covers clocks 0 to 1023, so the write made after it arrives on the first
    // sample of the second.
    EXPECT_EQ(seen[1].clock, 1024u);
    EXPECT_EQ(seen[1].status, PIN_STATUS_CHANGED);
    EXPECT_EQ(seen[1].value, Hash(text));
  }
}

TEST_F(ProbeTest, ValuesSetForGuiPinsReachBothSides) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->OpenGui());
  // Opening already causes notices and redraws, so the checks below count from these marks.
  const size_t seen_at_open = GuiValuesSeen(*patch).size();
  const int32_t redraws_at_open = patch->RedrawRequests();

  // Clock 1500 delays only the audio side: the GUI notice is checked before a block has run.
  ASSERT_TRUE(patch->SetInt(AudioPin(A_COUNT), 0x123456, 1500));
  ASSERT_TRUE(patch->SetText(GuiPin(D_CAPTION), "hi"));
  ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), 0.5f, 10));  // no GUI-side pin

  std::vector<GuiValueSeen> seen = GuiValuesSeen(*patch);
  ASSERT_EQ(seen.size(), seen_at_open + 2);
  EXPECT_EQ(seen[seen_at_open].pin, D_COUNT);
  EXPECT_EQ(seen[seen_at_open].value, 0x123456);
  EXPECT_EQ(seen[seen_at_open + 1].pin, D_CAPTION);
  EXPECT_EQ(seen[seen_at_open + 1].value, Hash("hi"));
  EXPECT_EQ(patch->RedrawRequests(), redraws_at_open + 2);

  // Two blocks cover clocks 0 to 2047; one alone would end before the change at 1500.
  ASSERT_TRUE(patch->RunBlocks(2));
  const std::vector<StatusSeen> count = StatusesSeenOn(*patch, A_COUNT);
  ASSERT_EQ(count.size(), 2u);
  EXPECT_EQ(count[1].clock, 1500u);
  EXPECT_EQ(count[1].value, 0x123456);
  EXPECT_EQ(patch->DeliveredEvents().size(), 7u)
      << "five at start, Count and Signal; none for the caption";
}

TEST_F(ProbeTest, PaintReturnsWhatTheGuiDrew) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  const host::Rgb colour{200, 60, 80};
  // Red goes in the low byte: 200, 60, 80 packs to 0x503CC8. The image stores red in the high one
  // of its three colour bytes, so a mix-up of the two orders would show as wrong pixels.
  ASSERT_TRUE(
      patch->SetInt(AudioPin(A_COUNT), colour.r | colour.g << 8 | colour.b << 16));  // a COLORREF
  ASSERT_TRUE(patch->OpenGui());

  const host::Image image = patch->Paint(60, 40);
  ASSERT_EQ(image.width, 60);
  ASSERT_EQ(image.height, 40);
  ASSERT_EQ(image.pixels.size(), 60u * 40u);
  // Counts all wrong pixels but prints only the first five, so a wholly wrong picture doesn't
  // flood the output with 2400 failures.
  int mismatches = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      // The right and bottom bounds are exclusive, which leaves the same margin on opposite sides.
      const bool inside = x >= PAINT_INSET_X && x < 60 - PAINT_INSET_X && y >= PAINT_INSET_Y &&
                          y < 40 - PAINT_INSET_Y;
      const host::Rgb expected = inside ? colour : host::Rgb{255, 255, 255};
      if (image.RgbAt(x, y) != expected && mismatches++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image.At(x, y);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);

  // Mouse calls now carry the painted size.
  EXPECT_EQ(patch->Panel().width, 60);
  ASSERT_TRUE(patch->MouseDown(1, 2));
  EXPECT_EQ(patch->Text(GuiPin(D_TEXT)), PressText(1, 2, 0, 60, 40));
  // After a resize by the user, the new size, before any paint.
  patch->ResizePanel(300, 20);
  ASSERT_TRUE(patch->MouseDown(3, 4));
  EXPECT_EQ(patch->Text(GuiPin(D_TEXT)), PressText(3, 4, 0, 300, 20));

  // What the GUI leaves alone keeps the background the host filled in.
  EXPECT_EQ(patch->Paint(60, 40, 0x00102030u).At(0, 0), 0x00102030u);
}

// A session in a window may last for hours: without recording, the GUI's
// requests are answered and what the host must know is kept, but no log.
TEST_F(ProbeTest, WithoutRecordingGuiRequestsAreAnsweredButNotLogged) {
  PatchOptions options;
  options.record = false;
  const auto patch = MakePatch(options);
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->OpenGui());
  // The redraw counter still works without the log, so it can show that the press was acted on.
  const int32_t redraws = patch->RedrawRequests();
  ASSERT_TRUE(patch->MouseDown(5, 6));
  EXPECT_TRUE(patch->MouseCaptured());
  EXPECT_EQ(patch->Text(GuiPin(D_TEXT)), PressText(5, 6, 0, GUI_WIDTH, GUI_HEIGHT));
  EXPECT_GT(patch->RedrawRequests(), redraws);
  ASSERT_TRUE(patch->MouseUp(5, 6));
  EXPECT_FALSE(patch->MouseCaptured());
  EXPECT_TRUE(patch->Callbacks().empty());
}

TEST_F(ProbeTest, MouseCaptureHoldsFromPressToRelease) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->OpenGui());
  // Three moves give three capture answers: 0 before the press, 1 while the button is held and 0
  // after the release.
  ASSERT_TRUE(patch->MouseMove(5, 5));
  ASSERT_TRUE(patch->MouseDown(5, 5));
  EXPECT_TRUE(patch->MouseCaptured());
  ASSERT_TRUE(patch->MouseMove(6, 6));
  ASSERT_TRUE(patch->MouseUp(6, 6));
  EXPECT_FALSE(patch->MouseCaptured());
  ASSERT_TRUE(patch->MouseMove(7, 7));

  std::vector<int32_t> answers;
  for (const host::CallbackEntry& e : patch->Callbacks(Caller::Gui, REPORT_GUI_CAPTURE)) {
    answers.push_back(e.value);
  }
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 1, 0}));

  EXPECT_TRUE(patch->Close());
  // Closing the patch also ends its GUI, so later mouse calls must fail and not reach a module
  // that is gone.
  EXPECT_EQ(patch->GuiRecord(), nullptr);
  EXPECT_FALSE(patch->MouseDown(1, 1));
}
