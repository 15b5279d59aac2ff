/*
 * Runs a TestModule the way a host would: opcodes go through the function pointer in the module's
 * instance record, and the checks look at the answer, the record, what the module logged and the
 * calls the FakeHost noted. The FakeHost holds canned answers by opcode, so a test sets the pin
 * count or the clock before it sends the opcode that asks for it. Each module is made with new and
 * ended by MODOP_CLOSE, which destroys the object, so nothing may touch a module or its record
 * after that. Failed framework checks print to stderr and return, which lets the Diagnostics tests
 * capture their text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "test_module.h"

namespace {

// Goes through the record's own dispatcher pointer instead of a method of the module, so the entry
// a host uses is the one under test. The defaults let a test name just the arguments that its
// opcode reads.
int32_t Dispatch(SEModuleInstance* record, int32_t opcode, int32_t index = 0, int32_t value = 0,
                 void* ptr = nullptr, float opt = 0.0f) {
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

TEST(ModuleRecord, FreshInstanceHoldsItsInitialValues) {
  FakeHost host;
  // There is no matching delete: MODOP_CLOSE at the end destroys the object. A module on the stack
  // would be destroyed twice by that opcode.
  auto* module = new TestModule(&FakeHost::Callback, 0x5EED);
  SEModuleInstance* r = module->Instance();
  EXPECT_EQ(r->magic, 0x7E570001u);  // the test build's own magic
  EXPECT_EQ(r->version, 1);
  EXPECT_EQ(r->host_handle, 0x5EED);
  // The cast goes to SEModule_base first because the record keeps an untyped pointer: turning a
  // TestModule pointer straight into void* would compare the address of the derived object, which
  // need not be that of its base.
  EXPECT_EQ(r->object, static_cast<void*>(static_cast<SEModule_base*>(module)));
  EXPECT_EQ(r->reserved0, 0);
  for (int32_t word : r->reserved1) EXPECT_EQ(word, 0);
  uint32_t rate_bits;
  std::memcpy(&rate_bits, &r->sample_rate, 4);
  // This is the bit pattern of 44100.0f: the exponent field 142 stands for 2^15, and the leading
  // one with the fraction bits gives 0xAC44, which is 44100.
  EXPECT_EQ(rate_bits, 0x472C4400u);
  EXPECT_EQ(r->block_size, 1024);
  r->process(r->object, 0, 64);  // the empty routine: callable, does nothing
  EXPECT_TRUE(host.calls.empty()) << "the constructor and the empty routine never call the host";
  EXPECT_EQ(Dispatch(r, MODOP_CLOSE), 1);
}

TEST(ModuleDispatcher, OpcodesReachTheirHooksAndAnswer) {
  struct Row {
    int32_t opcode, index, value;
    int32_t result;
    const char* hooks;
    bool hook_throws = false;
  };
  // clang-format off
  const Row rows[] = {
      {MODOP_HOST_NOTICE, 0, 0, 0, "Notice;"},
      {MODOP_HOST_NOTICE, 3, 0, 0, "Notice;NoticeValue(3);"},
      // Nothing unwinds into the host: the dispatch ends there and answers 0.
      {MODOP_HOST_NOTICE, 3, 0, 0, "Notice;", true},
      {MODOP_HOST_MESSAGE, 5, 9, 0, "Message(9,5);"},
      {4, 0, 0, 0, ""}, {5, 0, 0, 0, ""}, {9, 0, 0, 0, ""}, {11, 0, 0, 0, ""},
      {14, 0, 0, 0, ""}, {-1, 0, 0, 0, ""}, {1000, 0, 0, 0, ""},
  };
  // clang-format on
  FakeHost host;
  // A fresh module for each row keeps the hook log and the record free of traces from the row
  // before.
  for (const Row& row : rows) {
    auto* module = new TestModule(&FakeHost::Callback, 0);
    module->hooks_throw = row.hook_throws;
    // No row expects -1, so if the dispatcher let an exception out, the result would stay at -1
    // and the comparison below would fail too.
    int32_t result = -1;
    EXPECT_NO_THROW(result = Dispatch(module->Instance(), row.opcode, row.index, row.value))
        << "opcode " << row.opcode;
    EXPECT_EQ(result, row.result) << "opcode " << row.opcode;
    // The log shows both the order and the arguments. A notice with index 3 runs OnHostNotice and
    // then OnHostNoticeValue(3), while index 0 stops after the first. In the throwing row
    // OnHostNotice logs "Notice;" before it throws, so the value hook is not reached. A message
    // passes its value ahead of its index, hence "Message(9,5)" for index 5 and value 9.
    EXPECT_EQ(module->hooks, row.hooks) << "opcode " << row.opcode;
    EXPECT_EQ(module->Instance()->block_size, 1024) << "opcode " << row.opcode << " changed state";
    Dispatch(module->Instance(), MODOP_CLOSE);
  }
}

TEST(ModuleDispatcher, RateAndBlockSizeReachTheRecordAndTheAccessors) {
  FakeHost host;
  auto* module = new TestModule(&FakeHost::Callback, 0);
  // The rate travels in the float argument and the block size in value. 96000 and 37 differ from
  // the initial 44100 and 1024, and 96000 is exact in a float, so plain equality is enough.
  Dispatch(module->Instance(), MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, 96000.0f);
  Dispatch(module->Instance(), MODOP_SET_BLOCK_SIZE, 0, 37);
  EXPECT_EQ(module->SampleRate(), 96000.0f);
  EXPECT_EQ(module->Instance()->sample_rate, 96000.0f);
  EXPECT_EQ(module->BlockSize(), 37);
  EXPECT_EQ(module->Instance()->block_size, 37);
  Dispatch(module->Instance(), MODOP_CLOSE);
}

TEST(ModuleDispatcher, CloseRunsTheCloseHookThenDestroysTheObject) {
  FakeHost host;
  // The flag lives in the test because the module and its hook log are gone once the opcode
  // returns; the destructor sets it through the pointer given to the constructor.
  bool destroyed = false;
  auto* module = new TestModule(&FakeHost::Callback, 0, &destroyed);
  EXPECT_EQ(Dispatch(module->Instance(), MODOP_CLOSE), 1);
  EXPECT_TRUE(destroyed);
}

TEST(ModuleDispatcher, PinPropertiesFillTheHostsRecordWithoutClearingIt) {
  FakeHost host;
  auto* module = new TestModule(&FakeHost::Callback, 0);
  module->descriptions = {Describe(DT_INT, 0)};
  SEPinProperties record;
  // The 0xAB fill makes a field that the dispatcher leaves alone recognisable, which a zeroed
  // record would not.
  std::memset(&record, 0xAB, sizeof record);
  EXPECT_EQ(Dispatch(module->Instance(), MODOP_GET_PIN_PROPERTIES, 0, 0, &record), 1);
  EXPECT_EQ(record.datatype, DT_INT);
  std::memset(&record, 0xAB, sizeof record);
  // Index 1 is past the one description, so DescribePin returns false without writing and the
  // answer is 0. The record was filled again beforehand, otherwise the DT_INT of the first call
  // would still be in it.
  EXPECT_EQ(Dispatch(module->Instance(), MODOP_GET_PIN_PROPERTIES, 1, 0, &record), 0);
  EXPECT_EQ(record.datatype, static_cast<int32_t>(0xABABABAB))
      << "the host's record is not cleared";
  Dispatch(module->Instance(), MODOP_CLOSE);
}

TEST(ModuleDispatcher, RoutineInfoIsOneRecordNamingTheCallersRoutine) {
  FakeHost host;
  auto* a = new TestModule(&FakeHost::Callback, 0);
  auto* b = new TestModule(&FakeHost::Callback, 0);
  // The dispatcher answers with an int32_t, so the record's address has to survive the narrowing;
  // widening to intptr_t first makes the integer as wide as a pointer before the cast.
  auto* info_a = reinterpret_cast<SEProcessRoutineInfo*>(
      static_cast<intptr_t>(Dispatch(a->Instance(), MODOP_GET_PROCESS_ROUTINE_INFO)));
  auto* info_b = reinterpret_cast<SEProcessRoutineInfo*>(
      static_cast<intptr_t>(Dispatch(b->Instance(), MODOP_GET_PROCESS_ROUTINE_INFO)));
  // Both modules hand out the same record, and each query fills it for the module that asked.
  // Since b asked last, the address must be b's routine, even when read through info_a. A caller
  // has to use the contents before the next query.
  EXPECT_EQ(info_a, info_b);
  EXPECT_EQ(info_b->kind, 1);
  EXPECT_EQ(info_b->size, 20);  // the test build's five-word handle
  EXPECT_EQ(info_b->address, &b->CurrentRoutine());
  EXPECT_EQ(info_b->reserved, 0);
  Dispatch(a->Instance(), MODOP_CLOSE);
  Dispatch(b->Instance(), MODOP_CLOSE);
}

TEST(ProcessRoutineSwitch, RecordChangesBeforeTheHostIsToldAndOnlyOnChange) {
  FakeHost host;
  auto* module = new TestModule(&FakeHost::Callback, 0);
  SEModuleInstance* r = module->Instance();
  SEProcessEntry process_seen_by_host = nullptr;
  // Takes a copy of the record's process entry at the moment of the notice. If SetProcessRoutine
  // told the host first and changed the record afterwards, this copy would be the old entry and
  // the comparison with r->process would fail.
  host.on_call = [&](const HostCall& c) {
    if (c.opcode == HOSTOP_PROCESS_ROUTINE_CHANGED)
      process_seen_by_host = static_cast<SEModuleInstance*>(c.instance)->process;
  };
  module->SetProcessRoutine(Routine<&TestModule::RoutineA>());
  EXPECT_EQ(host.CallsOf(HOSTOP_PROCESS_ROUTINE_CHANGED).size(), 1u);
  EXPECT_EQ(process_seen_by_host, r->process);
  r->process(r->object, 0, 10);
  EXPECT_EQ(module->routine_a_samples, 10) << "the host calls the routine through the record";

  module->SetProcessRoutine(Routine<&TestModule::RoutineA>());
  EXPECT_EQ(host.CallsOf(HOSTOP_PROCESS_ROUTINE_CHANGED).size(), 1u) << "same routine: no notice";

  module->SetProcessRoutine(Routine<&TestModule::RoutineB>());
  // RoutineB ignores its first argument and adds its second, so start 3 with count 7 must give 7.
  // A swapped pair would give 3.
  r->process(r->object, 3, 7);
  EXPECT_EQ(module->routine_b_samples, 7);
  EXPECT_EQ(host.CallsOf(HOSTOP_PROCESS_ROUTINE_CHANGED).size(), 2u);
  Dispatch(r, MODOP_CLOSE);
}

TEST(ModuleWithoutCallback, EveryRequestYieldsZeroAndOpenMakesNoPins) {
  auto* module = new TestModule(nullptr, 0);
  // With one description on offer, the null Pins() after Open comes from the missing callback and
  // not from a module that has no pins to describe.
  module->descriptions = {Describe(DT_INT)};
  EXPECT_EQ(module->CallHost(HOSTOP_GET_HOST_VERSION), 0);
  EXPECT_EQ(module->SampleClock(), 0);
  // Changing the routine normally sends a notice to the host; here it has to get by without a
  // callback to send it through.
  module->SetProcessRoutine(Routine<&TestModule::RoutineA>());
  Dispatch(module->Instance(), MODOP_OPEN);
  EXPECT_EQ(module->Pins(), nullptr);
  Dispatch(module->Instance(), MODOP_CLOSE);
}

// Open's pin walk: which descriptions become which audio-side pins.
TEST(ModuleOpen, PinWalkNumbersAudioSidePinsAndRepeatsOnlyRepeatableLast) {
  int32_t member = 0;
  // A description with IO_UI_COMMUNICATION alone is skipped on the audio side and takes no pin
  // number, while adding IO_UI_DSP_SHARED, as in the next one, earns it a pin.
  const SEPinProperties gui_only = Describe(DT_TEXT, IO_UI_COMMUNICATION);
  const SEPinProperties shared = Describe(DT_INT, IO_UI_COMMUNICATION | IO_UI_DSP_SHARED, &member);
  const SEPinProperties audio_int = Describe(DT_INT);
  const SEPinProperties audio_enum = Describe(DT_ENUM);
  const SEPinProperties repeat_byte = Describe(DT_BYTE, IO_REPEATABLE);
  struct Row {
    const char* name;
    std::vector<SEPinProperties> descriptions;
    int32_t host_count;
    std::vector<int32_t> datatypes;  // of the initialised pins, in pin order
    std::vector<int32_t> described;  // DescribePin calls, in order
  };
  // clang-format off
  const Row rows[] = {
      {"no pins from the host", {audio_int}, 0, {}, {0, -1}},
      {"no descriptions", {}, 3, {}, {0, -1}},
      {"gui-only first", {gui_only, audio_int, audio_enum}, 2, {DT_INT, DT_ENUM}, {0, 1, 2, 3, 2}},
      {"shared gui pin gets a pin", {shared, gui_only, audio_int}, 2, {DT_INT, DT_INT}, {0, 1, 2, 3, 2}},
      {"repeatable last fills the count", {audio_int, repeat_byte}, 4,
       {DT_INT, DT_BYTE, DT_BYTE, DT_BYTE}, {0, 1, 2, 1}},
      {"non-repeatable last stops", {audio_int, audio_enum}, 4, {DT_INT, DT_ENUM}, {0, 1, 2, 1}},
      {"host count cuts the walk", {audio_int, audio_enum, audio_int}, 1, {DT_INT}, {0, 1, 0}},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Each row has its own host, so host.calls holds the calls of this one module when they are
    // checked below.
    FakeHost host;
    host.answers[HOSTOP_GET_PIN_COUNT] = row.host_count;
    auto* module = new TestModule(&FakeHost::Callback, 0);
    module->descriptions = row.descriptions;
    Dispatch(module->Instance(), MODOP_OPEN);
    // The calls follow one pattern: describe index 0, go on to the next index after each
    // description used until one fails or the host's count is reached, then describe the last used
    // index again to see whether it repeats. With gui_only, audio_int and audio_enum and a count
    // of 2, indexes 0 to 2 succeed, 3 fails and 2 is asked again. If nothing was used, that last
    // index is -1, which DescribePin must refuse.
    EXPECT_EQ(module->described, row.described) << row.name;
    // This is an ASSERT because the loop below fetches a pin for each expected type and must not
    // run past the initialised ones.
    ASSERT_EQ(module->InitialisedPinCount(), static_cast<int32_t>(row.datatypes.size()))
        << row.name;
    // The array depends on the host's count alone: in the "no descriptions" row the host reports 3
    // pins, so the array exists although no pin in it is initialised.
    EXPECT_EQ(module->Pins() == nullptr, row.host_count <= 0) << row.name;
    for (size_t i = 0; i < row.datatypes.size(); ++i) {
      SEPin* pin = module->GetPin(static_cast<int32_t>(i));
      EXPECT_EQ(pin->m_pin_index, static_cast<int32_t>(i)) << row.name;
      EXPECT_EQ(pin->m_datatype, row.datatypes[i]) << row.name << " pin " << i;
      EXPECT_EQ(pin->m_module, module) << row.name;
    }
    for (const HostCall& c : host.calls)
      EXPECT_EQ(c.opcode, HOSTOP_GET_PIN_COUNT) << row.name << ": Open asks only for the count";
    Dispatch(module->Instance(), MODOP_CLOSE);
  }
}

TEST(ModuleOpen, ASecondOpenBuildsThePinsAnewForTheHostsNewCount) {
  // The first array is released (the sanitizer build's leak check sees it).
  FakeHost host;
  auto* module = new TestModule(&FakeHost::Callback, 0);
  module->descriptions = {Describe(DT_INT, IO_REPEATABLE)};
  // The counts grow, drop to nothing and come back, so Open has to replace a filled array, leave
  // none behind for 0 and start again from none. The single repeatable description can fill each
  // of these counts.
  for (int32_t count : {2, 5, 0, 3}) {
    host.answers[HOSTOP_GET_PIN_COUNT] = count;
    Dispatch(module->Instance(), MODOP_OPEN);
    EXPECT_EQ(module->InitialisedPinCount(), count);
    EXPECT_EQ(module->Pins() == nullptr, count == 0) << count;
    // With a count of 0 there is no array, and GetPin would report a failed check instead of
    // giving a pin.
    if (count > 0) {
      EXPECT_EQ(module->GetPin(count - 1)->m_pin_index, count - 1);
    }
  }
  Dispatch(module->Instance(), MODOP_CLOSE);
}

TEST(ModuleOpen, RepeatedPinsUseTheirOwnStorage) {
  FakeHost host;
  host.answers[HOSTOP_GET_PIN_COUNT] = 3;
  int32_t member = 0;
  auto* module = new TestModule(&FakeHost::Callback, 0);
  module->descriptions = {Describe(DT_INT, IO_REPEATABLE, &member)};
  Dispatch(module->Instance(), MODOP_OPEN);
  // The first pin is bound to the described variable, while its repeats fall back to their inline
  // value. If they kept the description's pointer, all three pins would write to the same member.
  EXPECT_EQ(module->GetPin(0)->m_variable_ptr, &member);
  EXPECT_EQ(module->GetPin(1)->m_variable_ptr, &module->GetPin(1)->m_inline_value);
  EXPECT_EQ(module->GetPin(2)->m_variable_ptr, &module->GetPin(2)->m_inline_value);
  Dispatch(module->Instance(), MODOP_CLOSE);
}

TEST(Diagnostics, FailedChecksReportExpressionSourceAndLine) {
  FakeHost host;
  auto* module = new TestModule(&FakeHost::Callback, 0);
  struct Row {
    const char* name;
    std::function<void()> act;
    const char* expected;
  };
  // clang-format off
  const Row rows[] = {
      {"opcode 7", [&] { Dispatch(module->Instance(), 7); },
       "Assertion failed: false, file SEModule_base, line "},
      {"opcode 10", [&] { Dispatch(module->Instance(), 10); },
       "Assertion failed: false, file SEModule_base, line "},
      {"GetPin before Open", [&] { module->GetPin(0); },
       "Assertion failed: m_pins != 0, file SEModule_base, line "},
      {"event off its clock",
       [&] {
         // The clock is set to 5 before the event stamped 99 is delivered, so the two cannot agree
         // and the handler's time check has to report.
         host.answers[HOSTOP_GET_SAMPLE_CLOCK] = 5;
         SEModuleEvent e{4, 99, 0, 0, 0};
         module->Instance()->event_handler(module->Instance()->object, &e);
       },
       "Assertion failed: e->time_stamp == SampleClock(), file SEModule_base, line "},
  };
  // clang-format on
  for (const Row& row : rows) {
    testing::internal::CaptureStderr();
    row.act();
    const std::string out = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test. The expected text stops before the line number, which keeps the rows valid when lines
    // move in the framework source.
    EXPECT_EQ(out.rfind(row.expected, 0), 0u) << row.name << ": " << out;
  }
  Dispatch(module->Instance(), MODOP_CLOSE);
}

TEST(Diagnostics, PinFlagRuleAcceptsWhatTheRuleAllowsOnly) {
  struct Row {
    int32_t flags, direction;
    bool reported;
  };
  // clang-format off
  const Row rows[] = {
      {0, DR_IN, false},
      {IO_PATCH_STORE, DR_IN, true},
      {IO_PATCH_STORE | IO_PRIVATE, DR_IN, false},
      {IO_PATCH_STORE, DR_OUT, false},
      {IO_PATCH_STORE | IO_UI_COMMUNICATION, DR_IN, false},
  };
  // clang-format on
  FakeHost host;
  for (const Row& row : rows) {
    auto* module = new TestModule(&FakeHost::Callback, 0);
    // An input pin that stores to the patch must also be private or belong to the GUI; an output
    // pin is exempt. Of the five rows just the plain IO_PATCH_STORE input breaks this, and each of
    // the three rows after it adds one of the excuses.
    module->descriptions = {Describe(DT_INT, row.flags, nullptr, row.direction)};
    SEPinProperties record{};
    testing::internal::CaptureStderr();
    Dispatch(module->Instance(), MODOP_GET_PIN_PROPERTIES, 0, 0, &record);
    const std::string out = testing::internal::GetCapturedStderr();
    // A quiet run makes find return npos, which is not 0, so the comparison yields false for the
    // rows that expect no report. The text is the checked expression as the framework prints it,
    // so even its spacing has to match.
    EXPECT_EQ(
        out.find(
            "Assertion failed: (((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
            "(((SEPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
            "((SEPinProperties*)ptr)->direction == DR_OUT || "
            "( ( (SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0, file SEModule_base") ==
            0,
        row.reported)
        << "flags " << row.flags << " direction " << row.direction << ": " << out;
    Dispatch(module->Instance(), MODOP_CLOSE);
  }
}

}  // namespace
