// Modulated play works out the positions of a stretch before interpolating
// it, in room sized from the block size: a call longer than the room, or
// than the block size the host gave, runs in pieces of the room and gives
// what plain modulated play gives, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "reference.h"

namespace korvath {
namespace {

// `content` in slot 0 of the bench's table, in Repeat mode at accuracy High
// with the rate streaming `rates` and the gate held.
void Play(Bench& bench, const host::SampleContent& content, const std::vector<float>& rates) {
  bench.Load(content);
  bench.Choice(PIN_MODE, MODE_REPEAT);
  bench.Choice(PIN_ACCURACY, 1);
  bench.Static(PIN_ROOT, 0.1f);
  bench.Stream(PIN_RATE, rates);
  bench.Static(PIN_GATE, 1.0f);
  bench.Link(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bench.table)));
  bench.Choice(PIN_ACTIVE, 1);
}

TEST(ModulatedRoom, ACallLongerThanTheRoomRunsInPiecesAndGivesPlainModulatedPlay) {
  struct Row {
    const char* what;
    int32_t opened;   // the block size at Open
    int32_t changed;  // a block size given after Open; 0: none
    int32_t room;     // the room that follows
  };
  // clang-format off
  const Row rows[] = {
      {"a small block size, room in the object", 16, 0, PositionSpan::SMALL},
      {"no block size at all", 0, 0, PositionSpan::SMALL},
      {"room from the heap", 100, 0, 100},
      {"a block size that shrinks after Open", 1000, 300, 300},
      {"a block size that grows past the largest room", 300, 100000, PositionSpan::LARGEST},
  };
  // clang-format on
  const int32_t samples = 6000;  // one call, longer than every room
  std::mt19937 random(41);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::uniform_real_distribution<float> drift(-0.02f, 0.02f);
  for (const Row& row : rows) {
    for (bool stereo : {false, true}) {
      // Long enough that stretches run far between ends; rates that wander
      // and turn, so that pieces fall on wraps at both ends, and now and then
      // one out of all range, which holds the position.
      host::SampleContent content;
      for (int32_t i = 0; i < 700; ++i) content.left.push_back(value(random));
      content.left_after = value(random);
      if (stereo) {
        for (int32_t i = 0; i < 700; ++i) content.right.push_back(value(random));
        content.right_after = value(random);
      }
      content.rate_factor = 1.7f;
      content.loop_fraction = 0x9E3779B9u;
      std::vector<float> rates;
      float rate = 0.1f;
      for (int32_t k = 0; k < samples; ++k) {
        rate = std::clamp(rate + drift(random), -0.6f, 0.6f);
        rates.push_back(k % 1009 == 500 ? 1e30f : rate);
      }
      const korvath_test::Played expected =
          korvath_test::ReferenceModulatedRepeat(content, rates, samples, samples);

      Bench bench(200000, PIN_COUNT, row.opened, samples);
      if (row.changed != 0) {
        bench.module().Dispatch(MODOP_SET_BLOCK_SIZE, 0, row.changed, nullptr, 0.0f);
      }
      const std::string where = std::string(row.what) + (stereo ? ", stereo" : ", mono");
      ASSERT_EQ(bench.probe().PositionRoom(), row.room) << where;
      Play(bench, content, rates);
      ASSERT_EQ(bench.Installed(), stereo ? Routine<&Module::ProcessLerpModStereo>()
                                          : Routine<&Module::ProcessLerpModMono>())
          << where;
      bench.Process(0, samples);
      ASSERT_EQ(bench.buffers[PIN_LEFT], expected.left) << where;
      ASSERT_EQ(bench.buffers[PIN_RIGHT], expected.right) << where;
    }
  }
}

}  // namespace
}  // namespace korvath
