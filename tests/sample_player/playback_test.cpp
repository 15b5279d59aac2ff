// Playback through the reference host: the three modes forward and
// backward, gates held, released and held again, status reports and sleep.
#include <cstdint>  // before SEHostOps.h, which uses int32_t without including it
#include <cstring>
#include <vector>

#include "SEHostOps.h"
#include "empty_call_rows.h"
#include "pinless_rows.h"
#include "rig.h"

namespace korvath_test {
namespace {

std::vector<float> Negated(std::vector<float> values) {
  for (float& v : values) v = -v;
  return values;
}

std::vector<float> Then(std::vector<float> values, size_t zeros) {
  values.insert(values.end(), zeros, 0.0f);
  return values;
}

// The sample clock is a 32-bit count that rolls over; play and its reports
// go on across the sign bit and across the roll-over as anywhere else.
TEST(EndMode, ClockCrossesTheSignBitAndRollsOverInTheMiddleOfPlay) {
  for (const uint32_t start : {0x7FFFFFFEu, 0xFFFFFFFEu}) {
    host::PatchOptions options = Options(3);
    options.start_clock = start;
    Rig rig(Ramp(5), options);
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Float(pin::RATE, 0.1f);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(30);
    EXPECT_EQ(Head(rig.Left(), 8), Then({0, 1, 2, 3}, 4)) << start;
    const auto& reports = rig.patch().StatusReports();
    ASSERT_EQ(reports.size(), 4u) << start;
    EXPECT_EQ(reports[0].clock, start);
    EXPECT_EQ(reports[2].clock, start + 6) << "the silent segment after the roll-over";
    ASSERT_EQ(rig.patch().SleepRequests().size(), 1u) << start;
    EXPECT_EQ(rig.patch().SleepRequests()[0], start + 6) << start;
  }
}

TEST(EndMode, PlaysOnceThenFallsSilentReportsAndSleeps) {
  struct Row {
    float rate;  // 0.1: +1, -0.1: -1
    bool stereo;
    int32_t block;
    std::vector<float> played;
    uint32_t settled;  // start of the silent segment in which the count-down runs out
  };
  // clang-format off
  const Row rows[] = {
      {0.1f, false, 64, {0, 1, 2, 3}, 64},      {0.1f, true, 3, {0, 1, 2, 3}, 6},
      {0.1f, false, 1, {0, 1, 2, 3}, 4},        {-0.1f, false, 64, {4, 3, 2, 1, 0}, 64},
      {-0.1f, true, 3, {4, 3, 2, 1, 0}, 6},     {-0.1f, false, 1, {4, 3, 2, 1, 0}, 5},
  };
  // clang-format on
  for (const Row& row : rows) {
    const std::string where = "rate " + std::to_string(row.rate) +
                              (row.stereo ? " stereo" : " mono") + " block " +
                              std::to_string(row.block);
    Rig rig(row.stereo ? StereoRamp(5) : Ramp(5), Options(row.block));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Float(pin::RATE, row.rate);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(130);
    const std::vector<float> left = Then(row.played, 40);
    EXPECT_EQ(Head(rig.Left(), left.size()), left) << where;
    EXPECT_EQ(Head(rig.Right(), left.size()), row.stereo ? Negated(left) : left) << where;

    const auto& reports = rig.patch().StatusReports();
    ASSERT_EQ(reports.size(), 4u) << where;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(reports[k].pin, LEFT_PIN + k) << where;
      EXPECT_EQ(reports[k].status, PIN_STATUS_STREAMING) << where;
      EXPECT_EQ(reports[k].clock, 0u) << where;
      EXPECT_EQ(reports[2 + k].pin, LEFT_PIN + k) << where;
      EXPECT_EQ(reports[2 + k].status, PIN_STATUS_CHANGED) << where;
      EXPECT_EQ(reports[2 + k].clock, row.settled) << where;
    }
    ASSERT_EQ(rig.patch().SleepRequests().size(), 1u) << where;
    EXPECT_EQ(rig.patch().SleepRequests()[0], row.settled) << where;
  }
}

// Repeat loops while held and plays out to the next wrap after a release;
// Osc cycles after its first wrap whatever the gate. Neither reports again
// when the gate comes back, since the outputs stream on.
TEST(LoopingModes, WrapAndReleaseAsEachModeTakesThem) {
  struct Row {
    const char* what;
    int32_t mode;
    float rate;
    int32_t block;
    uint32_t release, rehold;  // rehold 0: never
    std::vector<float> expected;
    size_t reports;  // 2: started; 4: also settled, a block's count-down after the sound
  };
  // clang-format off
  const Row rows[] = {
      {"forward", MODE_REPEAT, 0.1f, 64, 10, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 0, 0, 0}, 2},
      {"backward", MODE_REPEAT, -0.1f, 64, 10, 0, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 0, 0, 0}, 2},
      {"held again in the play-out", MODE_REPEAT, 0.1f, 64, 9, 10,
       {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 0, 1, 2, 3, 0, 1}, 2},
      // The wrap on the last sample of a call leaves the state at Repeat; a
      // gate released by the next call gives silence at once.
      {"wrap ends the call", MODE_REPEAT, 0.1f, 4, 8, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0}, 4},
      {"release after it", MODE_REPEAT, 0.1f, 4, 9, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 0, 0}, 4},
      // Osc never falls silent once it cycles.
      {"released after the first wrap", MODE_OSC, 0.1f, 64, 6, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}, 2},
      {"held again", MODE_OSC, 0.1f, 64, 6, 9, {0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 1, 2, 3, 0}, 2},
      {"backward, held again", MODE_OSC, -0.1f, 64, 6, 9, {3, 2, 1, 0, 3, 2, 1, 0, 3, 3, 2, 1, 0, 3}, 2},
      // A release in the first pass ends it one value early, and the cycle keeps that end.
      {"released in the first pass", MODE_OSC, 0.1f, 64, 2, 0, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, 2},
  };
  // clang-format on
  for (const Row& row : rows) {
    const std::string where = std::string(row.mode == MODE_OSC ? "Osc, " : "Repeat, ") + row.what;
    Rig rig(Ramp(4), Options(row.block));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Int(pin::MODE, row.mode);
    rig.Float(pin::RATE, row.rate);
    rig.Float(pin::GATE, 1.0f);
    rig.Float(pin::GATE, 0.0f, row.release);
    if (row.rehold != 0) rig.Float(pin::GATE, 1.0f, row.rehold);
    rig.Run(int32_t(row.expected.size()));
    EXPECT_EQ(Head(rig.Left(), row.expected.size()), row.expected) << where;
    EXPECT_EQ(rig.patch().StatusReports().size(), row.reports) << where;
  }
}

TEST(Gate, AStreamingGateStartsAndReleasesAtItsEdgesAndNeverSleeps) {
  // End mode on 0..4: a rising edge starts, a falling one lets the pass play out.
  const std::vector<float> gate = {0, 0, 1, 1, 0, 0, 0, 0, 0.5f, 1, 1, 1, 1, 1, 1, 0, 0};
  const std::vector<float> expected = {0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0};
  for (int32_t block : {64, 5, 1}) {
    Rig rig(Ramp(5), Options(block));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Stream(pin::GATE, gate);
    rig.Run(200);
    EXPECT_EQ(Head(rig.Left(), expected.size()), expected) << "block " << block;
    const auto& reports = rig.patch().StatusReports();
    ASSERT_EQ(reports.size(), 4u) << "block " << block;
    EXPECT_EQ(reports[0].clock, 2u) << "block " << block;
    EXPECT_EQ(reports[2].clock, 8u) << "block " << block;
    for (const auto& report : reports) EXPECT_EQ(report.status, PIN_STATUS_STREAMING);
    EXPECT_TRUE(rig.patch().SleepRequests().empty()) << "block " << block;
  }
}

TEST(EmptiedSlot, GivesZerosFromTheNextCallWithNoReportButTheCountDowns) {
  for (bool signalled : {false, true}) {
    const char* where = signalled ? "emptied and signalled" : "emptied in place";
    Rig rig(Ramp(40), Options(8));
    ASSERT_TRUE(rig.ok()) << rig.error();
    rig.Int(pin::MODE, MODE_REPEAT);
    rig.Float(pin::GATE, 1.0f);
    rig.Run(16);
    if (signalled) {
      rig.store().Empty(0);
    } else {
      rig.store().Record(0).content_id = SAMPLE_EMPTY;
    }
    rig.Run(16);
    std::vector<float> expected;
    for (int i = 0; i < 16; ++i) expected.push_back(float(i));
    expected = Then(expected, 8);
    EXPECT_EQ(Head(rig.Left(), expected.size()), expected) << where;
    // In place, the playing routine counts down and reports; once the store
    // signals, the silent routine is installed, which never reports.
    const size_t reports = signalled ? 2u : 4u;
    ASSERT_EQ(rig.patch().StatusReports().size(), reports) << where;
    if (!signalled) {
      EXPECT_EQ(rig.patch().StatusReports()[2].clock, 16u) << where;
    }
    ASSERT_EQ(rig.patch().SleepRequests().size(), 1u) << where;
    EXPECT_EQ(rig.patch().SleepRequests()[0], 16u) << where;

    // New content wakes the module and, the gate being held, plays at once.
    ASSERT_TRUE(rig.store().Fill(0, Ramp(40, 100.0f)));
    rig.Run(8);
    EXPECT_EQ(rig.Left()[32], 100.0f) << where;
    EXPECT_EQ(rig.Left()[33], 101.0f) << where;
    EXPECT_EQ(rig.patch().StatusReports().back().clock, 32u) << where;
    EXPECT_EQ(rig.patch().StatusReports().back().status, PIN_STATUS_STREAMING) << where;
  }
}

TEST(Active, OffSettlesTheOutputsAtOnceAndHoldsSilenceUntilOn) {
  host::SampleContent second = Ramp(40, 50.0f);
  Rig rig(Ramp(40));
  ASSERT_TRUE(rig.ok()) << rig.error();
  ASSERT_TRUE(rig.store().Fill(3, second));
  rig.Int(pin::MODE, MODE_REPEAT);
  rig.Float(pin::GATE, 1.0f);
  rig.Int(pin::ACTIVE, 0, 10);
  rig.Int(pin::SAMPLE, 3, 20);
  rig.Int(pin::ACTIVE, 1, 30);
  rig.Run(40);
  const auto& reports = rig.patch().StatusReports();
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports[2].status, PIN_STATUS_CHANGED);
  EXPECT_EQ(reports[2].clock, 10u);
  EXPECT_EQ(reports[3].clock, 10u);
  EXPECT_EQ(reports[4].status, PIN_STATUS_STREAMING);
  EXPECT_EQ(reports[4].clock, 30u);
  std::vector<uint32_t> changes;
  for (const auto& change : rig.patch().RoutineChanges()) changes.push_back(change.clock);
  EXPECT_EQ(changes, (std::vector<uint32_t>{0, 10, 30})) << "Sample # at 20 installs nothing";
  EXPECT_EQ(rig.Left()[9], 9.0f);
  EXPECT_EQ(rig.Left()[10], 0.0f);
  EXPECT_EQ(rig.Left()[29], 0.0f);
  EXPECT_EQ(rig.Left()[30], 50.0f) << "on again, the record chosen meanwhile starts";
}

TEST(Link, ZeroOrNoTableSelectsNothingAndReadsNothing) {
  // A link of 0 would have the module read records at address 0 and crash.
  Rig rig({});
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Float(pin::LINK, 0.0f);
  rig.Float(pin::GATE, 1.0f);
  rig.Run(200);
  for (float v : rig.Left()) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(rig.patch().StatusReports().empty());
  EXPECT_FALSE(rig.patch().SleepRequests().empty());
}

bool IsSignallingNan(uint32_t bits) {
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x00400000u) == 0 &&
         (bits & 0x007FFFFFu) != 0;
}

TEST(Link, ATableAtASignallingNanAddressIsReachedUnchanged) {
  std::unique_ptr<Rig> placed;
  for (uint32_t address : {0x7F900000u, 0x7FA00000u, 0x7F810000u, 0x7FB00000u, 0xFF900000u}) {
    placed = std::make_unique<Rig>(StereoRamp(9), Options(), address);
    if (placed->ok()) break;
  }
  ASSERT_TRUE(placed->ok()) << "no signalling-NaN address was free: " << placed->error();
  ASSERT_TRUE(IsSignallingNan(placed->store().TableAddress()));
  Rig heap(StereoRamp(9));
  for (Rig* rig : {placed.get(), &heap}) {
    rig->Int(pin::MODE, MODE_REPEAT);
    rig->Float(pin::GATE, 1.0f);
    rig->Run(64);
  }
  ASSERT_EQ(placed->Left().size(), 64u);
  EXPECT_EQ(placed->Left(), heap.Left());
  EXPECT_EQ(placed->Right(), heap.Right());
  EXPECT_EQ(placed->Left()[8], 8.0f);
  EXPECT_EQ(placed->Right()[3], -3.0f);
}

TEST(Pinless, NoPinsOrTooFewLeaveTheModuleSilentAndQuiet) {
  for (const korvath_rows::PinlessRow& row : korvath_rows::PINLESS_ROWS) {
    host::PatchOptions options = Options();
    options.host_version = row.host_version;
    options.pin_count = row.pin_count;
    options.null_callback = row.null_callback;
    Rig rig(Ramp(8), options);
    ASSERT_TRUE(rig.ok()) << rig.error();
    if (row.pin_count) rig.Float(pin::GATE, 1.0f);
    rig.Run(256);
    EXPECT_TRUE(rig.patch().StatusReports().empty()) << row.what;
    for (float v : rig.Left()) ASSERT_EQ(v, 0.0f) << row.what;
    EXPECT_TRUE(rig.patch().Close()) << row.what;
  }
}

TEST(Processing, ACallOfNoSamplesProducesAndChangesNothing) {
  Rig rig(Ramp(8));
  ASSERT_TRUE(rig.ok()) << rig.error();
  rig.Float(pin::GATE, 1.0f);
  rig.Run(1);  // the start-up events are in; the copy routine is installed
  SEModuleInstance* record = rig.patch().AudioRecord();
  const size_t calls = rig.patch().Callbacks().size();
  for (const korvath_rows::EmptyCallRow& call : korvath_rows::EMPTY_CALL_ROWS) {
    record->process(record->object, call.start, call.count);
  }
  EXPECT_EQ(rig.patch().Callbacks().size(), calls) << "not even the clock is asked for";
  rig.Run(64);
  EXPECT_EQ(Head(rig.Left(), 9), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 0, 0}));
}

}  // namespace
}  // namespace korvath_test
