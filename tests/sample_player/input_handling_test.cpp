// The input handler's decisions, seen on the module object: which routine
// it installs, the increment it computes, and the record it selects.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

#include "bench.h"
#include "pinless_rows.h"
#if !defined(_WIN32)
#include "readable_memory_posix.h"
#endif
#include "routine_choice_rows.h"

namespace korvath {
namespace {

// Sends input changes through Bench and checks what the handler leaves behind: the installed
// routine, the inner routine behind the splitter, the increment and the selected record. Routines
// are compared by name through NameOf, so that a failure prints something readable. An edit to the
// bench's table is not an event in itself; the module meets it at a later Link or sample choice,
// and a table linked again counts as new only if the record's content id has changed or the link
// went to 0 in between.
struct Choice {
  const char* name;
  ProcessRoutine routine;
};
const Choice SILENCE{"Silence", Routine<&Module::ProcessSilence>()};
const Choice SPLIT{"GateSplit", Routine<&Module::ProcessGateSplit>()};
const Choice COPY_MONO{"CopyMono", Routine<&Module::ProcessCopyMono>()};
const Choice COPY_STEREO{"CopyStereo", Routine<&Module::ProcessCopyStereo>()};
const Choice LERP_MONO{"LerpMono", Routine<&Module::ProcessLerpMono>()};
const Choice LERP_STEREO{"LerpStereo", Routine<&Module::ProcessLerpStereo>()};
const Choice MOD_MONO{"LerpModMono", Routine<&Module::ProcessLerpModMono>()};
const Choice MOD_STEREO{"LerpModStereo", Routine<&Module::ProcessLerpModStereo>()};

std::string NameOf(const ProcessRoutine& routine) {
  for (const Choice* c : {&SILENCE, &SPLIT, &COPY_MONO, &COPY_STEREO, &LERP_MONO, &LERP_STEREO,
                          &MOD_MONO, &MOD_STEREO}) {
    if (c->routine == routine) return c->name;
  }
  return "unknown";
}

TEST(RoutineChoice, EveryPlayingCombinationInstallsItsRoutine) {
  using korvath_rows::Record;
  for (size_t k = 0; k < std::size(korvath_rows::ROUTINE_CHOICE_ROWS); ++k) {
    const korvath_rows::RoutineChoiceRow& row = korvath_rows::ROUTINE_CHOICE_ROWS[k];
    Bench bench;
    bench.Ready(row.record == Record::STEREO);
    // Slot 2 stands for the empty record.
    if (row.record == Record::EMPTY) bench.Choice(PIN_SAMPLE, 2);  // Ready fills slot 0 only
    bench.Choice(PIN_ACCURACY, row.accuracy);
    if (row.rate_streams) {
      bench.Stream(PIN_RATE, {row.rate});
    } else {
      bench.Static(PIN_RATE, row.rate);
    }
    if (row.gate_streams) bench.Stream(PIN_GATE, {0.0f});
    const std::string where = "row " + std::to_string(k) + " (" + row.routine + ")";
    EXPECT_EQ(NameOf(bench.Installed()), korvath_rows::Installed(row)) << where;
    // With a streaming gate the splitter is what gets installed, and the row's own routine must
    // sit behind it as the inner one.
    if (korvath_rows::Installed(row) == std::string(SPLIT.name)) {
      EXPECT_EQ(NameOf(bench.probe().Inner()), row.routine) << where;
    }
    // A streaming gate keeps the module awake even though its only sample here is 0, because it
    // could rise at any later sample.
    EXPECT_EQ(bench.probe().MaySleep(), !row.gate_streams) << where;
  }
}

TEST(RoutineChoice, CopyPlayOnlyStartsWhereNoFractionCanBeLost) {
  // While playing, the same increment of 1 arrives: interpolation, since
  // the position may carry a fraction.
  Bench held;
  held.Ready();
  held.Static(PIN_GATE, 1.0f);
  held.Process(0, 3);
  // 0.1 on this pin is a ratio of 1, so the increment stays 1 and only the fact that play has
  // begun can change the choice.
  held.Static(PIN_RATE, 0.1f);
  EXPECT_EQ(NameOf(held.Installed()), LERP_MONO.name);

  // A fractional loop length rules copy play out in Repeat mode, not in End mode.
  for (int16_t mode : {MODE_REPEAT, MODE_END}) {
    Bench bench;
    bench.Ready();
    bench.table[0].loop_fraction = 0x80000000u;
    bench.Choice(PIN_MODE, mode);
    // The content id is unchanged, so linking the same table again would do nothing; going through
    // 0 makes the module select the record anew, with its loop fraction.
    bench.Link(0);
    bench.Link(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bench.table)));
    EXPECT_EQ(NameOf(bench.Installed()), mode == MODE_END ? COPY_MONO.name : LERP_MONO.name)
        << "mode " << mode;
    EXPECT_EQ(bench.probe().HeldEnd(), mode == MODE_END ? 8 : 7) << "mode " << mode;
  }
}

TEST(RoutineChoice, NothingToPlayInstallsSilence) {
  struct Row {
    const char* what;
    // Takes away one condition for playing. Rows that edit the record also give it a new content
    // id, without which the repeated link would be ignored.
    void (*spoil)(Bench&);
  };
  // clang-format off
  const Row rows[] = {
      {"link 0", [](Bench& b) { b.Link(0); }},
      {"empty slot", [](Bench& b) { b.Choice(PIN_SAMPLE, 5); }},
      {"length 1", [](Bench& b) { b.table[0].length = 1; b.table[0].content_id = 2; b.Link(b.probe().Table()); }},
      {"length -5", [](Bench& b) { b.table[0].length = -5; b.table[0].content_id = 2; b.Link(b.probe().Table()); }},
      {"null data", [](Bench& b) { b.table[0].data = nullptr; b.table[0].content_id = 2; b.Link(b.probe().Table()); }},
      {"Active OFF", [](Bench& b) { b.Choice(PIN_ACTIVE, 0); }},
  };
  // clang-format on
  for (const Row& row : rows) {
    Bench bench;
    bench.Ready();
    bench.Static(PIN_GATE, 1.0f);
    // Confirms that a playing routine was installed first, so that the silence afterwards is the
    // row's doing.
    ASSERT_EQ(NameOf(bench.Installed()), COPY_MONO.name) << row.what;
    row.spoil(bench);
    EXPECT_EQ(NameOf(bench.Installed()), SILENCE.name) << row.what;
  }
}

TEST(RoutineChoice, ActiveOffReportsSettledOutputsAndHoldsSilence) {
  Bench bench;
  bench.Ready();
  // A recognisable clock value; each output report must carry it in its pointer argument.
  bench.host().answers[HOSTOP_GET_SAMPLE_CLOCK] = 40;
  // Drops the calls made while getting ready, so that just those caused by switching off are
  // counted.
  bench.host().calls.clear();
  bench.Choice(PIN_ACTIVE, 0);
  const auto reports = bench.host().CallsOf(HOSTOP_PIN_STATUS);
  ASSERT_EQ(reports.size(), 2u);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(reports[k].index, PIN_LEFT + k);
    EXPECT_EQ(reports[k].value, PIN_STATUS_CHANGED);
    EXPECT_EQ(reinterpret_cast<intptr_t>(reports[k].ptr), 40);
  }
  EXPECT_EQ(NameOf(bench.Installed()), SILENCE.name);
  // The copy points at slot 0's samples, so slot 3 is playable and only Active OFF can keep it
  // silent.
  bench.table[3] = bench.table[0];
  bench.Choice(PIN_SAMPLE, 3);
  EXPECT_EQ(bench.probe().Record(), &bench.table[3]) << "records are still selected";
  EXPECT_EQ(NameOf(bench.Installed()), SILENCE.name) << "but nothing is installed";
  // Switching on installs the routine for the record chosen in the meantime, without another
  // sample change.
  bench.Choice(PIN_ACTIVE, 1);
  EXPECT_EQ(NameOf(bench.Installed()), COPY_MONO.name);
}

// When the gate goes from streaming to a static 0, the splitter stays installed and the host hears
// of no routine change, yet the module may sleep. The calls are cleared after the streaming gate,
// whose own change would otherwise be counted.
TEST(RoutineChoice, AReleasedStaticGateInstallsNothingAndMaySleep) {
  Bench bench;
  bench.Ready();
  bench.Stream(PIN_GATE, {1.0f});
  bench.host().calls.clear();
  bench.Static(PIN_GATE, 0.0f);
  EXPECT_EQ(NameOf(bench.Installed()), SPLIT.name) << "the routine stays until the next change";
  EXPECT_TRUE(bench.host().CallsOf(HOSTOP_PROCESS_ROUTINE_CHANGED).empty());
  EXPECT_TRUE(bench.probe().MaySleep());
}

TEST(Increment, IsTheRatioProductInFixedPointRoundedToEvenInEveryMode) {
  struct Row {
    float rate, factor;
    double increment;
    int64_t fixed;
  };
  // The fixed-point increment has 32 fraction bits, so one unit is 2^-32 and half a unit 2^-33.
  // Ties show the rounding rule most clearly: 1.5 units must give 2, where rounding downward would
  // give 1, and 2.5 must also give 2, where rounding upward would give 3.
  const double tie = std::ldexp(1.0, -33);  // half a fixed-point unit
  // clang-format off
  const Row rows[] = {
      {0.1f, 1.0f, 1.0, int64_t(1) << 32},
      {-0.1f, 1.0f, -1.0, -(int64_t(1) << 32)},
      {0.05f, 1.0f, 0.5, int64_t(1) << 31},
      {0.1f, float(tie), tie, 0},           // 0.5 units: to even, 0
      {0.1f, float(3 * tie), 3 * tie, 2},   // 1.5 units: to even, 2
      {-0.1f, float(3 * tie), -3 * tie, -2},
      {0.1f, float(5 * tie), 5 * tie, 2},   // 2.5 units: to even, 2
  };
  // clang-format on
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const Row& row : rows) {
      Bench bench;
      bench.Ready();
      bench.Static(PIN_RATE, row.rate);  // the ratios in the host's usual rounding
      bench.table[0].rate_factor = row.factor;
      // Unlinks first, so that the link below selects the record again and computes the increment
      // while the chosen rounding mode is in force.
      bench.Link(0);
      std::fesetround(mode);  // only the rounding to fixed point is left to get wrong
      bench.Link(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bench.table)));
      // Restored before the checks, so that the mode reaches neither them nor the next row.
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(bench.probe().Increment(), row.increment) << row.rate << " mode " << mode;
      EXPECT_EQ(bench.probe().IncrementFixed(), row.fixed) << row.rate << " mode " << mode;
    }
  }
}

// Covers infinities, NaNs and finite products too large for the fixed-point form. Rate 0 with an
// infinite root belongs here too, since 0 times infinity is NaN. In the last row, 214748368 on the
// pin is a ratio of 2147483680, just above 2^31 = 2147483648, which the signed 32-bit whole part
// can't hold.
TEST(Increment, ThatIsNotFiniteOrDoesNotFitCountsAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float rate, root, factor;
  };
  // clang-format off
  const Row rows[] = {
      {inf, 0.1f, 1.0f},  {-inf, 0.1f, 1.0f}, {nan, 0.1f, 1.0f},   {0.1f, inf, 1.0f},
      {0.1f, 0.1f, nan},  {0.1f, 0.1f, 1e38f}, {1e30f, 1e30f, 1.0f}, {0.0f, inf, 1.0f},
      {214748368.0f, 0.1f, 1.0f},  // just past 2^31 value steps
  };
  // clang-format on
  for (const Row& row : rows) {
    Bench bench;
    bench.Ready();
    bench.table[0].rate_factor = row.factor;
    bench.Link(0);
    bench.Link(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bench.table)));
    bench.Static(PIN_RATE, row.rate);
    // The last of the three factors to arrive; only now is the row's product complete, so the
    // checks wait for it.
    bench.Static(PIN_ROOT, row.root);
    EXPECT_EQ(bench.probe().Increment(), 0.0) << row.rate << " " << row.root << " " << row.factor;
    EXPECT_EQ(bench.probe().IncrementFixed(), 0)
        << row.rate << " " << row.root << " " << row.factor;
  }
}

// The clamped number is written back to the pin's own field: 200 becomes 127 and -3 becomes 0. The
// record pointer follows it even to an empty slot, as slot 127 is here.
TEST(SelectRecord, ClampsTheSampleNumberInPlace) {
  const int16_t asked[] = {200, -3, 127, 0, 32767, -32768};
  const int16_t selected[] = {127, 0, 127, 0, 127, 0};
  for (size_t k = 0; k < sizeof asked / sizeof asked[0]; ++k) {
    Bench bench;
    bench.Ready();
    bench.Choice(PIN_SAMPLE, asked[k]);
    EXPECT_EQ(bench.probe().SampleIndex(), selected[k]) << asked[k];
    EXPECT_EQ(bench.probe().Record(), &bench.table[selected[k]]) << asked[k];
  }
}

TEST(SelectRecord, NewContentInTheSlotStartsFromIdle) {
  Bench bench;
  bench.Ready();
  bench.Static(PIN_GATE, 1.0f);
  bench.Process(0, 4);
  ASSERT_EQ(bench.probe().PlayState(), PLAY_HELD);
  // A repeated link must not interrupt a note that is playing.
  bench.Link(bench.probe().Table());  // same table, same content: nothing
  EXPECT_EQ(bench.probe().PlayState(), PLAY_HELD);
  // The table's address stays the same, so the content id alone tells the module that the slot
  // holds something new.
  bench.table[0].content_id = 9;
  bench.Link(bench.probe().Table());
  EXPECT_EQ(bench.probe().PlayState(), PLAY_IDLE);
  EXPECT_EQ(bench.probe().RecordId(), 9);
}

TEST(SelectRecord, AnUnplayableRecordIsSelectedAgainOnceItsContentChanges) {
  Bench bench;
  bench.Ready();
  bench.table[0].length = 1;
  bench.table[0].content_id = 2;
  bench.Link(bench.probe().Table());
  ASSERT_EQ(bench.probe().RecordId(), SAMPLE_EMPTY);
  bench.table[0].length = 8;
  bench.table[0].content_id = 3;
  bench.Link(bench.probe().Table());
  EXPECT_EQ(bench.probe().RecordId(), 3);
  EXPECT_EQ(NameOf(bench.Installed()), COPY_MONO.name);
}

#if !defined(_WIN32)
// Where the system will not say whether the table can be read (a sandbox's
// filter, an old kernel), the player trusts it as a host's would without
// asking, instead of falling silent; where it says no, nothing plays.
TEST(SelectRecord, ATableTheSystemWillNotJudgeIsTrusted) {
  for (int error : {ENOSYS, EPERM}) {
    Bench bench;
    RefuseMemoryQuestionsForTest(error);
    bench.Ready();
    bench.Static(PIN_GATE, 1.0f);
    RefuseMemoryQuestionsForTest(0);
    EXPECT_EQ(bench.probe().Record(), &bench.table[0]) << "error " << error;
    EXPECT_EQ(NameOf(bench.Installed()), COPY_MONO.name) << "error " << error;
  }
  // Said no: the same table made unreadable by the bits of a page nothing is at.
  Bench bench;
  bench.Ready();
  bench.Static(PIN_GATE, 1.0f);
  bench.Link(0x00001000u);
  EXPECT_EQ(NameOf(bench.Installed()), SILENCE.name);
}
#endif

TEST(Pinless, OutsideTheVersionWindowOrShortOfPinsTheModuleStaysSilentAndReportsNothing) {
  for (const korvath_rows::PinlessRow& row : korvath_rows::PINLESS_ROWS) {
    const int32_t pin_count = row.pin_count.value_or(PIN_COUNT);
    Bench bench(row.host_version, pin_count, 64, 0, row.null_callback);
    EXPECT_EQ(bench.probe().LeftPin(), nullptr) << row.what;
    EXPECT_EQ(bench.probe().RightPin(), nullptr) << row.what;
    // Forgets what the constructor caused, so that only later status reports count.
    bench.host().calls.clear();
    const bool described =
        row.host_version >= HOST_VERSION_FIRST && row.host_version <= HOST_VERSION_LAST;
    // Events are sent only if the module has a callback, the link pin exists and the version lies
    // within the window. A row that gets this far is therefore one with too few pins.
    if (!row.null_callback && pin_count > PIN_LINK && described) {
      bench.Ready();  // what events the host can still send
    }
    // Silence is run directly as well as through the bench, because it is the routine that would
    // report settled outputs if it had output pins.
    bench.module().ProcessSilence(0, 16);
    bench.Process(0, 16);
    EXPECT_TRUE(bench.host().CallsOf(HOSTOP_PIN_STATUS).empty()) << row.what;
    EXPECT_EQ(bench.probe().Record(), nullptr) << row.what;
  }
}

}  // namespace
}  // namespace korvath
