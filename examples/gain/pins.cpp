// The three pins, as data, and their descriptions for the host.
#include "gain_module.h"

namespace gain {

struct GainModule::PinRow {
  const char* name;
  int32_t direction;
  const char* default_value;  // volts; null: none
  float* GainModule::*buffer;
};

// clang-format off
const GainModule::PinRow GainModule::PINS[PIN_COUNT] = {
    // name   direction default buffer
    {"In",    DR_IN,  "0",     &GainModule::m_in},
    {"Gain",  DR_IN,  "10",    &GainModule::m_gain},  // 10 V, a value of 1: unchanged
    {"Out",   DR_OUT, nullptr, &GainModule::m_out},
};
// clang-format on

bool GainModule::DescribePin(int32_t index, SEPinProperties* properties) {
  // The host asks for -1 too, and past the last pin: no pin there.
  if (index < 0 || index >= PIN_COUNT) return false;
  const PinRow& row = PINS[index];
  properties->variable_ptr = &(this->*row.buffer);
  properties->direction = row.direction;
  properties->datatype = DT_FSAMPLE;
  properties->name = row.name;
  if (row.default_value != nullptr) properties->default_value = row.default_value;
  return true;
}

}  // namespace gain
