// What the probe module declares and what it tells its tests. It reports
// through private request opcodes, which the host answers as unknown (0) and
// logs, so a test reads what the module itself saw.
#pragma once

#include <cstdint>

#include "SEPin.h"

namespace probe {

// The pin table, by description number. A GUI-only pin comes first, so that
// description numbers and audio-side numbers differ by one.
struct PinRow {
  const char* name;
  int32_t direction;
  int32_t datatype;
  int32_t flags;
  const char* default_value;
  const char* list;
  bool bound;  // variable_ptr names a member of the audio module
};

enum Description : int32_t {
  D_CAPTION,
  D_TEXT,
  D_MODE,
  D_COUNT,
  D_SIGNAL,
  D_CONTROL,
  D_MIDI_IN,
  D_MIDI_OUT,
  D_OUT,
  D_EXTRA,
  DESCRIPTION_COUNT
};
enum AudioNumber : int32_t {
  A_TEXT,
  A_MODE,
  A_COUNT,
  A_SIGNAL,
  A_CONTROL,
  A_MIDI_IN,
  A_MIDI_OUT,
  A_OUT,
  A_EXTRA,
  AUDIO_COUNT
};

constexpr int32_t SHARED = IO_UI_COMMUNICATION | IO_UI_DSP_SHARED;
constexpr const char* MODE_LIST = "\tCopy,Sleep=5,\t\tSwitch";
constexpr int32_t MODE_COPY = 0;
constexpr int32_t MODE_SLEEP = 5;
constexpr int32_t MODE_SWITCH = 6;

// clang-format off
constexpr PinRow PINS[DESCRIPTION_COUNT] = {
    // name        direction datatype     flags                default  list       bound
    {"Caption",    DR_IN,  DT_TEXT,     IO_UI_COMMUNICATION, "probe", nullptr,   false},
    {"Text",       DR_IN,  DT_TEXT,     SHARED,              "hello", nullptr,   true},
    {"Mode",       DR_IN,  DT_ENUM,     0,                   "0",     MODE_LIST, true},
    {"Count",      DR_IN,  DT_INT,      SHARED,              "7",     nullptr,   true},
    {"Signal",     DR_IN,  DT_FSAMPLE,  0,                   "2.5",   nullptr,   true},
    {"Control",    DR_IN,  DT_FSAMPLE,  0,                   nullptr, nullptr,   false},
    {"MIDI In",    DR_IN,  DT_MIDI,     0,                   nullptr, nullptr,   false},
    {"MIDI Out",   DR_OUT, DT_MIDI,     0,                   nullptr, nullptr,   false},
    {"Out",        DR_OUT, DT_FSAMPLE,  0,                   nullptr, nullptr,   true},
    {"Extra",      DR_OUT, DT_FSAMPLE,  IO_REPEATABLE,       nullptr, nullptr,   false},
};
// clang-format on

// Below this host version the probe describes no pins, as Korvath does.
constexpr int32_t MIN_HOST_VERSION = 100267;

// Reports of the audio side.
// index pin, value its status, ptr SampleClock(), opt the SEPin's data type.
constexpr int32_t REPORT_STATUS = 1000;
// index pin, value its member (the integer, or TextHash of the text), opt
// SampleValue() of a float pin; sent right after REPORT_STATUS.
constexpr int32_t REPORT_VALUE = 1001;
// index offset, value count, ptr SampleClock(), opt the routine id.
constexpr int32_t REPORT_PROCESS = 1002;
// index the 16-bit extra, value the message, ptr SampleClock().
constexpr int32_t REPORT_MIDI = 1003;
// Once, at open: index 1 if both requests for the block gave the same one,
// value its non-zero entries (-1 without a block), ptr the block, opt 1 if
// the oversized request was refused.
constexpr int32_t REPORT_BLOCKS = 1004;

// Reports of the GUI side.
// index pin, value its value (the integer, or TextHash of the text), opt 1
// while the GUI is inside its own pin write.
constexpr int32_t REPORT_GUI_VALUE = 1100;
// value what GUIHOSTOP_IS_MOUSE_CAPTURED answered on a mouse move.
constexpr int32_t REPORT_GUI_CAPTURE = 1101;

constexpr int32_t ROUTINE_COPY = 0;
constexpr int32_t ROUTINE_SLEEP = 1;
constexpr int32_t ROUTINE_FIRST = 2;  // installs ROUTINE_SECOND from inside its own call
constexpr int32_t ROUTINE_SECOND = 3;

// Entries the shared block is asked for: Tamsel's own number, then one the
// block made for it cannot hold.
constexpr int32_t BLOCK_ENTRIES = 130;
constexpr int32_t OVERSIZED_BLOCK_ENTRIES = 4096;
// The block is named after the instance handle, as Tamsel names its own.
constexpr const char* BLOCK_NAME_FORMAT = "probe %x";
// Written into the block's entry 0 once it has been checked for zeros.
constexpr int32_t BLOCK_MARK = 42;

// The GUI's panel size request, and the text it writes on a mouse press.
constexpr int32_t GUI_WIDTH = 120;
constexpr int32_t GUI_HEIGHT = 80;
constexpr const char* PRESS_TEXT_FORMAT = "down %d %d keys %d panel %dx%d";
// Paint fills this inset of the panel in the colour that "Count" holds.
constexpr int32_t PAINT_INSET_X = 10;
constexpr int32_t PAINT_INSET_Y = 5;

// FNV-1a: texts travel in reports as this 32-bit digest.
inline uint32_t TextHash(const char* text) {
  uint32_t hash = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    hash = (hash ^ *p) * 16777619u;
  }
  return hash;
}

}  // namespace probe
