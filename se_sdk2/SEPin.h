// Pins: the descriptions a module gives the host, and the SEPin the framework
// keeps for each audio-side pin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SERecords.h"

// clang-format off
enum SEDataType : int32_t {
  DT_ENUM = 0,     // bound member: int16 value of the chosen list entry
  DT_TEXT = 1,     // bound member: char* owned by the host
  DT_MIDI = 2,     // no member; EVT_MIDI in, HOSTOP_SEND_MIDI out
  DT_BYTE = 4,     // bound member: 8-bit value
  DT_FSAMPLE = 5,  // bound member: float* to the pin's buffer for the current block
  DT_WORD32 = 6,   // bound member: 32-bit value
  DT_INT = 8,      // bound member: int32
};
// clang-format on

enum SEDirection : int32_t {
  DR_IN = 0,
  DR_OUT = 1,
};

// clang-format off
enum SEPinFlags : int32_t {
  IO_REPEATABLE = 0x8,           // the last description may repeat to fill the host's pin count
  IO_PRIVATE = 0x100,
  IO_UI_COMMUNICATION = 0x400,   // a GUI-side pin; no SEPin unless IO_UI_DSP_SHARED too
  IO_UI_DSP_SHARED = 0x8000,     // a GUI-side pin that the audio side gets as well
  IO_PATCH_STORE = 0x10000,
};
// clang-format on

// clang-format off
enum SEPinStatus : int32_t {
  PIN_STATUS_STATIC = 0,     // not changing
  PIN_STATUS_CHANGED = 1,    // changed once, then holds; seen only inside the hook
  PIN_STATUS_STREAMING = 2,  // changes from sample to sample
};
// clang-format on

// One pin description, filled by DescribePin. Texts are static.
// clang-format off
struct SEPinProperties {
  void* variable_ptr;          // module member holding the value, or null for the SEPin's own storage
  int32_t direction;           // SEDirection
  int32_t datatype;            // SEDataType
  const char* name;            // shown to the user
  const char* default_value;   // default as text, or null
  const char* datatype_extra;  // DT_ENUM list text, or null
  int32_t flags;               // SEPinFlags
  int32_t reserved;            // never written by a module
};
// clang-format on
static_assert(sizeof(SEPinProperties) == 32, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, variable_ptr) == 0, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, direction) == 4, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, datatype) == 8, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, name) == 12, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, default_value) == 16, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, datatype_extra) == 20, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, flags) == 24, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, reserved) == 28, "SEPinProperties layout");

// Whether a description with these flags gets an audio-side pin: all do but
// GUI-only ones, which communicate with the GUI and are not shared with the
// audio side.
inline bool IsAudioSidePin(int32_t flags) {
  return (flags & IO_UI_COMMUNICATION) == 0 || (flags & IO_UI_DSP_SHARED) != 0;
}

class SEModule_base;

class SEPin {
 public:
  // Only Init gives a pin its meaning; until then it is inert (all zero).
  SEPin() = default;
  virtual ~SEPin() = default;

  // [open] the framework's: Open calls it for every audio-side pin.
  void Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable_ptr);

  // Delivery of an EVT_PIN_STATUS: the module's hook sees `status`; a
  // PIN_STATUS_CHANGED reads as static once the hook has returned.
  // [event] the framework's: HandleEvent calls it.
  void OnStatusUpdate(int32_t status);

  // Tells the host that this output changes status from `sample_clock` on.
  // [event, process] may: nothing else. must not: be called from open or the dispatcher.
  void TransmitStatusChange(int32_t sample_clock, int32_t status);

  // The DT_FSAMPLE input's sample at the current sample clock.
  // [event] where the clock is the event's; in a routine, index the buffer instead.
  float SampleValue();

  // The same sample's 32 bits as an integer. A float travels through an x87
  // register on 32-bit x86, which quietens signalling-NaN bit patterns; values
  // that are bits, not sound, must be read this way.
  // [event] as SampleValue.
  uint32_t SampleBits();

  void* m_variable_ptr = nullptr;  // the module's member, &m_inline_value, or null
  SEModule_base* m_module = nullptr;
  int32_t m_pin_index = 0;  // audio-side pin number
  int32_t m_status = PIN_STATUS_STATIC;
  int32_t m_datatype = 0;
  int32_t m_inline_value = 0;  // the value when no member is bound

 private:
  const void* CurrentSample();
};
