#include "tamsel_module.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "velocity_table.h"

namespace {

constexpr uint32_t NOTE_ON = 0x90;
constexpr int32_t MAX_VELOCITY = 127;

}  // namespace

TamselModule::TamselModule(SEHostCallback callback, int32_t host_handle)
    : SEModule_base(callback, host_handle) {}

int32_t TamselModule::GetModuleProperties(int32_t module_number, SEModuleInfo* info) {
  if (info == nullptr) return 0;
  info->sdk_version = SE_SDK_VERSION;
  if (module_number != 0) return 0;
  info->name = "Tamsel";
  info->id = "marbek Tamsel ";
  info->about = "Tamsel v1.0.1\nCopyright marbek. All rights reserved.";
  info->flags = 384;
  return 1;
}

SEModuleInstance* TamselModule::Create(SEHostCallback callback, int32_t host_handle) {
  auto* module = new (std::nothrow) TamselModule(callback, host_handle);
  return module != nullptr ? module->Instance() : nullptr;
}

bool TamselModule::DescribePin(int32_t index, SEPinProperties* properties) {
  struct Description {
    const char* name;
    int32_t direction;
    int32_t datatype;
    int32_t flags;
  };
  static const Description pins[PIN_COUNT] = {
      {"shape", DR_IN, DT_TEXT, IO_PATCH_STORE | IO_UI_DSP_SHARED | IO_UI_COMMUNICATION | IO_PRIVATE},
      {"MIDI In", DR_IN, DT_MIDI, 0},
      {"MIDI Out", DR_OUT, DT_MIDI, 0},
      {"Bkgnd RGB", DR_IN, DT_INT, IO_UI_DSP_SHARED | IO_UI_COMMUNICATION},
      {"Text RGB", DR_IN, DT_INT, IO_UI_DSP_SHARED | IO_UI_COMMUNICATION},
      {"Line RGB", DR_IN, DT_INT, IO_UI_DSP_SHARED | IO_UI_COMMUNICATION},
  };
  void* const variables[PIN_COUNT] = {&m_shape, nullptr, nullptr, &m_bkgnd_rgb, &m_text_rgb,
                                      &m_line_rgb};
  if (index < 0 || index >= PIN_COUNT) return false;
  const Description& pin = pins[index];
  properties->variable_ptr = variables[index];
  properties->direction = pin.direction;
  properties->datatype = pin.datatype;
  properties->name = pin.name;
  properties->flags = pin.flags;
  return true;
}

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
  CallHost(HOSTOP_GET_SHARED_BLOCK, static_cast<int32_t>(reinterpret_cast<intptr_t>(&m_velocity_table)),
           TABLE_BLOCK_ENTRIES, name, -1.0f);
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
    if (velocity != 0 && velocity <= static_cast<uint32_t>(MAX_VELOCITY) && m_velocity_table != nullptr) {
      // The table keeps what the points give; outside 0..127 an entry would
      // spill into the neighbouring bytes of the word.
      const auto entry = static_cast<uint32_t>(std::clamp(m_velocity_table[velocity], 0, MAX_VELOCITY));
      out = (NOTE_ON + (word & 0x0F)) + (((word >> 8) & 0xFF) << 8) + (entry << 16);
    }
  }
  CallHost(HOSTOP_SEND_MIDI, PIN_MIDI_OUT, static_cast<int32_t>(out),
           reinterpret_cast<void*>(static_cast<intptr_t>(time_stamp)));
}
