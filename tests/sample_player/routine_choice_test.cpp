// Which routine the real library installs for which inputs, as the host
// sees it: the process entry. The entries for the same inputs agree whether
// the module starts with them or comes to them from other inputs, and they
// differ exactly where the routines differ.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rig.h"

namespace korvath_test {
namespace {

struct Inputs {
  const char* routine;  // what the inputs call for
  int32_t slot;         // 0 mono, 1 stereo, 2 empty
  bool rate_streams;
  float rate;           // 0.1: an increment of exactly 1
  int32_t accuracy;
  bool gate_streams;
};

const Inputs ROWS[] = {
    {"CopyMono", 0, false, 0.1f, 1, false},      {"CopyStereo", 1, false, -0.1f, 0, false},
    {"LerpMono", 0, false, 0.05f, 1, false},     {"LerpStereo", 1, false, 0.3f, 1, false},
    {"LerpMono", 0, true, 0.1f, 0, false},       {"LerpStereo", 1, true, 0.1f, 0, false},
    {"LerpModMono", 0, true, 0.1f, 1, false},    {"LerpModStereo", 1, true, 0.05f, 3, false},
    {"GateSplit", 0, false, 0.1f, 1, true},      {"GateSplit", 1, false, 0.1f, 0, true},
    {"GateSplit", 0, true, 0.1f, 0, true},       {"GateSplit", 1, true, 0.1f, 1, true},
    {"GateSplit", 0, false, 0.05f, 1, true},     {"Silence", 2, false, 0.1f, 1, false},
    {"Silence", 2, true, 0.1f, 1, true},
};

// The inputs at `clock` (none: before the first block). The gate stays
// released, so that the play state stays idle; Wave Quality last, so that
// the handler chooses anew after a static gate, which alone chooses nothing.
void Give(Rig& rig, const Inputs& in, std::optional<uint32_t> clock) {
  rig.Int(pin::SAMPLE, in.slot, clock);
  rig.Int(pin::ACCURACY, in.accuracy, clock);
  if (in.rate_streams) {
    rig.Stream(pin::RATE, {in.rate}, clock);
  } else {
    rig.Float(pin::RATE, in.rate, clock);
  }
  if (in.gate_streams) {
    rig.Stream(pin::GATE, {0.0f}, clock);
  } else {
    rig.Float(pin::GATE, 0.0f, clock);
  }
  rig.Int(pin::QUALITY, 1, clock);
}

std::unique_ptr<Rig> Make() {
  auto rig = std::make_unique<Rig>(Ramp(16));
  EXPECT_TRUE(rig->store().Fill(1, StereoRamp(16)));
  return rig;
}

TEST(RoutineChoice, TheInstalledEntryFollowsTheInputsAlone) {
  std::vector<SEProcessEntry> fresh;
  for (const Inputs& in : ROWS) {
    auto rig = Make();
    ASSERT_TRUE(rig->ok()) << rig->error();
    Give(*rig, in, std::nullopt);
    rig->patch().RunBlocks(1);
    fresh.push_back(rig->Entry());
  }
  for (size_t a = 0; a < std::size(ROWS); ++a) {
    for (size_t b = 0; b < std::size(ROWS); ++b) {
      EXPECT_EQ(fresh[a] == fresh[b], std::string(ROWS[a].routine) == ROWS[b].routine)
          << "row " << a << " (" << ROWS[a].routine << ") against row " << b << " ("
          << ROWS[b].routine << ")";
    }
  }

  // One module taken through every row, in two orders.
  for (bool reverse : {false, true}) {
    auto rig = Make();
    ASSERT_TRUE(rig->ok()) << rig->error();
    rig->patch().RunBlocks(1);
    for (size_t k = 0; k < std::size(ROWS); ++k) {
      const size_t row = reverse ? std::size(ROWS) - 1 - k : k;
      Give(*rig, ROWS[row], rig->patch().Clock() + 5);
      rig->patch().RunBlocks(1);
      EXPECT_EQ(rig->Entry(), fresh[row]) << "row " << row << " (" << ROWS[row].routine << ")"
                                          << (reverse ? " backwards" : "");
    }
  }
}

}  // namespace
}  // namespace korvath_test
