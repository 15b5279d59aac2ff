// The audio side of Note Shift: every note on "MIDI In" leaves on "MIDI
// Out" shifted by the "shift" pin's semitones; everything else passes.
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "pins.h"

namespace note_shift {

class NoteShiftModule : public SEModule_base {
 public:
  NoteShiftModule(SEHostCallback callback, int32_t host_handle);

  bool DescribePin(int32_t index, SEPinProperties* properties) override;
  void Open() override;
  void OnInputStatusChange(SEPin* pin) override;
  void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra) override;

 private:
  struct PinRow;
  static const PinRow PINS[PIN_COUNT];

  static constexpr int32_t CHANNELS = 16;
  static constexpr int32_t NOTES = 128;
  // A key's entry when no note-on of it came through, and when its note-on
  // was shifted out of the MIDI range and left out.
  static constexpr int8_t NOT_PLAYING = -1;
  static constexpr int8_t LEFT_OUT = -2;

  // MIDI travels as events; per sample there is nothing to do.
  void Sleep(int32_t buffer_offset, int32_t sample_count);
  // The note a message for `key` leaves with, or a negative entry: nothing leaves.
  int32_t ShiftedKey(int32_t channel, int32_t key, bool note_on, bool note_off);

  const char* m_shift_text = nullptr;  // "shift": set by the host, only read here
  int32_t m_shift = 0;
  // What each key's last note-on became, so that its note-off follows it
  // even when the shift changed in between.
  int8_t m_playing[CHANNELS][NOTES];
};

}  // namespace note_shift
