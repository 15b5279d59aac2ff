#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_host.h"
#include "test_module.h"

namespace {

struct OpenForEvents {
  explicit OpenForEvents(int32_t pins) {
    host.answers[HOSTOP_GET_PIN_COUNT] = pins;
    module = new TestModule(&FakeHost::Callback, 0);
    for (int32_t i = 0; i < pins; ++i) module->descriptions.push_back(Describe(DT_INT));
    module->Instance()->dispatcher(module->Instance(), MODOP_OPEN, 0, 0, nullptr, 0);
  }
  ~OpenForEvents() { module->Instance()->dispatcher(module->Instance(), MODOP_CLOSE, 0, 0, nullptr, 0); }
  void Deliver(SEModuleEvent e) {
    host.answers[HOSTOP_GET_SAMPLE_CLOCK] = e.time_stamp;
    module->Instance()->event_handler(module->Instance()->object, &e);
  }
  FakeHost host;
  TestModule* module;
};

TEST(StatusEvent, ChangedIsSeenOnlyInsideTheHookStreamingStays) {
  OpenForEvents m(4);
  struct Row {
    int32_t status, inside, after;
  };
  const Row rows[] = {
      {PIN_STATUS_CHANGED, 1, 0}, {PIN_STATUS_STREAMING, 2, 2}, {PIN_STATUS_STATIC, 0, 0}};
  for (const Row& row : rows) {
    m.module->status_seen.clear();
    m.Deliver({10, EVT_PIN_STATUS, row.status, 0, 3});
    ASSERT_EQ(m.module->status_seen.size(), 1u);
    EXPECT_EQ(m.module->status_seen[0].pin, 3);
    EXPECT_EQ(m.module->status_seen[0].status, row.inside);
    EXPECT_EQ(m.module->GetPin(3)->m_status, row.after);
  }
}

TEST(StatusEvent, PinsOpenDidNotInitialiseAreIgnoredAndReported) {
  FakeHost host;
  host.answers[HOSTOP_GET_PIN_COUNT] = 4;  // two descriptions, not repeatable: pins 2, 3 stay bare
  // Not built by Opened, because the first delivery has to happen while m_pins is still null.
  auto* module = new TestModule(&FakeHost::Callback, 0);
  module->descriptions = {Describe(DT_INT), Describe(DT_INT)};
  auto deliver = [&](intptr_t pin) {
    SEModuleEvent e{0, EVT_PIN_STATUS, 1, 0, pin};
    testing::internal::CaptureStderr();
    module->Instance()->event_handler(module, &e);
    return testing::internal::GetCapturedStderr();
  };
  const std::string before_open = deliver(0);
  EXPECT_EQ(before_open.rfind("Assertion failed: m_pins != 0, file SEModule_base, line ", 0), 0u)
      << before_open;
  // One line means that handling stops at the first failed check instead of going on to the range
  // check.
  EXPECT_EQ(std::count(before_open.begin(), before_open.end(), '\n'), 1) << before_open;
  module->Instance()->dispatcher(module->Instance(), MODOP_OPEN, 0, 0, nullptr, 0);
  // Pins 2 and 3 are within the host's count but not initialised, 4 is just past that count, and
  // the others are far outside or negative.
  for (intptr_t pin : {intptr_t(2), intptr_t(3), intptr_t(4), intptr_t(-1), intptr_t(1) << 20}) {
    const std::string out = deliver(pin);
    EXPECT_EQ(out.rfind("Assertion failed: e->ptr_value >= 0 && e->ptr_value < m_initialised_pins, "
                        "file SEModule_base, line ",
                        0),
              0u)
        << "pin " << pin << ": " << out;
  }
  EXPECT_TRUE(module->status_seen.empty());
  // Pin 1 is the last initialised one, so the upper bound does not shut out a valid pin.
  SEModuleEvent e{0, EVT_PIN_STATUS, 1, 0, 1};
  module->Instance()->event_handler(module, &e);
  EXPECT_EQ(module->status_seen.size(), 1u);
  module->Instance()->dispatcher(module->Instance(), MODOP_CLOSE, 0, 0, nullptr, 0);
}

TEST(MidiEvent, WordUnchangedAndOnlyTheLow16BitsAsExtra) {
  OpenForEvents m(1);
  m.Deliver({42, EVT_MIDI, static_cast<int32_t>(0xFF7F3C90u), 0x12348001, 0});
  ASSERT_EQ(m.module->midi.size(), 1u);
  EXPECT_EQ(m.module->midi[0].time_stamp, 42);
  EXPECT_EQ(static_cast<uint32_t>(m.module->midi[0].message), 0xFF7F3C90u);
  EXPECT_EQ(m.module->midi[0].extra, static_cast<int16_t>(0x8001));
}

TEST(OtherEvents, UnknownTypesCallNoHookAndRoutineEventsCallTheRoutine) {
  OpenForEvents m(2);
  for (int32_t type : {1, 3, 6, 20, 22, -1}) m.Deliver({0, type, 1, 0, 0});
  EXPECT_TRUE(m.module->status_seen.empty());
  EXPECT_TRUE(m.module->midi.empty());

  static SEModule_base* called_on = nullptr;
  SEEventRoutine routine = [](SEModule_base* module) { called_on = module; };
  m.Deliver({5, EVT_CALL_ROUTINE, 0, 0, reinterpret_cast<intptr_t>(routine)});
  EXPECT_EQ(called_on, m.module);
  m.Deliver({5, EVT_CALL_ROUTINE, 0, 0, 0});  // no routine named: nothing to call
}

TEST(EventEntry, AHookThatThrowsUnwindsNoFurtherThanTheEntry) {
  OpenForEvents m(2);
  m.module->hooks_throw = true;
  struct Row {
    const char* hook;
    SEModuleEvent event;
  };
  // clang-format off
  const Row rows[] = {
      {"status", {3, EVT_PIN_STATUS, PIN_STATUS_STREAMING, 0, 1}},
      {"MIDI", {4, EVT_MIDI, 0x00403C90, 0, 0}},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_NO_THROW(m.Deliver(row.event)) << row.hook;
  EXPECT_EQ(m.module->status_seen.size(), 1u) << "the status hook ran";
  EXPECT_EQ(m.module->midi.size(), 1u) << "the MIDI hook ran";
}

TEST(SampleClock, AsksTheHostAtEveryCall) {
  OpenForEvents m(1);
  m.host.calls.clear();
  m.host.answers[HOSTOP_GET_SAMPLE_CLOCK] = 1234;
  EXPECT_EQ(m.module->SampleClock(), 1234);
  EXPECT_EQ(m.module->SampleClock(), 1234);
  EXPECT_EQ(m.host.CallsOf(HOSTOP_GET_SAMPLE_CLOCK).size(), 2u);
}

}  // namespace
