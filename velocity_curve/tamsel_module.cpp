#include "tamsel_module.h"

#include <algorithm>
#include <cstdio>

#include "velocity_table.h"

namespace tamsel {

namespace {

constexpr uint32_t NOTE_ON = 0x90;
constexpr int32_t MAX_VELOCITY = 127;

}  // namespace

TamselModule::TamselModule(SEHostCallback callback, int32_t host_handle)
    : SEModule_base(callback, host_handle) {}

void TamselModule::Open() {
  AttachVelocityTable();
  SetProcessRoutine(Routine<&TamselModule::Sleep>());
  SEModule_base::Open();
}

void TamselModule::AttachVelocityTable() {
  if (m_host_callback == nullptr) return;
  const auto handle = static_cast<uint32_t>(CallHost(HOSTOP_GET_INSTANCE_HANDLE));
  char name[32];  // "Tamsel curve " and at most 8 hex digits
  std::snprintf(name, sizeof name, "Tamsel curve %x", static_cast<unsigned>(handle));
  // The host stores the block's address straight into m_velocity_table.
  CallHost(HOSTOP_GET_SHARED_BLOCK,
           static_cast<int32_t>(reinterpret_cast<intptr_t>(&m_velocity_table)), TABLE_BLOCK_ENTRIES,
           name, -1.0f);
}

void TamselModule::BuildVelocityTable() {
  if (m_velocity_table != nullptr) FillVelocityTable(m_shape, m_velocity_table);
}

void TamselModule::OnInputStatusChange(SEPin* pin) {
  if (pin->m_pin_index == PIN_SHAPE) BuildVelocityTable();
}

void TamselModule::Sleep(int32_t, int32_t) { CallHost(HOSTOP_SLEEP); }

void TamselModule::OnMidiData(int32_t time_stamp, int32_t message, int16_t) {
  const auto word = static_cast<uint32_t>(message);
  uint32_t out = word;
  if ((word & 0xF0) == NOTE_ON) {
    const uint32_t velocity = (word >> 16) & 0xFF;
    // Velocity 0 is a note-off and must stay one; above 127 is outside the
    // table; without a table there is nothing to remap with.
    if (velocity != 0 && velocity <= static_cast<uint32_t>(MAX_VELOCITY) &&
        m_velocity_table != nullptr) {
      // The table keeps what the points give; outside 0..127 an entry would
      // spill into the neighbouring bytes of the word.
      const auto entry =
          static_cast<uint32_t>(std::clamp(m_velocity_table[velocity], 0, MAX_VELOCITY));
      out = (NOTE_ON + (word & 0x0F)) + (((word >> 8) & 0xFF) << 8) + (entry << 16);
    }
  }
  CallHost(HOSTOP_SEND_MIDI, PIN_MIDI_OUT, static_cast<int32_t>(out),
           reinterpret_cast<void*>(static_cast<intptr_t>(time_stamp)));
}

}  // namespace tamsel
