// The audio side of Tamsel: remaps the velocity of every note-on through the
// table built from the "shape" text and sends every MIDI message on.
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "pins.h"

// Tamsel's host reads a routine handle as four words.
static_assert(sizeof(ProcessRoutine) == 16, "Tamsel's routine handle size");

namespace tamsel {

// The block asked of the host; entries 0..127 hold the table.
constexpr int32_t TABLE_BLOCK_ENTRIES = 130;

class TamselModule : public SEModule_base {
 public:
  TamselModule(SEHostCallback callback, int32_t host_handle);

  void OnInputStatusChange(SEPin* pin) override;
  void Open() override;
  bool DescribePin(int32_t index, SEPinProperties* properties) override;
  void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra) override;

  void AttachVelocityTable();
  void BuildVelocityTable();

 private:
  struct PinRow;
  static const PinRow PINS[PIN_COUNT];

  // There is no per-sample work: every run only tells the host so.
  void Sleep(int32_t buffer_offset, int32_t sample_count);

  const char* m_shape = nullptr;  // "shape": set by the host, only read here
  int32_t m_bkgnd_rgb = 0;        // the colour pins, read only by the editor
  int32_t m_text_rgb = 0;
  int32_t m_line_rgb = 0;
  // The host's block; null until the host provides one, and never freed here.
  int32_t* m_velocity_table = nullptr;
};

}  // namespace tamsel
