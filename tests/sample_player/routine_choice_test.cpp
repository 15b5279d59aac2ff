// Which routine the real library installs for which inputs, as the host
// sees it: the process entry. The entries for the same inputs agree whether
// the module starts with them or comes to them from other inputs, and they
// differ exactly where the routines differ.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rig.h"
#include "routine_choice_rows.h"

namespace korvath_test {
namespace {

using korvath_rows::Record;
using korvath_rows::RoutineChoiceRow;

const auto& ROWS = korvath_rows::ROUTINE_CHOICE_ROWS;

// The store's slots as Make fills them.
int32_t SlotOf(Record record) {
  switch (record) {
    case Record::MONO:
      return 0;
    case Record::STEREO:
      return 1;
    default:
      return 2;
  }
}

// The inputs at `clock` (none: before the first block). The gate stays
// released, so that the play state stays idle; Wave Quality last, so that
// the handler chooses anew after a static gate, which alone chooses nothing.
void Give(Rig& rig, const RoutineChoiceRow& in, std::optional<uint32_t> clock) {
  rig.Int(pin::SAMPLE, SlotOf(in.record), clock);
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
  for (const RoutineChoiceRow& in : ROWS) {
    auto rig = Make();
    ASSERT_TRUE(rig->ok()) << rig->error();
    Give(*rig, in, std::nullopt);
    rig->patch().RunBlocks(1);
    fresh.push_back(rig->Entry());
  }
  for (size_t a = 0; a < std::size(ROWS); ++a) {
    for (size_t b = 0; b < std::size(ROWS); ++b) {
      EXPECT_EQ(fresh[a] == fresh[b], std::string(Installed(ROWS[a])) == Installed(ROWS[b]))
          << "row " << a << " (" << Installed(ROWS[a]) << ") against row " << b << " ("
          << Installed(ROWS[b]) << ")";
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
      EXPECT_EQ(rig->Entry(), fresh[row])
          << "row " << row << " (" << Installed(ROWS[row]) << ")" << (reverse ? " backwards" : "");
    }
  }
}

}  // namespace
}  // namespace korvath_test
