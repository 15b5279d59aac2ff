// The audio side against a recording host: what it asks of the host, and
// how it copes with a host that gives no block or no callback at all.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "fake_host.h"
#include "tamsel_module.h"

namespace tamsel {

namespace {

// Calls through the instance record as a host would, so the dispatcher's own lookup of the module
// is exercised too. The result is the dispatcher's, which the tests read as 1 for done and 0 for
// refused.
int32_t Dispatch(TamselModule* module, int32_t opcode, int32_t index = 0, void* ptr = nullptr) {
  SEModuleInstance* record = module->Instance();
  return record->dispatcher(record, opcode, index, 0, ptr, 0.0f);
}

// Hands one event to the handler, which takes the record's `object` and not the record itself. For
// a pin status event `ptr_value` carries the pin number; for MIDI `int_value` is the message word.
void Deliver(TamselModule* module, int32_t type, int32_t int_value, intptr_t ptr_value = 0) {
  SEModuleEvent event{0, type, int_value, 0, ptr_value};
  module->Instance()->event_handler(module->Instance()->object, &event);
}

// A host that answers the pin count and hands out `block` as the table.
struct BlockHost : FakeHost {
  explicit BlockHost(int32_t* block, int32_t handle = 0x1a2b) {
    answers[HOSTOP_GET_PIN_COUNT] = PIN_COUNT;
    answers[HOSTOP_GET_INSTANCE_HANDLE] = handle;
    // The module passes the address of its own block pointer in `index`, and the answer is written
    // through it. With a null `block` nothing is written there, which stands for a host that has
    // none to give.
    on_call = [block](const HostCall& call) {
      if (call.opcode != HOSTOP_GET_SHARED_BLOCK || block == nullptr) return;
      *reinterpret_cast<int32_t**>(static_cast<intptr_t>(call.index)) = block;
    };
  }
};

// The 0x11 fill and `host_text` mark the fields before the call. A field that the module must
// leave alone has to come back with its mark, and the two texts are compared by address, not by
// content.
TEST(TamselPins, DescriptionsFillOnlyTheirOwnFieldsWithNoHostBehind) {
  struct Row {
    const char* name;
    int32_t direction, datatype, flags;
    bool bound;
  };
  // clang-format off
  const Row rows[] = {
      {"shape", DR_IN, DT_TEXT, 0x18500, true},     {"MIDI In", DR_IN, DT_MIDI, 0, false},
      {"MIDI Out", DR_OUT, DT_MIDI, 0, false},      {"Bkgnd RGB", DR_IN, DT_INT, 0x8400, true},
      {"Text RGB", DR_IN, DT_INT, 0x8400, true},    {"Line RGB", DR_IN, DT_INT, 0x8400, true},
  };
  // clang-format on
  TamselModule* module = new TamselModule(nullptr, 0);
  static const char host_text[] = "host's own";
  for (int32_t i = 0; i < 6; ++i) {
    SEPinProperties p;
    std::memset(&p, 0x11, sizeof p);
    p.default_value = host_text;
    p.datatype_extra = host_text;
    EXPECT_EQ(Dispatch(module, MODOP_GET_PIN_PROPERTIES, i, &p), 1) << "pin " << i;
    EXPECT_STREQ(p.name, rows[i].name) << "pin " << i;
    EXPECT_EQ(p.direction, rows[i].direction) << "pin " << i;
    EXPECT_EQ(p.datatype, rows[i].datatype) << "pin " << i;
    EXPECT_EQ(p.flags, rows[i].flags) << "pin " << i;
    EXPECT_EQ(p.variable_ptr != nullptr, rows[i].bound) << "pin " << i;
    EXPECT_EQ(p.default_value, host_text) << "pin " << i << ": no default of its own";
    EXPECT_EQ(p.datatype_extra, host_text) << "pin " << i;
    EXPECT_EQ(p.reserved, 0x11111111) << "pin " << i;
  }
  // Pins are numbered 0 to 5, so the first number past the end, the next one and a negative one
  // are all refused.
  for (int32_t i : {6, 7, -1}) {
    SEPinProperties p{};
    EXPECT_EQ(Dispatch(module, MODOP_GET_PIN_PROPERTIES, i, &p), 0) << "pin " << i;
  }
  // Without a callback the module also opens (no pins: the count reads 0),
  // takes a note and a table build, and closes. None of that shows without a
  // host; that it touches no missing callback or table is for the sanitizer
  // build to see.
  Dispatch(module, MODOP_OPEN);
  Deliver(module, EVT_MIDI, 0x00403C90);
  module->BuildVelocityTable();
  EXPECT_EQ(Dispatch(module, MODOP_CLOSE), 1);
}

// The three handles fix the name's format: hexadecimal in lower case, no prefix or padding, and -1
// shown as unsigned ffffffff.
TEST(TamselOpen, AsksForTheNamedBlockThenInstallsTheSleepingRoutine) {
  for (const auto& [handle, name] : {std::pair<int32_t, const char*>{0x1a2b, "Tamsel curve 1a2b"},
                                     {0, "Tamsel curve 0"},
                                     {-1, "Tamsel curve ffffffff"}}) {
    std::array<int32_t, 130> block{};
    BlockHost host(block.data(), handle);
    std::string block_name;
    // Keeps the handler that gives out the block, since the next statement replaces it; the new
    // one notes the name and then calls this one.
    auto provide_block = host.on_call;
    host.on_call = [&](const HostCall& call) {
      // Copied while the call is running, as the text belongs to the module and may not outlast
      // the call.
      if (call.opcode == HOSTOP_GET_SHARED_BLOCK) block_name = static_cast<const char*>(call.ptr);
      provide_block(call);
    };
    TamselModule* module = new TamselModule(&FakeHost::Callback, 0);
    Dispatch(module, MODOP_OPEN);

    // Calls 0 to 3 are read by index below, so a shorter log has to stop the test here. Their
    // order is part of the check.
    ASSERT_GE(host.calls.size(), 4u) << name;
    EXPECT_EQ(host.calls[0].opcode, HOSTOP_GET_INSTANCE_HANDLE) << name;
    const HostCall& ask = host.calls[1];
    EXPECT_EQ(ask.opcode, HOSTOP_GET_SHARED_BLOCK) << name;
    // 130 entries are requested although the table fills only 128, so the arrays in these tests
    // are 130 long.
    EXPECT_EQ(ask.value, 130) << name;
    EXPECT_EQ(ask.opt, -1.0f) << name;
    EXPECT_EQ(block_name, name);
    EXPECT_EQ(host.calls[2].opcode, HOSTOP_PROCESS_ROUTINE_CHANGED) << name;
    EXPECT_EQ(host.calls[3].opcode, HOSTOP_GET_PIN_COUNT) << name;
    EXPECT_TRUE(host.CallsOf(HOSTOP_SEND_MIDI).empty()) << name << ": Open builds no table";

    // Empties the log so that the one call expected next can only come from the process routine.
    host.calls.clear();
    module->Instance()->process(module->Instance()->object, 0, 64);
    ASSERT_EQ(host.calls.size(), 1u) << name;
    EXPECT_EQ(host.calls[0].opcode, HOSTOP_SLEEP) << name;
    Dispatch(module, MODOP_CLOSE);
  }
}

TEST(TamselOpen, StatusOfTheShapePinRebuildsTheBlockOthersDoNot) {
  std::array<int32_t, 130> block;
  // -7 cannot come from the module here: a cleared entry is 0 and the inverted curve stays within
  // 0..127. An entry that still reads -7 was not written.
  block.fill(-7);
  BlockHost host(block.data());
  TamselModule* module = new TamselModule(&FakeHost::Callback, 0);
  Dispatch(module, MODOP_OPEN);
  EXPECT_EQ(block[5], -7) << "Open leaves the block as the host gave it";

  // The host writes the members through the descriptions' addresses.
  SEPinProperties shape{};
  // `variable_ptr` is the address of the module's text member. Storing a pointer there changes the
  // text but rebuilds nothing until the status event arrives.
  Dispatch(module, MODOP_GET_PIN_PROPERTIES, PIN_SHAPE, &shape);
  *static_cast<const char**>(shape.variable_ptr) = "(0,127)(127,0)";
  for (int32_t pin = 1; pin < PIN_COUNT; ++pin) {
    Deliver(module, EVT_PIN_STATUS, PIN_STATUS_CHANGED, pin);
  }
  EXPECT_EQ(block[5], -7) << "only the shape pin rebuilds";
  Deliver(module, EVT_PIN_STATUS, PIN_STATUS_CHANGED, PIN_SHAPE);
  // The curve gives 127 - v, so entry 0 is 127 and entry 5 is 122.
  EXPECT_EQ(block[0], 127);
  EXPECT_EQ(block[5], 122);
  EXPECT_EQ(block[128], -7) << "entries past 127 are not the table's";
  Dispatch(module, MODOP_CLOSE);
}

// The status event asks for a table that has nowhere to go, and the note then has no table to be
// looked up in. The top byte 0x7F must survive as well, whereas a remapped note-on would have it
// cleared.
TEST(TamselWithoutBlock, NoteOnsPassUnchangedAndNothingIsWritten) {
  BlockHost host(nullptr);  // answers, but never provides a block
  TamselModule* module = new TamselModule(&FakeHost::Callback, 0);
  Dispatch(module, MODOP_OPEN);
  Deliver(module, EVT_PIN_STATUS, PIN_STATUS_CHANGED, PIN_SHAPE);
  Deliver(module, EVT_MIDI, 0x7F403C91);
  const auto sent = host.CallsOf(HOSTOP_SEND_MIDI);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(sent[0].value), 0x7F403C91u);
  Dispatch(module, MODOP_CLOSE);
}

}  // namespace

}  // namespace tamsel
