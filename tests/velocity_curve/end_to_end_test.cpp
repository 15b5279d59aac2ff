// From a drag in the editor to the velocities that leave the audio side,
// with nothing between them but the host's pins.
#include <gtest/gtest.h>

#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

// Sends note-ons with these velocities at the next block's first sample and
// returns the velocities that came out.
std::vector<int32_t> PlayAtNextBlock(host::Patch& patch, const std::vector<int32_t>& velocities) {
  const size_t before = patch.MidiOut().size();
  for (int32_t v : velocities)
    patch.SendMidi(MIDI_IN, 0x90 | (60 << 8) | (v << 16), 0, patch.Clock());
  patch.RunBlocks(1);
  std::vector<int32_t> out;
  for (size_t i = before; i < patch.MidiOut().size(); ++i)
    out.push_back((patch.MidiOut()[i].word >> 16) & 0xFF);
  return out;
}

TEST(EndToEnd, DraggingTheLastPointDownLowersTheNextNotes) {
  auto patch = MakeEditor("(0,0)(127,127)");
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(PlayAtNextBlock(*patch, {1, 64, 127}), (std::vector<int32_t>{0, 63, 126}));

  // Half way down: the text says (127.0,63.5), the audio side reads (127,63).
  patch->MouseDown(99, 1);
  patch->MouseMove(99, 51);
  patch->MouseUp(99, 51);
  ASSERT_EQ(patch->Text(SHAPE), "(0.0,0.0)(127.0,63.5)");
  EXPECT_EQ(PlayAtNextBlock(*patch, {1, 64, 127}), (std::vector<int32_t>{0, 31, 62}));
}

TEST(EndToEnd, EmptyPinPlaysTheEditorsDefaultCurve) {
  auto patch = MakeEditor("");
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(PlayAtNextBlock(*patch, {64, 127}), (std::vector<int32_t>{63, 126}));
}

}  // namespace
