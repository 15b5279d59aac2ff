#include "quiet_host.h"

#include <algorithm>
#include <cstring>

#include "SEDispatchOps.h"
#include "SEHostOps.h"
#include "sehost/pins.h"

namespace bench {

namespace {

constexpr int32_t HOST_VERSION = 200000;
constexpr float SAMPLE_RATE = 44100.0f;
// Handed out whole on the first request; a larger one is refused.
constexpr size_t SHARED_BLOCK_ENTRIES = 256;

}  // namespace

QuietHost::QuietHost(const host::ModuleLibrary& library, int32_t block_size)
    : m_block_size(block_size), m_shared_block(SHARED_BLOCK_ENTRIES, 0) {
  void* made = library.MakeModule()(0, MODULE_TYPE_AUDIO, &QuietHost::Callback,
                                    static_cast<int32_t>(reinterpret_cast<intptr_t>(this)));
  if (made == nullptr) {
    m_error = "makeModule(0, MODULE_TYPE_AUDIO, ...) answered null";
    return;
  }
  SEModuleInstance* record = static_cast<SEModuleInstance*>(made);
  record->dispatcher(record, MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, SAMPLE_RATE);
  record->dispatcher(record, MODOP_SET_BLOCK_SIZE, 0, block_size, nullptr, 0.0f);
  std::vector<SEPinProperties> pins;
  host::WalkPinDescriptions(record,
                            [&pins](int32_t, const SEPinProperties& p) { pins.push_back(p); });
  // Pin numbers here are description numbers: right only while every pin is
  // an audio-side pin, as in both modules.
  const auto audio_side = [](const SEPinProperties& p) { return IsAudioSidePin(p.flags); };
  if (!std::all_of(pins.begin(), pins.end(), audio_side)) {
    m_error = "a pin that only the GUI sees: this host numbers audio pins by description";
    record->dispatcher(record, MODOP_CLOSE, 0, 0, nullptr, 0.0f);
    return;
  }
  for (const SEPinProperties& p : pins) {
    m_members.push_back(p.variable_ptr);
    m_buffers.emplace_back(p.datatype == DT_FSAMPLE ? size_t(block_size) : 0u, 0.0f);
  }
  m_record = record;
  record->dispatcher(record, MODOP_OPEN, 0, 0, nullptr, 0.0f);
  for (size_t pin = 0; pin < pins.size(); ++pin) {
    if (!m_buffers[pin].empty() && m_members[pin] != nullptr) {
      *static_cast<float**>(m_members[pin]) = m_buffers[pin].data();
    }
  }
}

QuietHost::~QuietHost() {
  if (m_record != nullptr) m_record->dispatcher(m_record, MODOP_CLOSE, 0, 0, nullptr, 0.0f);
}

int32_t SE_CDECL QuietHost::Callback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                     void*, float) {
  if (instance == nullptr) return 0;
  const auto* record = static_cast<const SEModuleInstance*>(instance);
  QuietHost* self = reinterpret_cast<QuietHost*>(static_cast<intptr_t>(record->host_handle));
  switch (opcode) {
    case HOSTOP_GET_SAMPLE_CLOCK:
    case HOSTOP_GET_BLOCK_START_CLOCK:
      // Every call and every event here begins at a block's first sample.
      return static_cast<int32_t>(self->m_clock);
    case HOSTOP_SEND_MIDI:
      ++self->midi_sent;
      return 0;
    case HOSTOP_SLEEP:
      ++self->sleep_requests;
      self->m_asleep = true;
      return 0;
    case HOSTOP_GET_PIN_BUFFER:
      if (index < 0 || size_t(index) >= self->m_buffers.size()) return 0;
      return static_cast<int32_t>(
          reinterpret_cast<intptr_t>(self->m_buffers[size_t(index)].data()));
    case HOSTOP_GET_PIN_COUNT:
      return static_cast<int32_t>(self->m_members.size());
    case HOSTOP_GET_INSTANCE_HANDLE:
      return record->host_handle;
    case HOSTOP_GET_SHARED_BLOCK: {
      if (index == 0 || value < 0 || size_t(value) > SHARED_BLOCK_ENTRIES) return 0;
      int32_t* block = self->m_shared_block.data();
      std::memcpy(reinterpret_cast<void*>(static_cast<intptr_t>(index)), &block, sizeof block);
      return 1;
    }
    case HOSTOP_GET_HOST_VERSION:
      return HOST_VERSION;
    default:
      return 0;
  }
}

void QuietHost::Deliver(SEModuleEvent event) {
  m_asleep = false;  // an event wakes the module, as in the host program
  m_record->event_handler(m_record->object, &event);
}

void QuietHost::Deliver(int32_t type, int32_t int_value, intptr_t ptr_value) {
  Deliver(SEModuleEvent{static_cast<int32_t>(m_clock), type, int_value, 0, ptr_value});
}

void QuietHost::Status(int32_t pin, int32_t status) {
  Deliver(SEModuleEvent{static_cast<int32_t>(m_clock), EVT_PIN_STATUS, status, 0, pin});
}

void QuietHost::SetFloat(int32_t pin, float value) {
  std::vector<float>& buffer = m_buffers[size_t(pin)];
  std::fill(buffer.begin(), buffer.end(), value);
  Feed(pin, buffer.data());
  Status(pin, PIN_STATUS_CHANGED);
}

void QuietHost::SetBits(int32_t pin, uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  SetFloat(pin, value);
}

void QuietHost::SetList(int32_t pin, int16_t value) {
  if (m_members[size_t(pin)] != nullptr) std::memcpy(m_members[size_t(pin)], &value, sizeof value);
  Status(pin, PIN_STATUS_CHANGED);
}

void QuietHost::SetText(int32_t pin, const char* text) {
  if (m_members[size_t(pin)] != nullptr) std::memcpy(m_members[size_t(pin)], &text, sizeof text);
  Status(pin, PIN_STATUS_CHANGED);
}

void QuietHost::Stream(int32_t pin, const float* samples) {
  Feed(pin, samples);
  Status(pin, PIN_STATUS_STREAMING);
}

void QuietHost::Feed(int32_t pin, const float* samples) {
  if (m_members[size_t(pin)] != nullptr) {
    std::memcpy(m_members[size_t(pin)], &samples, sizeof samples);
  }
}

void QuietHost::Midi(int32_t pin, int32_t word) {
  Deliver(SEModuleEvent{static_cast<int32_t>(m_clock), EVT_MIDI, word, 0, pin});
}

void QuietHost::RunBlock() {
  if (!m_asleep) m_record->process(m_record->object, 0, m_block_size);
  m_clock += uint32_t(m_block_size);
}

void QuietHost::CallBlock() {
  m_record->process(m_record->object, 0, m_block_size);
  m_clock += uint32_t(m_block_size);
}

}  // namespace bench
