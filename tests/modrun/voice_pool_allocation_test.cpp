// Once the pool is made, playing makes no allocation: note-ons on free and
// on stolen voices, sample and mode changes, releases, the pedal, bends, all
// sounds off and the blocks with their mix. The counting malloc and its kin
// are modrun validate's own (alloc_hook), which operator new reaches too.
#include <gtest/gtest.h>

#include "alloc_hook.h"
#include "module_setup.h"
#include "sehost/sample_store.h"
#include "voice_pool.h"

namespace {

// Seen from outside, so that the compiler keeps the allocation.
void* volatile seen_block = nullptr;

host::SampleContent Tone(size_t length, bool stereo) {
  host::SampleContent content;
  for (size_t i = 0; i < length; ++i) content.left.push_back(float(i % 50) / 50.0f - 0.5f);
  if (stereo) content.right = content.left;
  content.left_after = content.left.front();
  content.right_after = stereo ? content.right.front() : 0.0f;
  return content;
}

TEST(VoicePool, PlayingAllocatesNothingOnceThePoolIsMade) {
  std::string error;
  const auto library = host::ModuleLibrary::Load(KORVATH, &error);
  ASSERT_TRUE(library) << error;
  const auto store = host::SampleStore::Create(&error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Fill(0, Tone(3000, false)));
  ASSERT_TRUE(store->Fill(1, Tone(700, true)));
  std::vector<modrun::Zone> zones(3);
  zones[0].hikey = 59;                     // End, slot 0
  zones[1].lokey = 60, zones[1].slot = 1;  // Repeat, slot 1
  zones[1].mode = 4;
  zones[2].lokey = 72, zones[2].mode = 5;  // Osc over it, slot 0
  zones[2].pass_frames = 3000;
  modrun::PoolSettings settings;
  settings.voices = 6;
  settings.block_size = 256;
  modrun::VoicePool pool(*library, modrun::ReadPins(*library), {}, *store, zones, settings);
  std::vector<float> left(256), right(256);

  namespace hook = modrun::alloc_hook;
  hook::Take();
  hook::SetCounting(true);
  for (int block = 0; block < 400; ++block) {
    const int key = 36 + (block * 7) % 60;
    pool.Message(uint32_t(block % 256), 0x90, uint8_t(key), uint8_t(1 + block % 127));
    if (block % 3 == 0) pool.Message(17, 0x80, uint8_t(key - 7), 0);
    if (block % 5 == 0) pool.Message(40, 0xE0, uint8_t(block % 128), uint8_t(block % 128));
    if (block % 11 == 0) pool.Message(90, 0xB0, 64, uint8_t(block % 22 == 0 ? 127 : 0));
    if (block % 37 == 0) pool.Message(200, 0xB0, 120, 0);
    if (block % 41 == 0) pool.Message(10, 0xB0, 123, 0);
    pool.RunBlock(left.data(), right.data());
  }
  pool.ReleaseAll(0);
  for (int block = 0; block < 50 && pool.Sounding(); ++block)
    pool.RunBlock(left.data(), right.data());
  hook::SetCounting(false);
  const modrun::alloc_hook::Tally tally = hook::Take();
  EXPECT_EQ(tally.calls, 0u) << "the first: " << (tally.first_function ? tally.first_function : "")
                             << "(" << tally.first_size << ")";
  EXPECT_GT(pool.Counts().stolen, 0u);  // the voice path was walked, stealing too
  EXPECT_FALSE(pool.Sounding());
  // The count sees what this program allocates.
  hook::SetCounting(true);
  seen_block = new std::vector<float>(left);
  hook::SetCounting(false);
  delete static_cast<std::vector<float>*>(seen_block);
  EXPECT_GE(hook::Take().calls, 2u);
}

}  // namespace
