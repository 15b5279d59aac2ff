// Construction, Open, and the selection of the record to play.
#include "module.h"

#include <cstdint>

#include "rounding.h"

namespace korvath {

Module::Module(SEHostCallback callback, int32_t host_handle)
    : SEModule_base(callback, host_handle) {}

Module::~Module() = default;

void Module::Open() {
  SEModule_base::Open();
  m_host_rounding = RoundingControl();
  // Without every pin the host has no buffers to play into or read from:
  // the module then selects nothing and reports nothing.
  if (InitialisedPinCount() >= PIN_COUNT) {
    m_left_pin = GetPin(PIN_LEFT);
    m_right_pin = GetPin(PIN_RIGHT);
  }
  m_block_size = BlockSize();
  m_span.Resize(m_block_size);
  m_end = 0;
  m_data = nullptr;
  m_play_state = PLAY_IDLE;
  m_prev_gate_sample = -1.0f;
  m_prev_sample_index = -1;
  m_table = UINT32_MAX;
  m_sample_index = 0;
  m_record = nullptr;
  m_record_id = SAMPLE_EMPTY;
  m_record_factor = 1.0f;
  m_fraction = 0;
  m_position = 0;
  m_abs_increment = 0.0f;
}

// The host changes the block size between processing calls only, so the
// room for modulated play follows it here, never while a routine runs.
void Module::SetBlockSize(int32_t size) {
  SEModule_base::SetBlockSize(size);
  m_span.Resize(size);
}

void Module::SelectRecord() {
  if (m_sample_index < 0) m_sample_index = 0;
  if (m_sample_index > RECORD_COUNT - 1) m_sample_index = RECORD_COUNT - 1;
  m_prev_sample_index = m_sample_index;
  m_play_state = PLAY_IDLE;

  // A link of 0 names no table (nothing connected, or a store without one).
  m_record = nullptr;
  if (m_table != 0 && HasAllPins()) {
    m_record = reinterpret_cast<const SampleRecord*>(uintptr_t(m_table)) + m_sample_index;
  }
  if (m_record != nullptr && IsPlayable(*m_record)) {
    m_record_id = m_record->content_id;
    m_data = m_record->data;
    m_end = m_record->length;
    m_loop_end = m_record->length;
    m_last = m_record->length - 1;
    m_record_loop_fraction = m_record->loop_fraction;
    m_right_offset = m_record->right_offset;
    m_record_factor = m_record->rate_factor;
  } else {
    // Kept in m_record, an unplayable record is selected anew once its
    // content_id changes; until then nothing plays.
    m_record_id = SAMPLE_EMPTY;
    m_data = nullptr;
    m_end = 0;
    m_loop_end = 0;
    m_last = 0;
    m_record_loop_fraction = 0;
    m_right_offset = 0;
    m_record_factor = 1.0f;
  }
  ApplyMode();
  m_increment_pending = true;
}

void Module::ApplyMode() {
  if (m_mode == MODE_END) {
    m_loop_fraction = 0;
    m_loop_end = m_last + 1;
  } else {
    m_loop_fraction = m_record_loop_fraction;
    m_loop_end = m_record_loop_fraction != 0 ? m_last : m_last + 1;
  }
}

}  // namespace korvath
