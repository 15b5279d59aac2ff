// The example modules as built, driven through the reference host: what
// each routine of the gain writes and when it sleeps, how the note shift
// moves notes and keeps their ends with them, and what its panel writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SEGdi.h"
#include "SEPin.h"
#include "sehost/module_library.h"
#include "sehost/patch.h"

namespace {

using host::AudioPin;

constexpr int32_t BLOCK = 64;

std::unique_ptr<host::ModuleLibrary> Load(const char* path) {
  std::string error;
  auto library = host::ModuleLibrary::Load(path, &error);
  EXPECT_TRUE(library) << error;
  return library;
}

std::unique_ptr<host::Patch> Make(const host::ModuleLibrary& library) {
  host::PatchOptions options;
  options.block_size = BLOCK;
  std::string error;
  auto patch = host::Patch::Create(library, options, &error);
  EXPECT_TRUE(patch) << error;
  return patch;
}

// --- Gain: "In" 0, "Gain" 1, "Out" 2.

float Wave(uint32_t clock) { return std::sin(0.05f * static_cast<float>(clock)); }
float Ramp(uint32_t clock) { return 0.25f + 0.01f * static_cast<float>(clock % 50); }

TEST(ExampleGain, EveryCombinationOfStreamsGivesInTimesGainAndOnlyStaticInputsSleep) {
  const auto library = Load(EXAMPLE_GAIN);
  ASSERT_TRUE(library);
  struct Case {
    bool in_streams, gain_streams;
  };
  const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "In " << (c.in_streams ? "streaming" : "static") << ", Gain "
                                    << (c.gain_streams ? "streaming" : "static"));
    const auto patch = Make(*library);
    ASSERT_TRUE(patch);
    auto in = [&](uint32_t k) { return c.in_streams ? Wave(k) : 0.75f; };
    auto gain = [&](uint32_t k) { return c.gain_streams ? Ramp(k) : 1.5f; };
    if (c.in_streams) {
      ASSERT_TRUE(patch->SetStream(AudioPin(0), Wave, 0u));
    } else {
      ASSERT_TRUE(patch->SetFloat(AudioPin(0), 0.75f, 0u));
    }
    if (c.gain_streams) {
      ASSERT_TRUE(patch->SetStream(AudioPin(1), Ramp, 0u));
    } else {
      ASSERT_TRUE(patch->SetFloat(AudioPin(1), 1.5f, 0u));
    }
    ASSERT_TRUE(patch->RunBlocks(4));
    const std::vector<float>& out = patch->Output(AudioPin(2));
    ASSERT_EQ(out.size(), 4u * BLOCK);
    for (uint32_t k = 0; k < out.size(); ++k) {
      ASSERT_EQ(out[k], in(k)*gain(k)) << "at clock " << k;
    }
    const bool both_static = !c.in_streams && !c.gain_streams;
    // Static inputs hold the output for one whole block first, then sleep:
    // in the first call, which writes a block of it.
    if (both_static) {
      ASSERT_FALSE(patch->SleepRequests().empty());
      EXPECT_EQ(patch->SleepRequests().front(), 0u);
      EXPECT_EQ(patch->StatusReports().back().clock, uint32_t{BLOCK});
    } else {
      EXPECT_TRUE(patch->SleepRequests().empty());
    }
    const std::vector<host::StatusReport>& reports = patch->StatusReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().pin, 2);
    EXPECT_EQ(reports.front().status, PIN_STATUS_STREAMING);
    EXPECT_EQ(reports.back().status, both_static ? PIN_STATUS_CHANGED : PIN_STATUS_STREAMING);
  }
}

TEST(ExampleGain, AChangeWakesItAndTheNewValueHoldsABlockBeforeItSleepsAgain) {
  const auto library = Load(EXAMPLE_GAIN);
  ASSERT_TRUE(library);
  const auto patch = Make(*library);
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->SetFloat(AudioPin(0), 0.5f, 0u));
  ASSERT_TRUE(patch->SetFloat(AudioPin(1), 2.0f, 0u));
  ASSERT_TRUE(patch->RunBlocks(2));
  const uint32_t change = 2 * BLOCK + 10;
  ASSERT_TRUE(patch->SetFloat(AudioPin(1), -4.0f, change));
  ASSERT_TRUE(patch->RunBlocks(3));
  const std::vector<float>& out = patch->Output(AudioPin(2));
  EXPECT_EQ(out[change - 1], 1.0f);
  EXPECT_EQ(out[change], -2.0f);
  EXPECT_EQ(out.back(), -2.0f);
  // Streaming again from the change, static again a block after it.
  const std::vector<host::StatusReport>& reports = patch->StatusReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[2].status, PIN_STATUS_STREAMING);
  EXPECT_EQ(reports[2].clock, change);
  // At the end of the call in which a whole block of the new value is written.
  EXPECT_EQ(reports[3].status, PIN_STATUS_CHANGED);
  EXPECT_GE(reports[3].clock, change + BLOCK);
  EXPECT_EQ(reports[3].clock, uint32_t{4 * BLOCK});
  EXPECT_EQ(patch->SleepRequests().back(), uint32_t{3 * BLOCK});
}

TEST(ExampleGain, OutputsStayFiniteWhereTheProductOverflows) {
  const auto library = Load(EXAMPLE_GAIN);
  ASSERT_TRUE(library);
  const auto patch = Make(*library);
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->SetStream(
      AudioPin(0), [](uint32_t k) { return k % 2 ? 3e38f : -3e38f; }, 0u));
  ASSERT_TRUE(patch->SetFloat(AudioPin(1), 1e10f, 0u));
  ASSERT_TRUE(patch->RunBlocks(1));
  for (float sample : patch->Output(AudioPin(2))) ASSERT_TRUE(std::isfinite(sample)) << sample;
}

// --- Note Shift: "shift" 0, "MIDI In" 1, "MIDI Out" 2.

int32_t Note(uint32_t status, int32_t key, int32_t velocity) {
  return static_cast<int32_t>(status | (static_cast<uint32_t>(key) << 8) |
                              (static_cast<uint32_t>(velocity) << 16));
}

TEST(ExampleNoteShift, NotesMoveByTheShiftAndEachEndFollowsItsStart) {
  const auto library = Load(EXAMPLE_NOTE_SHIFT);
  ASSERT_TRUE(library);
  struct Step {
    const char* shift;  // set before the message, or null
    int32_t in;
    int32_t out;  // -1: nothing leaves
  };
  // clang-format off
  const Step steps[] = {
      {"7",   Note(0x90, 60, 100), Note(0x90, 67, 100)},
      {"-5",  Note(0x80, 60, 0),   Note(0x80, 67, 0)},    // ends where it started
      {nullptr, Note(0x91, 60, 90), Note(0x91, 55, 90)},
      {nullptr, Note(0xA1, 60, 30), Note(0xA1, 55, 30)},  // key pressure follows too
      {"12",  Note(0x91, 60, 0),   Note(0x91, 55, 0)},    // velocity 0 ends it as well
      {nullptr, Note(0x92, 120, 80), -1},                 // beyond the keyboard: left out
      {nullptr, Note(0x82, 120, 0),  -1},                 // and so is its end
      {"+40", Note(0x90, 0, 1),    Note(0x90, 12, 1)},    // the range's end
      {"up",  Note(0xB0, 7, 99),   Note(0xB0, 7, 99)},    // not a note: unchanged
      {nullptr, Note(0x90, 1, 1),  Note(0x90, 1, 1)},     // no number reads as 0
  };
  // clang-format on
  const auto patch = Make(*library);
  ASSERT_TRUE(patch);
  uint32_t clock = 0;
  std::vector<int32_t> expected;
  for (const Step& step : steps) {
    if (step.shift != nullptr) {
      ASSERT_TRUE(patch->SetText(AudioPin(0), step.shift, clock));
    }
    ASSERT_TRUE(patch->SendMidi(AudioPin(1), step.in, 0, clock + 1));
    if (step.out >= 0) expected.push_back(step.out);
    clock += 8;
  }
  ASSERT_TRUE(patch->RunBlocks(2));
  std::vector<int32_t> sent;
  for (const host::MidiMessage& m : patch->MidiOut()) {
    EXPECT_EQ(m.pin, 2);
    sent.push_back(m.word);
  }
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(patch->SleepRequests().empty()) << "nothing to do per sample";
}

TEST(ExampleNoteShift, ThePanelWritesTheCellUnderTheMouseAndPaintsIt) {
  const auto library = Load(EXAMPLE_NOTE_SHIFT);
  ASSERT_TRUE(library);
  const auto patch = Make(*library);
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->SetText(AudioPin(0), "-3"));
  ASSERT_TRUE(patch->OpenGui());
  ASSERT_EQ(patch->Panel().width, 250);  // the size it asked for
  // 25 cells of 10 pixels: cell 9 is -3, the one it shows.
  const host::Image shown = patch->Paint(250, 40);
  struct Spot {
    int32_t x;
    uint8_t r, g, b;
  };
  const Spot spots[] = {
      {95, 240, 180, 60}, {85, 32, 36, 44}, {205, 32, 36, 44}, {90, 90, 100, 120}};
  for (const Spot& spot : spots) {
    const host::Rgb rgb = shown.RgbAt(spot.x, 20);
    EXPECT_EQ(std::vector<int>({rgb.r, rgb.g, rgb.b}), std::vector<int>({spot.r, spot.g, spot.b}))
        << "at x " << spot.x << " (the -3 cell is 90..99, its line at 90)";
  }

  struct Drag {
    int32_t press_x, move_x, release_x, key_bits;
    const char* text;
  };
  // clang-format off
  const Drag drags[] = {
      {125, 125, 125, 0, "0"},
      {5, 244, 244, 0, "12"},
      {130, -400, 900, 0, "-12"},     // the mouse leaves the panel: the end cell
      {200, 200, 200, MK_CONTROL, "0"},  // Control-click: back to no shift
  };
  // clang-format on
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.text);
    ASSERT_TRUE(patch->MouseDown(d.press_x, 20, d.key_bits));
    ASSERT_TRUE(patch->MouseMove(d.move_x, 20, d.key_bits));
    ASSERT_TRUE(patch->MouseUp(d.release_x, 20, d.key_bits));
    EXPECT_FALSE(patch->MouseCaptured());
    EXPECT_EQ(patch->Text(AudioPin(0)).value_or("?"), d.text);
  }
  // What the panel wrote reaches the audio side: notes follow it.
  ASSERT_TRUE(patch->MouseDown(180, 20));  // cell 18: +6
  ASSERT_TRUE(patch->MouseUp(180, 20));
  ASSERT_TRUE(patch->SendMidi(AudioPin(1), Note(0x90, 60, 64), 0, 3));
  ASSERT_TRUE(patch->RunBlocks(1));
  ASSERT_FALSE(patch->MidiOut().empty());
  EXPECT_EQ(patch->MidiOut().back().word, Note(0x90, 66, 64));
}

}  // namespace
