// A MIDI note shift in the shape of examples/note_shift, without a panel:
// "shift" semitones from a text pin; with BLIND_ECHO each note also comes
// again, 100 ms later. Built once per BLIND_* define with one author's
// mistake in it (none: the clean builds).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SEExports.h"
#include "SEModule_base.h"

namespace blind_midi {

enum PinNumber : int32_t { PIN_SHIFT = 0, PIN_MIDI_IN = 1, PIN_MIDI_OUT = 2, PIN_COUNT = 3 };

constexpr uint32_t NOTE_OFF = 0x80;
constexpr uint32_t NOTE_ON = 0x90;
constexpr uint32_t KEY_PRESSURE = 0xA0;
constexpr int32_t SHIFT_RANGE = 12;
constexpr int32_t CHANNELS = 16;
constexpr int32_t NOTES = 128;
constexpr int8_t NOT_PLAYING = -1;
constexpr int8_t LEFT_OUT = -2;
constexpr int32_t ECHO_QUEUE = 256;

int32_t ReadShift(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long shift = std::strtol(text, &end, 10);
  if (end == text) return 0;
  return static_cast<int32_t>(shift < -SHIFT_RANGE ? -SHIFT_RANGE : shift > SHIFT_RANGE ? SHIFT_RANGE : shift);
}

class ShiftModule : public SEModule_base {
 public:
  ShiftModule(SEHostCallback callback, int32_t host_handle) : SEModule_base(callback, host_handle) {
    std::memset(m_playing, NOT_PLAYING, sizeof m_playing);
  }

  bool DescribePin(int32_t index, SEPinProperties* properties) override {
    switch (index) {
      case PIN_SHIFT:
        properties->variable_ptr = &m_shift_text;
        properties->direction = DR_IN;
        properties->datatype = DT_TEXT;
        properties->name = "shift";
        properties->default_value = "0";
        return true;
      case PIN_MIDI_IN:
        properties->direction = DR_IN;
        properties->datatype = DT_MIDI;
        properties->name = "MIDI In";
        return true;
      case PIN_MIDI_OUT:
        properties->direction = DR_OUT;
        properties->datatype = DT_MIDI;
        properties->name = "MIDI Out";
        return true;
      default:
        return false;
    }
  }

  void Open() override {
    SEModule_base::Open();
    SetProcessRoutine(Routine<&ShiftModule::Process>());
  }

  void OnInputStatusChange(SEPin* pin) override {
    if (pin->m_pin_index == PIN_SHIFT) m_shift = ReadShift(m_shift_text);
  }

  void OnMidiData(int32_t time_stamp, int32_t message, int16_t) override {
    const auto word = static_cast<uint32_t>(message);
    const uint32_t kind = word & 0xF0;
    uint32_t out = word;
#if defined(BLIND_ABORT_ON_SYSTEM)
    // Only channel messages travel on a note cable.
    if (kind == 0xF0) std::abort();
#endif
#if defined(BLIND_CC_SHIFTED)
    // Every channel message carries its key in the first data byte.
    if (kind != 0xF0 && kind != 0xE0) {
#else
    if (kind == NOTE_ON || kind == NOTE_OFF || kind == KEY_PRESSURE) {
#endif
      const auto channel = static_cast<int32_t>(word & 0x0F);
#if defined(BLIND_KEY_NOT_MASKED)
      const auto key = static_cast<int32_t>((word >> 8) & 0xFF);
#else
      const auto key = static_cast<int32_t>((word >> 8) & 0x7F);
#endif
      const uint32_t velocity = (word >> 16) & 0xFF;
      const bool note_on = kind == NOTE_ON && velocity != 0;
      const bool note_off = kind == NOTE_OFF || (kind == NOTE_ON && velocity == 0);
#if !defined(BLIND_SHIFT_FORGETS_NOTE)
      // A key struck again under another shift: the note it became ends
      // first, or nothing would ever end it.
      const int8_t sounding = m_playing[channel][key];
      if (note_on && sounding >= 0 && sounding != key + m_shift) {
        const uint32_t end = NOTE_OFF | static_cast<uint32_t>(channel) |
                             static_cast<uint32_t>(sounding) << 8;
        Send(end, time_stamp);
#if defined(BLIND_ECHO)
        Queue(end, time_stamp + EchoDelay());
#endif
      }
#endif
      const int32_t shifted = ShiftedKey(channel, key, note_on, note_off);
      if (shifted < 0) return;
      out = (word & ~0xFF00u) | (static_cast<uint32_t>(shifted) << 8);
    }
#if defined(BLIND_STAMP_BLOCK_START)
    // Sent with the block it arrived in.
    Send(out, m_block_clock);
#else
    Send(out, time_stamp);
#endif
#if defined(BLIND_ECHO)
    if (kind == NOTE_ON || kind == NOTE_OFF) Queue(out, time_stamp + EchoDelay());
#endif
  }

 private:
  int32_t ShiftedKey(int32_t channel, int32_t key, bool note_on, bool note_off) {
#if defined(BLIND_SHIFT_FORGETS_NOTE)
    // The note's end takes the shift as its start did.
    (void)channel;
    (void)note_on;
    (void)note_off;
    const int32_t shifted = key + m_shift;
    return shifted >= 0 && shifted < NOTES ? shifted : LEFT_OUT;
#else
    int8_t& playing = m_playing[channel][key];
    if (note_on) {
      const int32_t shifted = key + m_shift;
      playing = shifted >= 0 && shifted < NOTES ? static_cast<int8_t>(shifted) : LEFT_OUT;
      return playing;
    }
    const int32_t shifted = playing != NOT_PLAYING ? playing : key + m_shift;
    if (note_off) playing = NOT_PLAYING;
    return shifted >= 0 && shifted < NOTES ? shifted : LEFT_OUT;
#endif
  }

  void Send(uint32_t word, int32_t stamp) {
    CallHost(HOSTOP_SEND_MIDI, PIN_MIDI_OUT, static_cast<int32_t>(word),
             reinterpret_cast<void*>(static_cast<intptr_t>(stamp)));
  }

#if defined(BLIND_ECHO)
  int32_t EchoDelay() {
#if defined(BLIND_MIDI_DELAY_44100)
    return 4410;  // 100 ms
#else
    return static_cast<int32_t>(0.1f * SampleRate() + 0.5f);
#endif
  }

  void Queue(uint32_t word, int32_t clock) {
    if (m_echo_count == ECHO_QUEUE) return;  // a full queue drops the echo, on and off alike
    uint32_t echoed = word;
    if ((word & 0xF0) == NOTE_ON) echoed = (word & ~0xFF0000u) | ((((word >> 16) & 0x7F) + 1) / 2 << 16);
    m_echo[m_echo_count++] = Echo{clock, echoed};
  }
#endif

  void Process(int32_t, int32_t sample_count) {
    m_block_clock = SampleClock();
#if defined(BLIND_ECHO)
    // Due echoes in their order; what stays is compacted to the front.
    const uint32_t start = static_cast<uint32_t>(m_block_clock);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_echo_count; ++i) {
      const uint32_t distance = static_cast<uint32_t>(m_echo[i].clock) - start;
      if (distance < static_cast<uint32_t>(sample_count)) {
        Send(m_echo[i].word, m_echo[i].clock);
      } else {
        m_echo[kept++] = m_echo[i];
      }
    }
    m_echo_count = kept;
    if (m_echo_count > 0) return;
#else
    (void)sample_count;
#endif
    CallHost(HOSTOP_SLEEP);
  }

  const char* m_shift_text = nullptr;
  int32_t m_shift = 0;
  int32_t m_block_clock = 0;
#if defined(BLIND_ECHO)
  struct Echo {
    int32_t clock;
    uint32_t word;
  };
  Echo m_echo[ECHO_QUEUE];
  int32_t m_echo_count = 0;
#endif
  // Last: what each key's note-on became.
  int8_t m_playing[CHANNELS][NOTES];
};

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Blind Note Shift";
  info->id = "blind note shift";
  info->about = "Blind Note Shift\nShifts every note by the shift's semitones.";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

constexpr SEMakeInstanceFn MakeInstance = &SENewInstance<ShiftModule>;

}  // namespace blind_midi

SE_MODULE_EXPORTS(blind_midi::DescribeModule, blind_midi::MakeInstance)
