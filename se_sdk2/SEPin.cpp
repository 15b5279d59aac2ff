/*
 * Binds a pin to the storage of its value, passes status changes between host and module, and
 * finds the current sample of a DT_FSAMPLE pin. Init must come first, since the other methods call
 * through m_module. A sample read asks the host for two clocks and uses their difference as the
 * buffer index.
 */
#include "SEPin.h"

#include <cstring>

#include "SEModule_base.h"

[[maybe_unused]] static const char* const kSource = "SEPin";

void SEPin::Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable_ptr) {
  m_module = module;
  m_pin_index = index;
  m_datatype = datatype;
  m_variable_ptr = variable_ptr;
  m_status = PIN_STATUS_STATIC;
  if (variable_ptr != nullptr) {
    m_inline_value = 0;  // the host writes the module's own member
    return;
  }
  switch (datatype) {
    case DT_ENUM:
    case DT_BYTE:
    case DT_WORD32:
    case DT_INT:
      m_inline_value = 0;
      m_variable_ptr = &m_inline_value;
      break;
    case DT_FSAMPLE:
      // The answer is the buffer's address as an int32, so this slot reads like a bound float*
      // member.
      m_inline_value = module->CallHost(HOSTOP_GET_PIN_BUFFER, index);
      m_variable_ptr = &m_inline_value;
      break;
    default:
      break;  // text and MIDI have no storage of their own
  }
}

void SEPin::OnStatusUpdate(int32_t status) {
  m_status = status;
  m_module->OnInputStatusChange(this);
  if (status == PIN_STATUS_CHANGED) m_status = PIN_STATUS_STATIC;
}

void SEPin::TransmitStatusChange(int32_t sample_clock, int32_t status) {
  // The clock travels in the pointer argument as a plain number.
  m_module->CallHost(HOSTOP_PIN_STATUS, m_pin_index, status,
                     reinterpret_cast<void*>(static_cast<intptr_t>(sample_clock)));
}

const void* SEPin::CurrentSample() {
  SE_ASSERT(kSource, m_datatype == DT_FSAMPLE);
  // A start of 0xFFFFFFF0 and a clock of 0x10 give element 32.
  const uint32_t start =
      static_cast<uint32_t>(m_module->CallHost(HOSTOP_GET_BLOCK_START_CLOCK, m_pin_index));
  // The clock wraps after 2^32 samples; the difference stays exact.
  const uint32_t element = static_cast<uint32_t>(m_module->SampleClock()) - start;
  const float* buffer = *static_cast<float* const*>(m_variable_ptr);
  return buffer + element;
}

float SEPin::SampleValue() { return *static_cast<const float*>(CurrentSample()); }

uint32_t SEPin::SampleBits() {
  uint32_t bits;
  std::memcpy(&bits, CurrentSample(), sizeof bits);
  return bits;
}
