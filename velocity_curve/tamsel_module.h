// The audio side of Tamsel: remaps the velocity of every note-on through the
// table built from the "shape" text and sends every MIDI message on.
#pragma once

#include <cstdint>

#include "SEModule_base.h"

// Tamsel's host reads a routine handle as four words.
static_assert(sizeof(ProcessRoutine) == 16, "Tamsel's routine handle size");

class TamselModule : public SEModule_base {
 public:
  // Pin numbers; every pin is also an audio-side pin, so these index m_pins.
  static constexpr int32_t PIN_SHAPE = 0;
  static constexpr int32_t PIN_MIDI_IN = 1;
  static constexpr int32_t PIN_MIDI_OUT = 2;
  static constexpr int32_t PIN_BKGND_RGB = 3;
  static constexpr int32_t PIN_TEXT_RGB = 4;
  static constexpr int32_t PIN_LINE_RGB = 5;
  static constexpr int32_t PIN_COUNT = 6;
  // The block asked of the host; entries 0..127 hold the table.
  static constexpr int32_t TABLE_BLOCK_ENTRIES = 130;

  TamselModule(SEHostCallback callback, int32_t host_handle);

  // The library's identity; sdk_version is written for every module number.
  static int32_t GetModuleProperties(int32_t module_number, SEModuleInfo* info);
  // A new audio instance's record, or null.
  static SEModuleInstance* Create(SEHostCallback callback, int32_t host_handle);

  void OnInputStatusChange(SEPin* pin) override;
  void Open() override;
  bool DescribePin(int32_t index, SEPinProperties* properties) override;
  void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra) override;

  void AttachVelocityTable();
  void BuildVelocityTable();

 private:
  // There is no per-sample work: every run only tells the host so.
  void Sleep(int32_t buffer_offset, int32_t sample_count);

  const char* m_shape = nullptr;
  int32_t m_bkgnd_rgb = 0;
  int32_t m_text_rgb = 0;
  int32_t m_line_rgb = 0;
  // The host's block; null until the host provides one, and never freed here.
  int32_t* m_velocity_table = nullptr;
};
