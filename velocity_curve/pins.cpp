// The six pins, as data, and their descriptions for the host.
#include "tamsel_module.h"

namespace tamsel {

namespace {

// For the pins the editor reads through its own Pin() calls: the shape and the three colours. The
// MIDI pins go without.
constexpr int32_t SHARED_WITH_EDITOR = IO_UI_DSP_SHARED | IO_UI_COMMUNICATION;

}  // namespace

// One pin's description. The pointers to members name a variable of the class, not of one object,
// so one constant table serves every instance. A row sets at most one of them, and rows must stand
// in PinNumber order because DescribePin indexes by pin number.
struct TamselModule::PinRow {
  const char* name;
  int32_t direction;
  int32_t datatype;
  int32_t flags;
  const char* TamselModule::*text;  // DT_TEXT pins
  int32_t TamselModule::*number;    // DT_INT pins; MIDI pins have no variable
};

// clang-format off
const TamselModule::PinRow TamselModule::PINS[PIN_COUNT] = {
    // name       direction datatype flags                                        text                     number
    {"shape",     DR_IN,  DT_TEXT, IO_PATCH_STORE | SHARED_WITH_EDITOR | IO_PRIVATE, &TamselModule::m_shape, nullptr},
    {"MIDI In",   DR_IN,  DT_MIDI, 0,                                             nullptr,                 nullptr},
    {"MIDI Out",  DR_OUT, DT_MIDI, 0,                                             nullptr,                 nullptr},
    {"Bkgnd RGB", DR_IN,  DT_INT,  SHARED_WITH_EDITOR,                            nullptr,                 &TamselModule::m_bkgnd_rgb},
    {"Text RGB",  DR_IN,  DT_INT,  SHARED_WITH_EDITOR,                            nullptr,                 &TamselModule::m_text_rgb},
    {"Line RGB",  DR_IN,  DT_INT,  SHARED_WITH_EDITOR,                            nullptr,                 &TamselModule::m_line_rgb},
};
// clang-format on

bool TamselModule::DescribePin(int32_t index, SEPinProperties* properties) {
  if (index < 0 || index >= PIN_COUNT) return false;
  const PinRow& row = PINS[index];
  // Applies the row's member pointer to this instance, so the host gets the address of the
  // variable itself: index 3 gives this object's m_bkgnd_rgb. The MIDI rows, 1 and 2, have neither
  // pointer and yield null.
  properties->variable_ptr = row.text != nullptr     ? static_cast<void*>(&(this->*row.text))
                             : row.number != nullptr ? static_cast<void*>(&(this->*row.number))
                                                     : nullptr;
  properties->direction = row.direction;
  properties->datatype = row.datatype;
  properties->name = row.name;
  properties->flags = row.flags;
  return true;
}

}  // namespace tamsel
