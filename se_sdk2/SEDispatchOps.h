// Operations the host asks of a module, through the audio and the GUI
// `dispatcher` entries of the instance records.
#pragma once

#include <cstdint>

// clang-format off
enum SEModuleOpcode : int32_t {
  MODOP_OPEN = 0,
  MODOP_CLOSE = 1,             // the object deletes itself; returns 1
  MODOP_SET_SAMPLE_RATE = 2,   // opt: the rate
  MODOP_SET_BLOCK_SIZE = 3,    // value: the size
  MODOP_GET_PIN_PROPERTIES = 6,  // index: description number, ptr: SEPinProperties the host owns
  MODOP_INVALID_7 = 7,           // no host may ask it: a diagnostic build reports it
  MODOP_HOST_NOTICE = 8,
  MODOP_INVALID_10 = 10,         // no host may ask it: a diagnostic build reports it
  MODOP_HOST_MESSAGE = 12,
  MODOP_GET_PROCESS_ROUTINE_INFO = 13,  // -> address of the library's SEProcessRoutineInfo
};
// clang-format on

// clang-format off
enum SEGuiOpcode : int32_t {
  GUIOP_OPEN = 0,               // index 1: GuiOpen(true)
  GUIOP_CLOSE = 1,              // the object deletes itself; returns 1
  GUIOP_PAINT = 2,              // index HDC, ptr panel record
  GUIOP_MOUSE_DOWN = 3,         // index x, value y, ptr panel, opt key bits
  GUIOP_MOUSE_UP = 4,
  GUIOP_MOUSE_MOVE = 5,
  GUIOP_HOST_MESSAGE = 6,
  GUIOP_PIN_VALUE_CHANGED = 7,  // index pin description number
  GUIOP_NOTICE_8 = 8,
  GUIOP_NOTICE_9 = 9,
  GUIOP_QUERY_10 = 10,
  GUIOP_NOTICE_11 = 11,
  GUIOP_NOTICE_12 = 12,
};
// clang-format on
