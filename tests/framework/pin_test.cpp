/*
 * Checks how a pin gets its storage, how it reads a sample at the current clock and how it reports
 * a status change to the host. Most tests build an Opened, which sets the host's pin count, hands
 * over the descriptions and sends MODOP_OPEN, so GetPin works from the first line after it. The
 * clocks that a sample read depends on are canned answers in the same FakeHost. PinInit instead
 * calls Init on a bare pin and looks at the storage directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "test_module.h"

namespace {

// An opened module with the given descriptions and as many host pins.
struct Opened {
  explicit Opened(std::vector<SEPinProperties> descriptions) {
    // The count has to be read before the descriptions are moved from, and set before Open asks
    // for it.
    host.answers[HOSTOP_GET_PIN_COUNT] = static_cast<int32_t>(descriptions.size());
    module = new TestModule(&FakeHost::Callback, 0);
    module->descriptions = std::move(descriptions);
    module->Instance()->dispatcher(module->Instance(), MODOP_OPEN, 0, 0, nullptr, 0);
  }
  // Closing destroys the module, and it happens in the destructor body while the host member is
  // still alive to take calls.
  ~Opened() { module->Instance()->dispatcher(module->Instance(), MODOP_CLOSE, 0, 0, nullptr, 0); }
  FakeHost host;
  TestModule* module;
};

TEST(PinInit, BoundAndUnboundStorage) {
  FakeHost host;
  TestModule module(&FakeHost::Callback, 0);
  int32_t member = 77;
  struct Row {
    int32_t datatype;
    void* variable;
    bool inline_storage;
    bool asks_buffer;
  };
  // clang-format off
  const Row rows[] = {
      {DT_INT, &member, false, false}, {DT_FSAMPLE, &member, false, false},
      {DT_ENUM, nullptr, true, false}, {DT_BYTE, nullptr, true, false},
      {DT_WORD32, nullptr, true, false}, {DT_INT, nullptr, true, false},
      {DT_FSAMPLE, nullptr, true, true},
      {DT_TEXT, nullptr, false, false}, {DT_MIDI, nullptr, false, false},
  };
  // clang-format on
  host.answers[HOSTOP_GET_PIN_BUFFER] = 0x1234560;
  for (const Row& row : rows) {
    host.calls.clear();
    SEPin pin;
    // Starting from -1 tells the two outcomes apart: pins with storage must have it overwritten,
    // and text and MIDI pins must leave it alone.
    pin.m_inline_value = -1;
    pin.Init(&module, 5, row.datatype, row.variable);
    EXPECT_EQ(pin.m_status, PIN_STATUS_STATIC);
    if (row.variable != nullptr) {
      EXPECT_EQ(pin.m_variable_ptr, row.variable) << row.datatype;
      EXPECT_EQ(pin.m_inline_value, 0) << row.datatype;
    } else if (row.inline_storage) {
      EXPECT_EQ(pin.m_variable_ptr, &pin.m_inline_value) << row.datatype;
      // An unbound DT_FSAMPLE pin keeps the host's buffer address in its inline value, so it asks
      // the host during Init; the other inline types start at 0.
      EXPECT_EQ(pin.m_inline_value, row.asks_buffer ? 0x1234560 : 0) << row.datatype;
    } else {
      EXPECT_EQ(pin.m_variable_ptr, nullptr) << row.datatype;
      EXPECT_EQ(pin.m_inline_value, -1) << row.datatype << ": no storage, not written";
    }
    ASSERT_EQ(host.calls.size(), row.asks_buffer ? 1u : 0u) << row.datatype;
    if (row.asks_buffer) {
      EXPECT_EQ(host.calls[0].opcode, HOSTOP_GET_PIN_BUFFER);
      EXPECT_EQ(host.calls[0].index, 5);
    }
  }
}

TEST(PinSample, ValueAtTheClockOffsetAcrossTheClockWrap) {
  float buffer[16];
  for (int i = 0; i < 16; ++i) buffer[i] = 100.0f + i;
  // A sample pin's variable holds a pointer to the samples, not the samples themselves, so the
  // description needs the address of a pointer.
  float* buffer_member = buffer;
  Opened m({Describe(DT_FSAMPLE, 0, &buffer_member)});
  struct Row {
    uint32_t start, clock;
    float expected;
  };
  // The offset is clock minus block start in unsigned 32-bit arithmetic. In the second row 4 -
  // 0xFFFFFFFA wraps round to 10, which reads buffer[10] = 110.0f, the same as 1010 - 1000 in the
  // first.
  const Row rows[] = {{1000, 1010, 110.0f}, {0xFFFFFFFAu, 4, 110.0f}, {7, 7, 100.0f}};
  for (const Row& row : rows) {
    m.host.answers[HOSTOP_GET_BLOCK_START_CLOCK] = static_cast<int32_t>(row.start);
    m.host.answers[HOSTOP_GET_SAMPLE_CLOCK] = static_cast<int32_t>(row.clock);
    EXPECT_EQ(m.module->GetPin(0)->SampleValue(), row.expected) << row.start << " " << row.clock;
  }
  EXPECT_EQ(m.host.CallsOf(HOSTOP_GET_BLOCK_START_CLOCK).back().index, 0);
}

TEST(PinSample, BitsComeThroughUnchangedEvenForSignallingNanPatterns) {
  // The first three are NaNs with the quiet bit clear, which a load through a floating-point
  // register may set; the last is the smallest denormal. Comparing bits is needed because a NaN
  // does not equal itself.
  const uint32_t patterns[] = {0x7F9A0000u, 0x7F812345u, 0xFF800001u, 0x00000001u};
  float buffer[4];
  std::memcpy(buffer, patterns, sizeof buffer);
  float* buffer_member = buffer;
  Opened m({Describe(DT_FSAMPLE, 0, &buffer_member)});
  for (int i = 0; i < 4; ++i) {
    m.host.answers[HOSTOP_GET_SAMPLE_CLOCK] = i;
    EXPECT_EQ(m.module->GetPin(0)->SampleBits(), patterns[i]) << i;
  }
}

TEST(PinStatus, TransmitCarriesPinStatusAndClock) {
  Opened m({Describe(DT_INT), Describe(DT_INT), Describe(DT_INT), Describe(DT_INT),
            Describe(DT_INT), Describe(DT_FSAMPLE, 0, nullptr, DR_OUT)});
  // Opening has already produced calls, such as the request for the pin count, so the log is
  // emptied to leave the status notice alone in it.
  m.host.calls.clear();
  m.module->GetPin(5)->TransmitStatusChange(1000, PIN_STATUS_STREAMING);
  ASSERT_EQ(m.host.calls.size(), 1u);
  const HostCall& c = m.host.calls[0];
  EXPECT_EQ(c.opcode, HOSTOP_PIN_STATUS);
  EXPECT_EQ(c.index, 5);
  EXPECT_EQ(c.value, PIN_STATUS_STREAMING);
  // The clock is carried in the pointer argument as a plain integer, not as an address.
  EXPECT_EQ(reinterpret_cast<intptr_t>(c.ptr), 1000);
}

}  // namespace
