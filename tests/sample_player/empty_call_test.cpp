// A processing call with no samples produces nothing and changes nothing,
// whichever routine is installed.
#include <gtest/gtest.h>

#include <vector>

#include "bench.h"
#include "empty_call_rows.h"

namespace korvath {
namespace {

TEST(EmptyCall, NoRoutineDoesAnythingForACountOfZeroOrLess) {
  const ProcessRoutine routines[] = {
      Routine<&Module::ProcessSilence>(),     Routine<&Module::ProcessGateSplit>(),
      Routine<&Module::ProcessCopyMono>(),    Routine<&Module::ProcessCopyStereo>(),
      Routine<&Module::ProcessLerpMono>(),    Routine<&Module::ProcessLerpStereo>(),
      Routine<&Module::ProcessLerpModMono>(), Routine<&Module::ProcessLerpModStereo>(),
  };
  for (size_t r = 0; r < std::size(routines); ++r) {
    Bench bench;
    bench.Ready(r % 2 == 1);
    bench.Stream(PIN_GATE, {1.0f});  // the splitter's inner routine: copy play
    bench.Static(PIN_GATE, 1.0f);    // and a held gate, which would start play at once
    const std::vector<float> left = bench.buffers[PIN_LEFT];
    const size_t calls = bench.host().calls.size();
    for (const korvath_rows::EmptyCallRow& call : korvath_rows::EMPTY_CALL_ROWS) {
      routines[r].entry(static_cast<SEModule_base*>(&bench.module()), call.start, call.count);
    }
    EXPECT_EQ(bench.host().calls.size(), calls) << "routine " << r << " asked the host";
    EXPECT_EQ(bench.probe().PlayState(), PLAY_IDLE) << "routine " << r;
    EXPECT_EQ(bench.buffers[PIN_LEFT], left) << "routine " << r;
  }
}

}  // namespace
}  // namespace korvath
