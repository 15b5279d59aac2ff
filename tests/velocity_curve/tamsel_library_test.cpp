// The built library through its two exports, driven by the reference host:
// identity, and MIDI from "MIDI In" to "MIDI Out".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "SEDispatchOps.h"
#include "tamsel_patch.h"

namespace {

using namespace tamsel_test;

TEST(TamselLibrary, DescribesModuleZeroOnly) {
  SEModuleInfo info;
  // Fills the record with a known byte, so that a field the library leaves alone still reads
  // 0x11111111 afterwards.
  std::memset(&info, 0x11, sizeof info);
  ASSERT_EQ(Library().GetModuleProperties()(0, &info), 1);
  EXPECT_STREQ(info.name, "Tamsel");
  EXPECT_STREQ(info.id, "marbek Tamsel ");
  EXPECT_EQ(std::string(info.about).rfind("Tamsel v1.0.1\n", 0), 0u) << info.about;
  // 14 is the length of "Tamsel v1.0.1\n", so the search starts on the second line; that line must
  // have text and no further line break.
  EXPECT_EQ(std::strchr(info.about + 14, '\n'), nullptr) << "one line of notice";
  EXPECT_GT(std::strlen(info.about), 14u);
  EXPECT_EQ(info.flags, 384);
  EXPECT_EQ(info.sdk_version, 2230);
  EXPECT_EQ(info.reserved, 0x11111111);

  SEModuleInfo other;
  std::memset(&other, 0x11, sizeof other);
  // A module number that does not exist returns 0, yet the SDK version is written. The other
  // fields checked keep the fill.
  EXPECT_EQ(Library().GetModuleProperties()(1, &other), 0);
  EXPECT_EQ(other.sdk_version, 2230) << "written for every module number";
  EXPECT_EQ(other.flags, 0x11111111);
  // The comparison with a 32-bit fill holds where a pointer is four bytes wide.
  EXPECT_EQ(reinterpret_cast<intptr_t>(other.name), 0x11111111);
  EXPECT_EQ(Library().GetModuleProperties()(0, nullptr), 0);
}

// Creation needs both a module number of 0 and a known type; the first three calls break one
// condition each and must return null. The two good calls pass no host callback, so closing has to
// work without one. The last argument must come back as the audio record's `host_handle`.
TEST(TamselLibrary, MakesOnlyModuleZeroOfTheTwoTypes) {
  EXPECT_EQ(Library().MakeModule()(0, 3, nullptr, 0), nullptr);
  EXPECT_EQ(Library().MakeModule()(1, MODULE_TYPE_AUDIO, nullptr, 0), nullptr);
  EXPECT_EQ(Library().MakeModule()(-1, MODULE_TYPE_GUI, nullptr, 0), nullptr);
  auto* audio =
      static_cast<SEModuleInstance*>(Library().MakeModule()(0, MODULE_TYPE_AUDIO, nullptr, 7));
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->magic, 0x89085A89u);
  EXPECT_EQ(audio->host_handle, 7);
  EXPECT_EQ(audio->dispatcher(audio, MODOP_CLOSE, 0, 0, nullptr, 0.0f), 1);
  auto* gui = static_cast<SEGuiInstance*>(Library().MakeModule()(0, MODULE_TYPE_GUI, nullptr, 8));
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->magic, SE_GUI_MAGIC);
  EXPECT_EQ(gui->dispatcher(gui, GUIOP_CLOSE, 0, 0, nullptr, 0), 1);
}

// The dispatcher returns the address of the record as an integer, which is why it is cast back to
// a pointer. The size of 16 covers the four 4-byte words: kind, size, the reserved word and the
// routine's address.
TEST(TamselLibrary, RoutineInfoGivesAFourWordHandle) {
  auto* audio =
      static_cast<SEModuleInstance*>(Library().MakeModule()(0, MODULE_TYPE_AUDIO, nullptr, 0));
  ASSERT_NE(audio, nullptr);
  const auto* info = reinterpret_cast<const SEProcessRoutineInfo*>(static_cast<intptr_t>(
      audio->dispatcher(audio, MODOP_GET_PROCESS_ROUTINE_INFO, 0, 0, nullptr, 0.0f)));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, 1);
  EXPECT_EQ(info->size, 16);
  EXPECT_EQ(info->reserved, 0);
  EXPECT_NE(info->address, nullptr);
  // Closed only after the last read through `info`, because the test does not own that record.
  audio->dispatcher(audio, MODOP_CLOSE, 0, 0, nullptr, 0.0f);
}

TEST(TamselAudio, OpensWithItsNamedBlockAndSleeps) {
  auto patch = MakePatch("(0,0)(127,127)");
  ASSERT_NE(patch, nullptr);
  ASSERT_TRUE(patch->RunBlocks(2));
  char name[32];
  // The expected name is built from the instance handle in lower-case hexadecimal, so it has to be
  // worked out at run time.
  std::snprintf(name, sizeof name, "Tamsel curve %x",
                static_cast<unsigned>(patch->InstanceHandle()));
  ASSERT_EQ(patch->SharedBlockRequests().size(), 1u);
  EXPECT_EQ(patch->SharedBlockRequests()[0], name);
  const std::vector<int32_t>* block = patch->SharedBlock(name);
  ASSERT_NE(block, nullptr);
  // The straight line gives 126 and not 127 at the last entry, because its slope is rounded down
  // slightly in single precision.
  EXPECT_EQ((*block)[127], 126) << "the first status event built the table";
  EXPECT_FALSE(patch->SleepRequests().empty());
  EXPECT_TRUE(patch->MidiOut().empty());
}

// `in` and `out` are whole message words: status in the low byte, then note, then velocity in bits
// 16-23. 0x00403C90 is a note-on on channel 1, note 60, velocity 64. Under the inverted curve
// velocity 0x14, or 20, becomes 127 - 20 = 107, or 0x6B. A remapped note-on loses bits 24-31,
// while a message that passes through keeps all 32 bits.
struct MidiCase {
  const char* name;
  const char* shape;
  uint32_t in;
  uint32_t out;
};

// clang-format off
const MidiCase MIDI_CASES[] = {
    {"note-on ch 1, 64 -> 63", "(0,0)(127.0,127.0)", 0x00403C90, 0x003F3C90},
    {"note-on ch 6, 127 -> 126", "(0,0)(127.0,127.0)", 0x007F2A95, 0x007E2A95},
    {"note-on ch 16, 1 -> 0", "(0,0)(127.0,127.0)", 0x0001009F, 0x0000009F},
    {"inverted curve", "(0,127)(127,0)", 0x00147F93, 0x006B7F93},
    {"bits 24-31 cleared", "(0,0)(127.0,127.0)", 0xA5403C90, 0x003F3C90},
    {"velocity 0 stays a note-off", "(0,10)(127,127)", 0xA5003C90, 0xA5003C90},
    {"velocity above 127 unchanged", "(0,0)(127.0,127.0)", 0x00803C91, 0x00803C91},
    {"note 190 velocity 173 unchanged", "(0,0)(127.0,127.0)", 0xDEADBE9F, 0xDEADBE9F},
    {"entry above 127 held to 127", "(0,200)(127,200)", 0x00403C90, 0x007F3C90},
    {"entry below 0 held to 0", "(0,-5)(127,-5)", 0x00403C90, 0x00003C90},
    {"empty shape: velocity 0", "", 0x00643C90, 0x00003C90},
    {"note-off keeps its velocity", "(0,127)(127,0)", 0x00403C80, 0x00403C80},
    {"poly pressure", "(0,127)(127,0)", 0x00403CA0, 0x00403CA0},
    {"control change", "(0,127)(127,0)", 0x004007B3, 0x004007B3},
    {"program change", "(0,127)(127,0)", 0x000005C2, 0x000005C2},
    {"channel pressure", "(0,127)(127,0)", 0x000040D4, 0x000040D4},
    {"pitch bend", "(0,127)(127,0)", 0x00407FE0, 0x00407FE0},
    {"clock", "(0,127)(127,0)", 0x000000F8, 0x000000F8},
    {"system exclusive", "(0,127)(127,0)", 0x00407EF0, 0x00407EF0},
    {"no status byte", "(0,127)(127,0)", 0x12403C10, 0x12403C10},
};
// clang-format on

TEST(TamselAudio, EachMessageLeavesOnMidiOutAtItsClock) {
  // A new patch for each row keeps the output list at exactly one message and carries no curve
  // over from the row before.
  for (const MidiCase& row : MIDI_CASES) {
    auto patch = MakePatch(row.shape);  // "" leaves the pin's own empty text
    ASSERT_NE(patch, nullptr) << row.name;
    ASSERT_TRUE(patch->SendMidi(MIDI_IN, static_cast<int32_t>(row.in), 0, 37)) << row.name;
    ASSERT_TRUE(patch->RunBlocks(1)) << row.name;
    ASSERT_EQ(patch->MidiOut().size(), 1u) << row.name;
    const host::MidiMessage& sent = patch->MidiOut()[0];
    EXPECT_EQ(static_cast<uint32_t>(sent.word), row.out)
        << row.name << std::hex << ": got 0x" << static_cast<uint32_t>(sent.word);
    EXPECT_EQ(sent.pin, MIDI_OUT) << row.name;
    // Sent at clock 37, inside the block and not at its start, so a message stamped with the
    // block's first sample would fail.
    EXPECT_EQ(sent.clock, 37u) << row.name;
  }
}

TEST(TamselAudio, SameClockMessagesKeepTheirOrder) {
  auto patch = MakePatch("(0,0)(127.0,127.0)");
  ASSERT_NE(patch, nullptr);
  // Note-ons, which are rewritten, alternate with messages that pass through, so neither kind may
  // overtake the other at the shared clock.
  const uint32_t words[] = {0x00403C90, 0x00403C80, 0x00013E91, 0x000740B0};
  for (uint32_t word : words)
    ASSERT_TRUE(patch->SendMidi(MIDI_IN, static_cast<int32_t>(word), 0, 500));
  ASSERT_TRUE(patch->SendMidi(MIDI_IN, 0x00203C90, 0, 1500));
  ASSERT_TRUE(patch->RunBlocks(2));
  // The note-ons lose one step of velocity (64 to 63, 1 to 0, 32 to 31); the note-off and the
  // control change are unchanged.
  const uint32_t expected[] = {0x003F3C90, 0x00403C80, 0x00003E91, 0x000740B0, 0x001F3C90};
  ASSERT_EQ(patch->MidiOut().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<uint32_t>(patch->MidiOut()[i].word), expected[i]) << "message " << i;
    // The first four were sent at 500, the last at 1500.
    EXPECT_EQ(patch->MidiOut()[i].clock, i < 4 ? 500u : 1500u) << "message " << i;
  }
}

TEST(TamselAudio, ShapeChangeBetweenTwoNotesAffectsTheSecond) {
  auto patch = MakePatch("(0,0)(127.0,127.0)");
  ASSERT_NE(patch, nullptr);
  ASSERT_TRUE(patch->SendMidi(MIDI_IN, 0x00643C90, 0, 100));
  // The new curve and the second note share clock 101. The change is queued first and has to take
  // effect first, which the second note shows: 127 - 100 = 27, or 0x1B, where the old curve would
  // give 99.
  ASSERT_TRUE(patch->SetText(SHAPE_AUDIO, "(0,127)(127,0)", 101));
  ASSERT_TRUE(patch->SendMidi(MIDI_IN, 0x00643C90, 0, 101));
  ASSERT_TRUE(patch->RunBlocks(1));
  ASSERT_EQ(patch->MidiOut().size(), 2u);
  EXPECT_EQ(static_cast<uint32_t>(patch->MidiOut()[0].word), 0x00633C90u) << "100 -> 99";
  EXPECT_EQ(static_cast<uint32_t>(patch->MidiOut()[1].word), 0x001B3C90u) << "100 -> 27";
}

}  // namespace
