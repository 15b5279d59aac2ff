// Construction, Open, and the selection of the record to play.
#include "module.h"

#include <cstdint>

#include "readable_memory.h"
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
  const bool all_pins = InitialisedPinCount() >= PIN_COUNT;
  m_left_pin = all_pins ? GetPin(PIN_LEFT) : nullptr;
  m_right_pin = all_pins ? GetPin(PIN_RIGHT) : nullptr;
  m_block_size = BlockSize();
  m_span.Resize(m_block_size);
  m_play_end = 0;
  m_data = nullptr;
  m_play_state = PLAY_IDLE;
  m_prev_gate_sample = -1.0f;
  m_prev_sample_index = -1;
  m_table = UINT32_MAX;
  m_checked_table = nullptr;
  m_sample_index = 0;
  m_record = nullptr;
  m_record_id = SAMPLE_EMPTY;
  m_record_factor = 1.0f;
  m_fraction = 0;
  m_position = 0;
  m_copy_increment = 0.0f;
}

// The host changes the block size between processing calls only, so the
// room for modulated play follows it here, never while a routine runs.
void Module::SetBlockSize(int32_t size) {
  SEModule_base::SetBlockSize(size);
  m_span.Resize(size);
}

namespace {

bool IsAligned(uint64_t address, size_t alignment) { return address % alignment == 0; }

// Every value the routines may read in either channel, the guard value after
// the last included, as aligned floats. Where the system will not say, the
// record is trusted, as a host's player without the check would trust it.
bool SamplesAreReadable(const SampleRecord& record) {
  const uint64_t bytes = (uint64_t(record.length) + SAMPLE_GUARD_VALUES) * sizeof(float);
  const int64_t left = int64_t(reinterpret_cast<uintptr_t>(record.data));
  if (!IsAligned(uint64_t(left), alignof(float)) || !MayRead(uint64_t(left), bytes))
    return false;
  if (record.right_offset == 0) return true;
  const int64_t right = left + int64_t(record.right_offset) * int64_t(sizeof(float));
  return right >= 0 && MayRead(uint64_t(right), bytes);
}

}  // namespace

// Any signal can be wired to the link by mistake, so its bits name a table
// only if all of it can be read; otherwise the player has none. Where the
// system will not answer, the bits are taken as the table.
void Module::TakeTable(uint32_t table) {
  m_table = table;
  // A link of 0 names no table (nothing connected, or a store without one).
  const bool readable = table != 0 && IsAligned(table, alignof(SampleRecord)) &&
                        MayRead(table, SAMPLE_TABLE_BYTES);
  m_checked_table = readable ? reinterpret_cast<const SampleRecord*>(uintptr_t(table)) : nullptr;
}

void Module::SelectRecord() {
  if (m_sample_index < 0) m_sample_index = 0;
  if (m_sample_index > SAMPLE_RECORD_COUNT - 1) m_sample_index = SAMPLE_RECORD_COUNT - 1;
  m_prev_sample_index = m_sample_index;
  m_play_state = PLAY_IDLE;

  m_record = nullptr;
  if (m_checked_table != nullptr && HasAllPins()) m_record = m_checked_table + m_sample_index;
  if (m_record != nullptr && IsPlayable(*m_record) && SamplesAreReadable(*m_record)) {
    m_record_id = m_record->content_id;
    m_data = m_record->data;
    m_play_end = m_record->length;
    m_held_end = m_record->length;
    m_last = m_record->length - 1;
    m_record_loop_fraction = m_record->loop_fraction;
    m_right_offset = m_record->right_offset;
    m_record_factor = m_record->rate_factor;
  } else {
    // Kept in m_record, an unplayable record is selected anew once its
    // content_id changes; until then nothing plays.
    m_record_id = SAMPLE_EMPTY;
    m_data = nullptr;
    m_play_end = 0;
    m_held_end = 0;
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
    m_held_end = m_last + 1;
  } else {
    m_loop_fraction = m_record_loop_fraction;
    m_held_end = m_record_loop_fraction != 0 ? m_last : m_last + 1;
  }
}

}  // namespace korvath
