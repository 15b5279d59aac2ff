// The pins, as data, the shift taken when its text changes, and the MIDI.
#include "note_shift_module.h"

#include <cstring>

#include "shift_text.h"

namespace note_shift {

namespace {

constexpr uint32_t NOTE_OFF = 0x80;
constexpr uint32_t NOTE_ON = 0x90;
constexpr uint32_t KEY_PRESSURE = 0xA0;
constexpr int32_t SHARED_WITH_PANEL = IO_UI_COMMUNICATION | IO_UI_DSP_SHARED;

}  // namespace

struct NoteShiftModule::PinRow {
  const char* name;
  int32_t direction;
  int32_t datatype;
  int32_t flags;
  const char* default_value;
  const char* NoteShiftModule::*text;  // the DT_TEXT pin; MIDI pins have no variable
};

// clang-format off
const NoteShiftModule::PinRow NoteShiftModule::PINS[PIN_COUNT] = {
    // name      direction datatype flags                               default  text
    {"shift",    DR_IN,  DT_TEXT, IO_PATCH_STORE | SHARED_WITH_PANEL, "0",     &NoteShiftModule::m_shift_text},
    {"MIDI In",  DR_IN,  DT_MIDI, 0,                                  nullptr, nullptr},
    {"MIDI Out", DR_OUT, DT_MIDI, 0,                                  nullptr, nullptr},
};
// clang-format on

NoteShiftModule::NoteShiftModule(SEHostCallback callback, int32_t host_handle)
    : SEModule_base(callback, host_handle) {
  std::memset(m_playing, NOT_PLAYING, sizeof m_playing);
}

bool NoteShiftModule::DescribePin(int32_t index, SEPinProperties* properties) {
  if (index < 0 || index >= PIN_COUNT) return false;
  const PinRow& row = PINS[index];
  properties->variable_ptr = row.text != nullptr ? &(this->*row.text) : nullptr;
  properties->direction = row.direction;
  properties->datatype = row.datatype;
  properties->flags = row.flags;
  properties->name = row.name;
  if (row.default_value != nullptr) properties->default_value = row.default_value;
  return true;
}

void NoteShiftModule::Open() {
  SEModule_base::Open();
  SetProcessRoutine(Routine<&NoteShiftModule::Sleep>());
}

void NoteShiftModule::Sleep(int32_t, int32_t) { CallHost(HOSTOP_SLEEP); }

void NoteShiftModule::OnInputStatusChange(SEPin* pin) {
  // The host wrote the new text's address into m_shift_text before the event.
  if (pin->m_pin_index == PIN_SHIFT) m_shift = ReadShift(m_shift_text);
}

int32_t NoteShiftModule::ShiftedKey(int32_t channel, int32_t key, bool note_on, bool note_off) {
  int8_t& playing = m_playing[channel][key];
  if (note_on) {
    const int32_t shifted = key + m_shift;
    playing = shifted >= 0 && shifted < NOTES ? static_cast<int8_t>(shifted) : LEFT_OUT;
    return playing;
  }
  // A key that played through here keeps the note it became; one that did
  // not (its note-on came before the module ran) takes today's shift.
  const int32_t shifted = playing != NOT_PLAYING ? playing : key + m_shift;
  if (note_off) playing = NOT_PLAYING;
  return shifted >= 0 && shifted < NOTES ? shifted : LEFT_OUT;
}

void NoteShiftModule::OnMidiData(int32_t time_stamp, int32_t message, int16_t) {
  const auto word = static_cast<uint32_t>(message);
  const uint32_t kind = word & 0xF0;
  uint32_t out = word;
  if (kind == NOTE_ON || kind == NOTE_OFF || kind == KEY_PRESSURE) {
    const auto channel = static_cast<int32_t>(word & 0x0F);
    const auto key = static_cast<int32_t>((word >> 8) & 0x7F);
    const uint32_t velocity = (word >> 16) & 0xFF;
    // A note-on of velocity 0 is a note-off.
    const bool note_on = kind == NOTE_ON && velocity != 0;
    const bool note_off = kind == NOTE_OFF || (kind == NOTE_ON && velocity == 0);
    // A key struck again while its note sounds, under another shift: the
    // note it became ends first, or nothing would ever end it.
    const int8_t sounding = m_playing[channel][key];
    if (note_on && sounding >= 0 && sounding != key + m_shift) {
      CallHost(HOSTOP_SEND_MIDI, PIN_MIDI_OUT,
               static_cast<int32_t>(NOTE_OFF | static_cast<uint32_t>(channel) |
                                    static_cast<uint32_t>(sounding) << 8),
               reinterpret_cast<void*>(static_cast<intptr_t>(time_stamp)));
    }
    const int32_t shifted = ShiftedKey(channel, key, note_on, note_off);
    if (shifted < 0) return;  // beyond the keyboard: the note is left out, and its end too
    out = (word & ~0xFF00u) | (static_cast<uint32_t>(shifted) << 8);
  }
  CallHost(HOSTOP_SEND_MIDI, PIN_MIDI_OUT, static_cast<int32_t>(out),
           reinterpret_cast<void*>(static_cast<intptr_t>(time_stamp)));
}

}  // namespace note_shift
