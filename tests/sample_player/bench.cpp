/*
 * Drives a sample player module without a real host. The constructor sets the host's answers,
 * opens the module and points its float pins at buffers held here. Pin setters write a value first
 * and then deliver a status event, so the module finds the new value when it handles the event.
 * Load fills the sample table, Ready links it and activates the module, and Process then runs it
 * over a range of frames.
 */
#include "bench.h"

#include <algorithm>
#include <cstring>

namespace korvath {

Bench::Bench(int32_t host_version, int32_t pin_count, int32_t block_size, int32_t buffer_size,
             bool null_callback)
    : m_module(new Module(null_callback ? nullptr : &FakeHost::Callback, 0)) {
  m_host.answers[HOSTOP_GET_HOST_VERSION] = host_version;
  m_host.answers[HOSTOP_GET_PIN_COUNT] = pin_count;
  m_host.answers[HOSTOP_GET_SAMPLE_CLOCK] = 0;
  m_host.answers[HOSTOP_GET_BLOCK_START_CLOCK] = 0;
  m_module->SetBlockSize(block_size);
  m_module->Open();
  for (int32_t pin = 0; pin < std::min(pin_count, int32_t(PIN_COUNT)); ++pin) {
    SEPinProperties p{};
    if (!m_module->DescribePin(pin, &p)) break;
    m_members[pin] = p.variable_ptr;
    if (p.datatype == DT_FSAMPLE) {
      // The module keeps this raw pointer, so the buffer must not be resized later; the setters
      // overwrite it in place.
      buffers[pin].assign(size_t(buffer_size > 0 ? buffer_size : block_size), 0.0f);
      *static_cast<float**>(p.variable_ptr) = buffers[pin].data();
    }
  }
}

Bench::~Bench() { m_module->Dispatch(MODOP_CLOSE, 0, 0, nullptr, 0.0f); }

void Bench::Deliver(int32_t pin, int32_t status) {
  SEModuleEvent e{m_host.answers[HOSTOP_GET_SAMPLE_CLOCK], EVT_PIN_STATUS, status, 0, pin};
  m_module->HandleEvent(&e);
}

void Bench::Static(int32_t pin, float value) {
  std::fill(buffers[pin].begin(), buffers[pin].end(), value);
  Deliver(pin, PIN_STATUS_CHANGED);
}

// The samples must fit the pin's buffer; values beyond a shorter input stay as they were.
void Bench::Stream(int32_t pin, const std::vector<float>& samples) {
  std::copy(samples.begin(), samples.end(), buffers[pin].begin());
  Deliver(pin, PIN_STATUS_STREAMING);
}

void Bench::Choice(int32_t pin, int16_t value) {
  if (m_members[pin] != nullptr) std::memcpy(m_members[pin], &value, sizeof value);
  Deliver(pin, PIN_STATUS_CHANGED);
}

// Copies the bits unchanged into a float, as a numeric conversion would alter them.
void Bench::Link(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  std::fill(buffers[PIN_LINK].begin(), buffers[PIN_LINK].end(), value);
  Deliver(PIN_LINK, PIN_STATUS_CHANGED);
}

void Bench::Load(const host::SampleContent& content) {
  const int32_t length = int32_t(content.left.size());
  const bool stereo = !content.right.empty();
  values = content.left;
  values.push_back(content.left_after);
  if (stereo) {
    values.insert(values.end(), content.right.begin(), content.right.end());
    values.push_back(content.right_after);
  }
  SampleRecord& record = table[0];
  // Taken only after the last insertion, which may move the storage.
  record.data = values.data();
  record.rate_factor = content.rate_factor;
  // Counts the extra value after the left channel: 8 frames put the right one at index 9. Mono
  // gives 0.
  record.right_offset = stereo ? length + 1 : 0;
  record.length = length;
  record.content_id = 1;
  record.loop_fraction = content.loop_fraction;
  for (int32_t slot = 1; slot < SAMPLE_RECORD_COUNT; ++slot) table[slot].content_id = SAMPLE_EMPTY;
}

void Bench::Ready(bool stereo) {
  // Values 0 .. 7 with 8 after them; the right channel 9 .. 16 with 17.
  host::SampleContent ramp;
  for (int32_t i = 0; i < 8; ++i) ramp.left.push_back(float(i));
  ramp.left_after = 8.0f;
  if (stereo) {
    for (int32_t i = 9; i < 17; ++i) ramp.right.push_back(float(i));
    ramp.right_after = 17.0f;
  }
  // The table is filled before its address goes out, and Active comes last, once the other pins
  // are set.
  Load(ramp);
  Choice(PIN_MODE, MODE_REPEAT);
  Static(PIN_RATE, 0.1f);
  Static(PIN_ROOT, 0.1f);
  Static(PIN_GATE, 0.0f);
  Link(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table)));
  Choice(PIN_ACTIVE, 1);
}

void Bench::Process(int32_t start, int32_t count) {
  m_module->Instance()->process(m_module->Instance()->object, start, count);
}

}  // namespace korvath
