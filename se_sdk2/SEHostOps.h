// Requests a module sends to the host through SEHostCallback. Unlisted
// arguments are 0 or null. Each carries where it may be sent from, in the
// call-rule tags of SEModule_base.h ([open], [between], [event], [process])
// and SEGUI_base.h ([gui]); sent from elsewhere, a host may ignore it.
#pragma once

#include <cstdint>

// clang-format off
enum SEHostOpcode : int32_t {
  HOSTOP_PIN_STATUS = 0,               // [event, process] index output pin, value status, ptr the sample clock as an integer
  HOSTOP_GET_SAMPLE_CLOCK = 3,         // [event, process] -> the current sample clock
  HOSTOP_SEND_MIDI = 4,                // [event, process] index output pin, value message word, ptr the time stamp as an integer
  HOSTOP_GET_PIN_BUFFER = 7,           // [open] index pin -> address of the pin's float buffer
  HOSTOP_GET_BLOCK_START_CLOCK = 8,    // [event, process] index pin -> sample clock of that buffer's element 0
  HOSTOP_SLEEP = 10,                   // [process] outputs still filled for the stretch; nothing more to compute until the next event
  HOSTOP_GET_PIN_COUNT = 14,           // [open] -> number of audio-side pins of this instance
  HOSTOP_GET_INSTANCE_HANDLE = 18,     // [open, between, event, process] -> an integer that tells this instance apart
  HOSTOP_GET_SHARED_BLOCK = 20,        // [open, between] the host allocates; index address of the pointer member, value entries, ptr name, opt -1.0
  HOSTOP_PROCESS_ROUTINE_CHANGED = 22, // [any] SetProcessRoutine's own; the host reads `process` again
  HOSTOP_GET_HOST_VERSION = 24,        // [open, between, event, process] -> the host's version number
};
// clang-format on

// clang-format off
enum SEGuiHostOpcode : int32_t {
  GUIHOSTOP_REDRAW = 0,             // [gui] not from Paint; a GUIOP_PAINT follows later
  GUIHOSTOP_SET_SIZE = 3,           // [gui, constructor] index width, value height
  GUIHOSTOP_OPTION_4 = 4,           // [gui, constructor] index 1
  GUIHOSTOP_SET_PIN_TEXT = 6,       // [gui] may re-enter OnGuiPinValueChange; index pin, ptr text; the host copies it
  GUIHOSTOP_GET_PIN_TEXT = 7,       // [gui] index pin -> borrowed zero-terminated text
  GUIHOSTOP_GET_PIN_VALUE = 14,     // [gui] index pin, ptr int32 the host fills
  GUIHOSTOP_CAPTURE_MOUSE = 18,     // [gui] from OnMouseDown; ptr panel record
  GUIHOSTOP_RELEASE_MOUSE = 19,     // [gui] from OnMouseUp, always; ptr panel record
  GUIHOSTOP_IS_MOUSE_CAPTURED = 20, // [gui] ptr panel record -> non-zero while captured
};
// clang-format on
