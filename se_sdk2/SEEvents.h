// Time-stamped events, built and owned by the host; a module reads them only
// during the call that delivers them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SERecords.h"

// clang-format off
enum SEEventType : int32_t {
  EVT_PIN_STATUS = 0,     // int_value new status, ptr_value audio-side pin number
  EVT_MIDI = 2,           // int_value message word, low 16 bits of int_value2 as extra
  EVT_CALL_ROUTINE = 21,  // ptr_value an SEEventRoutine of the module
};
// clang-format on

// clang-format off
struct SEModuleEvent {
  int32_t time_stamp;  // sample clock at which the event is due
  int32_t event_type;  // SEEventType
  int32_t int_value;   // new status, or MIDI message word
  int32_t int_value2;  // for EVT_MIDI, the low 16 bits travel on as `extra`
  intptr_t ptr_value;  // pin number, or routine address
};
// clang-format on
static_assert(offsetof(SEModuleEvent, time_stamp) == 0, "SEModuleEvent layout");
static_assert(offsetof(SEModuleEvent, event_type) == 4, "SEModuleEvent layout");
static_assert(offsetof(SEModuleEvent, int_value) == 8, "SEModuleEvent layout");
static_assert(offsetof(SEModuleEvent, int_value2) == 12, "SEModuleEvent layout");
static_assert(offsetof(SEModuleEvent, ptr_value) == 16, "SEModuleEvent layout");

class SEModule_base;
// A module routine named by its address in an EVT_CALL_ROUTINE event; called
// on the module it was sent to, with no other argument.
typedef void(SE_CDECL* SEEventRoutine)(SEModule_base* module);
