#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "probe_fixture.h"

using namespace probe;
using host::AudioPin;
using host::Caller;
using host::GuiPin;
using host::Patch;
using host::PatchOptions;

namespace {

// The value is 0xFFFFFED4, and adding 300 gives exactly 0. With blocks of 256 the wrap then falls
// inside the second block, not on a block edge.
constexpr uint32_t NEAR_WRAP = 0xFFFFFFFFu - 299u;  // 300 samples before the clock wraps

// A pin number with the data type the module should see there. A numbering that is off by one
// shows up as a type that doesn't match.
struct StatusExpected {
  int32_t pin;
  int32_t datatype;
};

}  // namespace

TEST_F(ProbeTest, ReadsEveryDescriptionWithItsTexts) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  const auto& descriptions = patch->Descriptions();
  // Must stop the test on a mismatch, because the loop indexes the descriptions by the table's
  // count.
  ASSERT_EQ(descriptions.size(), static_cast<size_t>(DESCRIPTION_COUNT));
  for (int32_t j = 0; j < DESCRIPTION_COUNT; ++j) {
    const PinRow& row = PINS[j];
    const host::PinDescription& d = descriptions[j];
    EXPECT_EQ(d.name, row.name) << "description " << j;
    EXPECT_EQ(d.direction, row.direction) << row.name;
    EXPECT_EQ(d.datatype, row.datatype) << row.name;
    EXPECT_EQ(d.flags, row.flags) << row.name;
    // A null default in the table means no text at all, which is kept apart from an empty text.
    EXPECT_EQ(d.default_text.has_value(), row.default_value != nullptr) << row.name;
    if (row.default_value != nullptr) {
      EXPECT_EQ(*d.default_text, row.default_value) << row.name;
    }
    EXPECT_EQ(d.list_text.has_value(), row.list != nullptr) << row.name;
    EXPECT_EQ(d.variable_ptr != nullptr, row.bound) << row.name;
  }
  EXPECT_EQ(descriptions[D_MODE].list,
            (std::vector<host::ListItem>{
                {"Copy", MODE_COPY}, {"Sleep", MODE_SLEEP}, {"Switch", MODE_SWITCH}}));
  // Looks up an item's value by its label; an unknown label gives no value, not a default such as
  // 0.
  EXPECT_EQ(descriptions[D_MODE].ListValue("Sleep"), MODE_SLEEP);
  EXPECT_EQ(descriptions[D_MODE].ListValue("Nap"), std::nullopt);
  EXPECT_EQ(patch->PinCount(), AUDIO_COUNT);
  // Indexed by description, holding the audio pin number. The first description has no audio pin
  // and maps to -1, so from there on the audio number is one less than the description number.
  EXPECT_EQ(patch->Layout().audio_of_description,
            (std::vector<int32_t>{-1, A_TEXT, A_MODE, A_COUNT, A_SIGNAL, A_CONTROL, A_MIDI_IN,
                                  A_MIDI_OUT, A_OUT, A_EXTRA}));
  // A lookup by name gives a GUI-side id, whose number is the description's and not the audio
  // pin's.
  const auto signal = patch->FindPin("Signal");
  ASSERT_TRUE(signal);
  EXPECT_EQ(signal->side, host::PinId::Side::Gui);
  EXPECT_EQ(signal->number, D_SIGNAL);

  // The version answer reaches the module, which describes nothing below its range.
  PatchOptions old_host;
  old_host.host_version = MIN_HOST_VERSION - 1;
  const auto old_patch = MakePatch(old_host);
  ASSERT_TRUE(old_patch);
  EXPECT_TRUE(old_patch->Descriptions().empty());
  EXPECT_EQ(old_patch->PinCount(), 0);
}

TEST_F(ProbeTest, HostAndFrameworkAgreeOnAudioPinNumbers) {
  // What the framework's SEPin says about each start-up status event: the
  // host's numbering is right when the data types line up.
  const std::vector<StatusExpected> all_inputs = {{A_TEXT, DT_TEXT},
                                                  {A_MODE, DT_ENUM},
                                                  {A_COUNT, DT_INT},
                                                  {A_SIGNAL, DT_FSAMPLE},
                                                  {A_CONTROL, DT_FSAMPLE}};
  // Covers no pins, a cut in the middle of the list, the full set, and two repeated pins beyond
  // it. The last two cases expect the same statuses because the repeated pins are outputs, and
  // only inputs get a start-up status.
  struct Case {
    int32_t pin_count;
    std::vector<StatusExpected> seen;
  };
  // clang-format off
  const Case cases[] = {
      {0, {}},
      {3, {{A_TEXT, DT_TEXT}, {A_MODE, DT_ENUM}, {A_COUNT, DT_INT}}},
      {AUDIO_COUNT, all_inputs},
      {AUDIO_COUNT + 2, all_inputs},
  };
  // clang-format on
  for (const Case& c : cases) {
    PatchOptions options;
    options.pin_count = c.pin_count;
    const auto patch = MakePatch(options);
    ASSERT_TRUE(patch);
    ASSERT_TRUE(patch->RunBlocks(1));
    const std::vector<StatusSeen> seen = StatusesSeen(*patch);
    // Guards the indexing below: a differing count would read past the end of one of the lists.
    ASSERT_EQ(seen.size(), c.seen.size()) << c.pin_count << " pins";
    for (size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].pin, c.seen[k].pin) << c.pin_count << " pins, event " << k;
      EXPECT_EQ(seen[k].datatype, c.seen[k].datatype) << c.pin_count << " pins, event " << k;
    }
  }
}

TEST_F(ProbeTest, FirstBlockStartsWithOneStatusPerInputInPinOrder) {
  PatchOptions options;
  // A start other than 0 shows that start-up events carry the patch's clock and not a fixed zero.
  options.start_clock = 5000;
  const auto patch = MakePatch(options);
  ASSERT_TRUE(patch);
  // Scheduled for the first sample before the first block.
  ASSERT_TRUE(patch->SendMidi(AudioPin(A_MIDI_IN), 0x90, 0, 5000));
  ASSERT_TRUE(patch->SetInt(AudioPin(A_COUNT), 11));
  ASSERT_TRUE(patch->SetStream(AudioPin(A_CONTROL), [](uint32_t clock) { return clock * 0.5f; }));
  ASSERT_TRUE(patch->RunBlocks(1));

  const std::vector<StatusSeen> seen = StatusesSeen(*patch);
  ASSERT_EQ(seen.size(), 5u);
  // Indexed by pin. Only the last input was given a stream, so it alone starts as streaming; the
  // others hold one value and start as changed.
  const int32_t statuses[] = {PIN_STATUS_CHANGED, PIN_STATUS_CHANGED, PIN_STATUS_CHANGED,
                              PIN_STATUS_CHANGED, PIN_STATUS_STREAMING};
  for (int32_t pin = 0; pin < 5; ++pin) {
    EXPECT_EQ(seen[pin].pin, pin);
    EXPECT_EQ(seen[pin].status, statuses[pin]) << "pin " << pin;
    EXPECT_EQ(seen[pin].clock, 5000u) << "pin " << pin;
  }
  EXPECT_EQ(seen[A_TEXT].value, Hash("hello"));
  EXPECT_EQ(seen[A_MODE].value, MODE_COPY);
  EXPECT_EQ(seen[A_COUNT].value, 11);
  // Volts are ten times the sample value, so 2.5 becomes 0.25.
  EXPECT_EQ(seen[A_SIGNAL].sample, 0.25f);  // "2.5" volts
  // The stream is asked for clock 5000, and 5000 * 0.5 is 2500. A stream fed with offsets from the
  // start would give 0 here.
  EXPECT_EQ(seen[A_CONTROL].sample, 2500.0f);

  const auto& events = patch->DeliveredEvents();
  ASSERT_EQ(events.size(), 6u);
  // The MIDI message was scheduled before the values and for the same clock, yet it must follow
  // all five statuses, so that the module knows its pins before other events arrive.
  EXPECT_EQ(events[5].event_type, EVT_MIDI);
  for (int32_t pin = 0; pin < 5; ++pin) {
    EXPECT_EQ(events[pin].event_type, EVT_PIN_STATUS);
    // In a status event this field carries the pin number, not an address.
    EXPECT_EQ(events[pin].ptr_value, pin);
  }
}

TEST_F(ProbeTest, RepeatedPinsGetBuffersOfTheirOwn) {
  PatchOptions options;
  // The two pins past the described ones repeat the last description, and both outputs need
  // storage apart from the first one.
  options.pin_count = AUDIO_COUNT + 2;
  const auto patch = MakePatch(options);
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->RunBlocks(1));

  for (int32_t pin : {int32_t{AUDIO_COUNT}, AUDIO_COUNT + 1}) {
    EXPECT_EQ(patch->Layout().audio[pin].description, D_EXTRA);
    EXPECT_TRUE(patch->Layout().audio[pin].repeated);
    // The probe fills each repeated output with its own pin number, so two pins sharing a buffer
    // would both show the number written last.
    EXPECT_EQ(patch->Output(AudioPin(pin)), std::vector<float>(1024, static_cast<float>(pin)));
  }
  // Every unbound float pin asked for its buffer once, and got one of its own.
  const auto requests = patch->Callbacks(Caller::Audio, HOSTOP_GET_PIN_BUFFER);
  ASSERT_EQ(requests.size(), 4u);
  const int32_t pins[] = {A_CONTROL, A_EXTRA, AUDIO_COUNT, AUDIO_COUNT + 1};
  for (size_t k = 0; k < requests.size(); ++k) {
    EXPECT_EQ(requests[k].index, pins[k]);
    EXPECT_NE(requests[k].result, 0);
    // Compares each buffer address with those before it, which covers every pair once.
    for (size_t other = 0; other < k; ++other)
      EXPECT_NE(requests[k].result, requests[other].result);
  }
}

TEST_F(ProbeTest, SplitsBlocksAtEventTimesAcrossTheClockWrap) {
  // The times pick out the edges of splitting. The two events at 10 must not cause an empty
  // stretch between them, 255 leaves a stretch of one sample, and 256 is the first sample of the
  // second block, so it splits nothing. At 300 the second block splits at offset 44.
  const uint32_t event_times[] = {10, 10, 100, 255, 256, 300};
  // clang-format off
  const std::vector<ProcessSeen> stretches = {// offset, count, clock from start, routine
                                              {0, 10, 0, ROUTINE_COPY},    {10, 90, 10, ROUTINE_COPY},
                                              {100, 155, 100, ROUTINE_COPY}, {255, 1, 255, ROUTINE_COPY},
                                              {0, 44, 256, ROUTINE_COPY},  {44, 212, 300, ROUTINE_COPY}};
  for (uint32_t start : {0u, NEAR_WRAP}) {
    PatchOptions options;
    options.block_size = 256;
    options.start_clock = start;
    const auto patch = MakePatch(options);
    ASSERT_TRUE(patch);
    for (size_t k = 0; k < std::size(event_times); ++k) {
      // The rising word tags messages by scheduling order, so a swap of the two events at clock 10
      // can be told apart.
      ASSERT_TRUE(patch->SendMidi(AudioPin(A_MIDI_IN), 0x90 + static_cast<int32_t>(k), 0,
                                  start + event_times[k]));
    }
    ASSERT_TRUE(patch->RunBlocks(2));

    std::vector<ProcessSeen> expected = stretches;
    // Unsigned addition wraps as the clock does: near the wrap, the stretch at 300 is expected at
    // clock 0.
    for (ProcessSeen& s : expected) s.clock += start;
    EXPECT_EQ(ProcessesSeen(*patch), expected) << "start " << start;
    // The module's reports matched above; the host's own log of its calls must agree with them.
    const auto& calls = patch->ProcessCalls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t k = 0; k < calls.size(); ++k) {
      EXPECT_EQ(calls[k].offset, expected[k].offset) << "start " << start << ", call " << k;
      EXPECT_EQ(calls[k].count, expected[k].count) << "start " << start << ", call " << k;
      EXPECT_EQ(calls[k].clock, expected[k].clock) << "start " << start << ", call " << k;
    }
    // Inside each event the clock is the event's time, in scheduling order.
    const auto midi = patch->Callbacks(Caller::Audio, REPORT_MIDI);
    ASSERT_EQ(midi.size(), std::size(event_times));
    for (size_t k = 0; k < midi.size(); ++k) {
      EXPECT_EQ(midi[k].value, 0x90 + static_cast<int32_t>(k)) << "start " << start;
      EXPECT_EQ(AsClock(midi[k].ptr), start + event_times[k]) << "start " << start;
    }
    EXPECT_EQ(patch->Clock(), start + 512);
    // The clock already points past the last block, while the block start stays at the block that
    // ran last: 512 and 256 from the start.
    EXPECT_EQ(patch->BlockStart(), start + 256);
  }
}

TEST_F(ProbeTest, ProcessEntryIsReadAgainAfterEveryRoutineChange) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  // The mode change installs the first routine inside an event; the first
  // routine installs the second from inside its own call.
  ASSERT_TRUE(patch->SetInt(AudioPin(A_MODE), MODE_SWITCH, 100));
  // Forces a split at 300. A routine replaced during its own call still finishes that call, so
  // without this event the first routine would run to the end of the block.
  ASSERT_TRUE(patch->SendMidi(AudioPin(A_MIDI_IN), 0xF8, 0, 300));
  ASSERT_TRUE(patch->RunBlocks(2));

  EXPECT_EQ(ProcessesSeen(*patch), (std::vector<ProcessSeen>{{0, 100, 0, ROUTINE_COPY},
                                                             {100, 200, 100, ROUTINE_FIRST},
                                                             {300, 724, 300, ROUTINE_SECOND},
                                                             {0, 1024, 1024, ROUTINE_SECOND}}));
  const auto& changes = patch->RoutineChanges();
  ASSERT_EQ(changes.size(), 3u);  // at open, in the event, in the first routine
  // Both later changes carry clock 100: one is made in the event at 100, the other in the process
  // call that starts there.
  const uint32_t change_clocks[] = {0, 100, 100};
  const auto& calls = patch->ProcessCalls();
  for (size_t k = 0; k < changes.size(); ++k) {
    EXPECT_EQ(changes[k].clock, change_clocks[k]) << "change " << k;
    // Change k must be the entry used by call k, which shows that the host reads the entry again
    // before calling and keeps no old pointer.
    EXPECT_EQ(changes[k].entry, calls[k].entry) << "change " << k;
  }
  EXPECT_NE(changes[0].entry, changes[1].entry);
  EXPECT_NE(changes[1].entry, changes[2].entry);

  // The output shows which routine wrote which part: 0.25 is the copied Signal default, 1.0 comes
  // from the first routine and 2.0 from the second.
  std::vector<float> expected(2048, 2.0f);
  std::fill(expected.begin(), expected.begin() + 100, 0.25f);
  std::fill(expected.begin() + 100, expected.begin() + 300, 1.0f);
  EXPECT_EQ(patch->Output(AudioPin(A_OUT)), expected);
}

TEST_F(ProbeTest, SleepingModuleGetsNoProcessCallsUntilItsNextEvent) {
  PatchOptions options;
  options.block_size = 256;
  const auto patch = MakePatch(options);
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->SetInt(AudioPin(A_MODE), MODE_SLEEP));
  ASSERT_TRUE(patch->SetStream(AudioPin(A_SIGNAL), [](uint32_t clock) { return static_cast<float>(clock); }));
  // Clock 600 is 88 samples into the third block, so the wake-up call covers the remaining 168.
  // The second block, from 256 to 511, gets no call at all.
  ASSERT_TRUE(patch->SendMidi(AudioPin(A_MIDI_IN), 0xF8, 0, 600));
  ASSERT_TRUE(patch->RunBlocks(3));

  EXPECT_EQ(ProcessesSeen(*patch),
            (std::vector<ProcessSeen>{{0, 256, 0, ROUTINE_SLEEP}, {88, 168, 600, ROUTINE_SLEEP}}));
  // Woken by the event, the module runs once and asks to sleep again, hence a second request at
  // 600.
  EXPECT_EQ(patch->SleepRequests(), (std::vector<uint32_t>{0, 600}));
  // While asleep the output holds the last sample the module wrote.
  std::vector<float> expected(768);
  for (uint32_t k = 0; k < expected.size(); ++k) {
    // Samples 256 to 599 repeat 255, the last value of the first block. From 600 on the output
    // equals the clock again, because the input stream moved on while the module slept.
    expected[k] = static_cast<float>(k < 256 || k >= 600 ? k : 255);
  }
  EXPECT_EQ(patch->Output(AudioPin(A_OUT)), expected);
}

TEST_F(ProbeTest, InputBuffersHoldEachValueFromItsClockOn) {
  // The second start puts the wrap 1300 samples into the run, in the middle of the stream that
  // lasts from 300 to 1500.
  for (uint32_t start : {0u, NEAR_WRAP - 1000u}) {
    PatchOptions options;
    options.block_size = 512;
    options.start_clock = start;
    const auto patch = MakePatch(options);
    ASSERT_TRUE(patch);
    // The unsigned difference stays right across the wrap: for the late start, clock 0 still gives
    // 1300 and so 1.3.
    auto ramp = [start](uint32_t clock) { return static_cast<float>(clock - start) * 0.001f; };
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), 0.5f, start + 100));
    ASSERT_TRUE(patch->SetStream(AudioPin(A_SIGNAL), ramp, start + 300));
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), -1.0f, start + 1500));
    // A stream from a list holds its last element once the list runs out, here 3.0 until the value
    // set at 700.
    ASSERT_TRUE(patch->SetStream(AudioPin(A_CONTROL), std::vector<float>{1.0f, 2.0f, 3.0f}, start + 50));
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_CONTROL), 0.75f, start + 700));
    ASSERT_TRUE(patch->RunBlocks(4));

    std::vector<float> signal(2048), control(2048);
    for (uint32_t k = 0; k < 2048; ++k) {
      signal[k] = k < 100 ? 0.25f : k < 300 ? 0.5f : k < 1500 ? ramp(start + k) : -1.0f;
      // The list begins at sample 50: k - 49 gives 1 and 2 for samples 50 and 51, and the third
      // element covers 52 to 699. Before 50 the pin has its starting value 0.
      control[k] = k < 50 ? 0.0f : k < 52 ? static_cast<float>(k - 49) : k < 700 ? 3.0f : 0.75f;
    }
    // In copy mode the probe sends Signal to the first output and Control to the second, so the
    // outputs show the input buffers sample by sample.
    EXPECT_EQ(patch->Output(AudioPin(A_OUT)), signal) << "start " << start;
    EXPECT_EQ(patch->Output(AudioPin(A_EXTRA)), control) << "start " << start;

    // Each change arrives at its clock with the buffer already holding it,
    // and the probe passes the status on to its output.
    const uint32_t clocks[] = {0, 100, 300, 1500};
    const int32_t statuses[] = {PIN_STATUS_CHANGED, PIN_STATUS_CHANGED, PIN_STATUS_STREAMING,
                                PIN_STATUS_CHANGED};
    const std::vector<StatusSeen> seen = StatusesSeenOn(*patch, A_SIGNAL);
    const auto& reports = patch->StatusReports();
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(reports.size(), 4u);
    for (size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].clock, start + clocks[k]) << "start " << start << ", change " << k;
      EXPECT_EQ(seen[k].status, statuses[k]) << "start " << start << ", change " << k;
      // The value the module reads during the event must be the new one. A buffer filled only
      // after the events would show the sample of the old value.
      EXPECT_EQ(seen[k].sample, signal[clocks[k]]) << "start " << start << ", change " << k;
      EXPECT_EQ(reports[k].pin, A_OUT);
      EXPECT_EQ(reports[k].status, statuses[k]);
      EXPECT_EQ(reports[k].clock, start + clocks[k]);
    }
  }
}

// A patch that neither refills static inputs nor keeps reports gives the
// module the same inputs: changes at a block's first sample, in its middle,
// streams and values held over many blocks.
TEST_F(ProbeTest, StaticInputsLeftInPlaceReadAsRefilledOnes) {
  std::vector<float> outputs[2];
  for (bool lean : {false, true}) {
    PatchOptions options;
    options.block_size = 256;
    options.refill_static_inputs = !lean;
    options.keep_reports = !lean;
    const auto patch = MakePatch(options);
    ASSERT_TRUE(patch);
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), 0.5f, 512));   // a block's first sample
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), 0.25f, 1100));  // inside one
    ASSERT_TRUE(patch->SetStream(AudioPin(A_SIGNAL),
                                 [](uint32_t clock) { return float(clock % 7); }, 1792));
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), -2.0f, 2048));
    ASSERT_TRUE(patch->SetFloat(AudioPin(A_SIGNAL), -2.0f, 2560));  // the same value again
    ASSERT_TRUE(patch->RunBlocks(12));
    outputs[lean] = patch->Output(AudioPin(A_OUT));
    EXPECT_EQ(patch->StatusReports().empty(), lean);
  }
  ASSERT_EQ(outputs[0].size(), 12u * 256u);
  for (uint32_t k = 0; k < outputs[0].size(); ++k) {
    const float expected = k < 512    ? 0.25f
                           : k < 1100 ? 0.5f
                           : k < 1792 ? 0.25f
                           : k < 2048 ? float(k % 7)
                                      : -2.0f;
    ASSERT_EQ(outputs[0][k], expected) << "refilled, at " << k;
  }
  EXPECT_EQ(outputs[1], outputs[0]);
}

TEST_F(ProbeTest, MembersHoldNewValuesWhenTheirStatusArrives) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  ASSERT_TRUE(patch->SetText(AudioPin(A_TEXT), "world", 700));
  ASSERT_TRUE(patch->SetInt(AudioPin(A_COUNT), -5, 800));
  // An empty text is a change like any other and must arrive with its own status.
  ASSERT_TRUE(patch->SetText(AudioPin(A_TEXT), "", 900));
  ASSERT_TRUE(patch->RunBlocks(1));

  struct Expected {
    int32_t pin;
    uint32_t clock;
    int32_t value;
  };
  // clang-format on
  const Expected expected[] = {{A_TEXT, 0, Hash("hello")},
                               {A_TEXT, 700, Hash("world")},
                               {A_TEXT, 900, Hash("")},
                               {A_COUNT, 0, 7},
                               {A_COUNT, 800, -5}};
  // The table holds both pins, each in clock order, so filtering by pin keeps the order that the
  // statuses should have.
  for (int32_t pin : {A_TEXT, A_COUNT}) {
    std::vector<StatusSeen> seen = StatusesSeenOn(*patch, pin);
    size_t k = 0;
    for (const Expected& e : expected) {
      if (e.pin != pin) continue;
      // Stops before reading past the end when fewer statuses arrived than the table expects.
      ASSERT_LT(k, seen.size()) << "pin " << pin;
      EXPECT_EQ(seen[k].clock, e.clock) << "pin " << pin;
      EXPECT_EQ(seen[k].status, PIN_STATUS_CHANGED) << "pin " << pin;
      EXPECT_EQ(seen[k].value, e.value) << "pin " << pin << " at " << e.clock;
      ++k;
    }
    // Catches surplus statuses, which the loop above would pass over.
    EXPECT_EQ(k, seen.size()) << "pin " << pin;
  }
  EXPECT_EQ(patch->Text(AudioPin(A_TEXT)), "");
  // Count was set through its audio pin and is read through its GUI pin: both ids lead to one
  // value.
  EXPECT_EQ(patch->Int(GuiPin(D_COUNT)), -5);
}

TEST_F(ProbeTest, MidiTravelsWithItsClockAndExtra) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  struct Message {
    int32_t word;
    int32_t int_value2;
    uint32_t clock;
    int32_t extra;  // what the module gets: the low 16 bits of int_value2
  };
  // The extra value is cut to 16 bits and read as signed: 0x7FFF1234 becomes 0x1234 and -1 stays
  // -1. Two messages share clock 5 and must keep their order.
  const Message messages[] = {
      {0x00403C90, 0x7FFF1234, 5, 0x1234}, {0x000000F8, 0, 5, 0}, {0x00007FB0, -1, 900, -1}};
  for (const Message& m : messages) {
    ASSERT_TRUE(patch->SendMidi(AudioPin(A_MIDI_IN), m.word, m.int_value2, m.clock));
  }
  ASSERT_TRUE(patch->RunBlocks(1));

  const auto seen = patch->Callbacks(Caller::Audio, REPORT_MIDI);
  const auto& out = patch->MidiOut();
  ASSERT_EQ(seen.size(), std::size(messages));
  ASSERT_EQ(out.size(), std::size(messages));
  for (size_t k = 0; k < std::size(messages); ++k) {
    EXPECT_EQ(seen[k].value, messages[k].word) << "message " << k;
    EXPECT_EQ(seen[k].index, messages[k].extra) << "message " << k;
    EXPECT_EQ(AsClock(seen[k].ptr), messages[k].clock) << "message " << k;
    // The probe passes each message on, so the host's record of the output must match the input in
    // order, word and clock.
    EXPECT_EQ(out[k].pin, A_MIDI_OUT) << "message " << k;
    EXPECT_EQ(out[k].word, messages[k].word) << "message " << k;
    EXPECT_EQ(out[k].clock, messages[k].clock) << "message " << k;
  }
}

TEST_F(ProbeTest, SharedBlocksAreOnePerNameZeroedAndHostOwned) {
  const auto first = MakePatch();
  const auto second = MakePatch();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->InstanceHandle(), second->InstanceHandle());
  // The names differ between instances, so two patches of the same module don't meet in one block.
  EXPECT_NE(BlockName(*first), BlockName(*second));
  for (const Patch* patch : {first.get(), second.get()}) {
    const std::string name = BlockName(*patch);
    const auto reports = patch->Callbacks(Caller::Audio, REPORT_BLOCKS);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].index, 1) << "both requests got the same block";
    EXPECT_EQ(reports[0].value, 0) << "the block came zeroed";
    EXPECT_EQ(reports[0].opt, 1.0f) << "the block could not grow for the oversized request";
    const std::vector<int32_t>* block = patch->SharedBlock(name);
    ASSERT_NE(block, nullptr) << name;
    // The module was handed the address of the host's own storage, so what it writes can be read
    // from the host side without a copy.
    EXPECT_EQ(reports[0].ptr, reinterpret_cast<intptr_t>(block->data()));
    // The block must hold at least the entries the module counts on, even though a later oversized
    // request is turned down.
    EXPECT_GE(block->size(), static_cast<size_t>(BLOCK_ENTRIES));
    // The mark was written by the module and is read here through the host's storage.
    EXPECT_EQ(block->at(0), BLOCK_MARK);
    // The log keeps all three requests, the oversized one included, and not just the one that
    // created the block.
    EXPECT_EQ(patch->SharedBlockRequests(), std::vector<std::string>(3, name));
  }

  PatchOptions without;
  // With blocks refused the module must cope with getting none: it reports -1 and a null address,
  // yet still makes its three requests.
  without.no_shared_block = true;
  const auto refused = MakePatch(without);
  ASSERT_TRUE(refused);
  const auto reports = refused->Callbacks(Caller::Audio, REPORT_BLOCKS);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].value, -1);
  EXPECT_EQ(reports[0].ptr, 0);
  EXPECT_EQ(refused->SharedBlock(BlockName(*refused)), nullptr);
  EXPECT_EQ(refused->SharedBlockRequests().size(), 3u);
}

TEST_F(ProbeTest, ArbitraryEventsArriveAsGivenAtTheirClock) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  // The fields hold distinct numbers, so a swap of two of them on the way to the module would
  // show.
  const SEModuleEvent unknown{20, 6, 1, 2, 3};
  const SEModuleEvent status_only{40, EVT_PIN_STATUS, PIN_STATUS_STREAMING, 0, A_COUNT};
  ASSERT_TRUE(patch->SendEvent(unknown, 20));
  ASSERT_TRUE(patch->SendEvent(status_only, 40));
  ASSERT_TRUE(patch->RunBlocks(1));

  const auto& events = patch->DeliveredEvents();
  ASSERT_EQ(events.size(), 7u);  // five start-up events first
  for (const auto& [got, sent] :
       {std::make_pair(events[5], unknown), std::make_pair(events[6], status_only)}) {
    EXPECT_EQ(got.time_stamp, sent.time_stamp);
    EXPECT_EQ(got.event_type, sent.event_type);
    EXPECT_EQ(got.int_value, sent.int_value);
    EXPECT_EQ(got.int_value2, sent.int_value2);
    EXPECT_EQ(got.ptr_value, sent.ptr_value);
  }
  // Both events split the block, whatever their type: 20 + 20 + 984 makes up the 1024 samples.
  EXPECT_EQ(ProcessesSeen(*patch), (std::vector<ProcessSeen>{{0, 20, 0, ROUTINE_COPY},
                                                             {20, 20, 20, ROUTINE_COPY},
                                                             {40, 984, 40, ROUTINE_COPY}}));
  // A bare status event changes no member.
  const std::vector<StatusSeen> seen = StatusesSeenOn(*patch, A_COUNT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].status, PIN_STATUS_STREAMING);
  // The event carries a status but no value, so the member keeps its default of 7.
  EXPECT_EQ(seen[1].value, 7);
}

TEST_F(ProbeTest, RejectsWhatAPinCannotTakeAndSchedulesNothing) {
  const auto patch = MakePatch();
  ASSERT_TRUE(patch);
  // Moves the clock to 1024, which makes 1000 and 1023 times in the past for the cases below.
  ASSERT_TRUE(patch->RunBlocks(1));
  // A call that must be refused, with a part of the message it should leave behind. The call takes
  // the patch as an argument, so one patch serves all cases.
  struct Case {
    const char* what;
    std::function<bool(Patch&)> call;
    const char* says;
  };
  // clang-format off
  const Case cases[] = {
      {"text into an integer pin", [](Patch& p) { return p.SetText(AudioPin(A_COUNT), "x"); }, "takes no text"},
      {"a value for an output", [](Patch& p) { return p.SetFloat(AudioPin(A_OUT), 1.0f); }, "is an output"},
      {"a float for a GUI-only text", [](Patch& p) { return p.SetFloat(GuiPin(D_CAPTION), 1.0f); }, "takes no float"},
      {"a pin that is not there", [](Patch& p) { return p.SetInt(AudioPin(AUDIO_COUNT), 1); }, "no audio pin 9"},
      {"a clock that has passed", [](Patch& p) { return p.SetFloat(AudioPin(A_SIGNAL), 1.0f, 1000); }, "has passed"},
      {"MIDI for a float pin", [](Patch& p) { return p.SendMidi(AudioPin(A_SIGNAL), 0x90); }, "takes no MIDI"},
      {"an event in the past", [](Patch& p) { return p.SendEvent(SEModuleEvent{1023, EVT_MIDI, 0x90, 0, 0}, 1023); }, "has passed"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call(*patch)) << c.what;
    // Read straight after the refused call, while the patch's error still belongs to this case.
    EXPECT_NE(patch->Error().find(c.says), std::string::npos) << c.what << ": " << patch->Error();
  }
  ASSERT_TRUE(patch->RunBlocks(1));
  // Only the five start-up events were delivered. A refused call that had still queued something
  // would add to them in this second block.
  EXPECT_EQ(patch->DeliveredEvents().size(), 5u);
  EXPECT_EQ(patch->Int(AudioPin(A_COUNT)), 7);
}

TEST_F(ProbeTest, NullCallbackLeavesAModuleWithoutPinsAndCloseEndsIt) {
  PatchOptions options;
  // Without a callback the module can't describe its pins, so the patch ends up with none, but it
  // must still open and run.
  options.null_callback = true;
  const auto patch = MakePatch(options);
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->PinCount(), 0);
  ASSERT_TRUE(patch->RunBlocks(2));
  EXPECT_TRUE(patch->Callbacks().empty());
  EXPECT_TRUE(patch->DeliveredEvents().empty());
  // No events means no splits, so each of the two blocks is one process call.
  EXPECT_EQ(patch->ProcessCalls().size(), 2u);

  EXPECT_TRUE(patch->Close());
  EXPECT_EQ(patch->AudioRecord(), nullptr);
  // After closing, a run must be refused. The unchanged call count below shows that the module was
  // not entered again.
  EXPECT_FALSE(patch->RunBlocks(1));
  EXPECT_EQ(patch->ProcessCalls().size(), 2u);
}
