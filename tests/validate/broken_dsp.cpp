// A small tremolo with an echo and a MIDI transposer, correct as it stands:
// "Out" is "In" (clipped to +-10) through a one-pole smoother of 2 ms, its
// level swung by a 5 Hz sine, with a quarter of it again 1 ms later; notes
// from "MIDI In" go to "MIDI Out" moved by "Transpose", each note-off to the
// key its note-on went to. It reports "Out" streaming, and static once the
// input has stood at 0 and the smoother and the echo have come to rest, then
// sleeps. Each BROKEN_* definition builds it with one mistake of the kind
// authors of such code make; the checks that hold any module to what sound
// modules keep must find each.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "SEGUI_base.h"
#include "SEModule_base.h"
#include "test_module_entries.h"

namespace {

constexpr int32_t PIN_IN = 0;
constexpr int32_t PIN_OUT = 1;
constexpr int32_t PIN_MIDI_IN = 2;
constexpr int32_t PIN_MIDI_OUT = 3;
constexpr int32_t PIN_TRANSPOSE = 4;
constexpr int32_t PINS = 5;

constexpr double PI = 3.14159265358979323846;
constexpr double LFO_HZ = 5.0;
constexpr double SMOOTHING_SECONDS = 0.002;
constexpr double ECHO_SECONDS = 0.001;
constexpr float ECHO_LEVEL = 0.25f;
constexpr int32_t ECHO_ROOM = 1024;   // 1 ms at 768000 Hz fits
constexpr int32_t LINE_ROOM = 16384;  // the largest block
constexpr float CLIP = 10.0f;
constexpr float REST = 1e-20f;  // below this the smoother counts as settled

class Tremor : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;

  bool DescribePin(int32_t index, SEPinProperties* p) override {
    switch (index) {
      case PIN_IN:
        p->variable_ptr = &m_in;
        p->direction = DR_IN;
        p->datatype = DT_FSAMPLE;
        p->name = "In";
        p->default_value = "0";
        return true;
      case PIN_OUT:
        p->variable_ptr = &m_out;
        p->direction = DR_OUT;
        p->datatype = DT_FSAMPLE;
        p->name = "Out";
        return true;
      case PIN_MIDI_IN:
        p->direction = DR_IN;
        p->datatype = DT_MIDI;
        p->name = "MIDI In";
        return true;
      case PIN_MIDI_OUT:
        p->direction = DR_OUT;
        p->datatype = DT_MIDI;
        p->name = "MIDI Out";
        return true;
      case PIN_TRANSPOSE:
        p->variable_ptr = &m_transpose;
        p->direction = DR_IN;
        p->datatype = DT_ENUM;
        p->name = "Transpose";
        p->datatype_extra = "None=0,Octave up=12,Fifth up=7,Octave down=-12";
        p->default_value = "0";
        return true;
      default:
        return false;
    }
  }

  void Open() override {
    std::fill(&m_sent_key[0][0], &m_sent_key[0][0] + 16 * 128, int16_t{-1});
    m_pin_count = CallHost(HOSTOP_GET_PIN_COUNT);
    SEModule_base::Open();
#if defined(BROKEN_DITHER_FROM_TIME)
    // The mistake: the dither's generator seeded from the time of day.
    m_noise = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
    SetProcessRoutine(Routine<&Tremor::Process>());
  }

  void OnInputStatusChange(SEPin* pin) override {
    if (pin->m_pin_index != PIN_IN || m_pin_count < PINS) return;
    m_input_streaming = pin->m_status == PIN_STATUS_STREAMING;
    Wake(SampleClock());
#if defined(BROKEN_STATIC_WHEN_INPUT_STATIC)
    // The mistake: the output's status copied from the input's, though the
    // sine keeps moving the output while the input stands still.
    if (!m_input_streaming) {
      GetPin(PIN_OUT)->TransmitStatusChange(SampleClock(), PIN_STATUS_STATIC);
      m_reported_streaming = false;
    }
#endif
  }

  void OnMidiData(int32_t time_stamp, int32_t message, int16_t) override {
    if (m_pin_count < PINS) return;
    const uint32_t word = static_cast<uint32_t>(message);
    const uint32_t kind = word & 0xF0;
    uint32_t key = (word >> 8) & 0xFF;
    uint32_t velocity = (word >> 16) & 0xFF;
#if defined(BROKEN_MASKS_ONLY_NOTE_ONS)
    // The mistake: a note-on's key masked to MIDI's 7 bits, so that a
    // damaged byte still plays; its note-off is passed on as it came.
    if (kind == 0x90 && velocity > 0) key &= 0x7F;
#endif
#if defined(BROKEN_DROPS_ZERO_CONTROLLERS)
    // The mistake: a control change to 0 taken for an empty message and
    // dropped, and a pedal's release with it.
    if (kind == 0xB0 && velocity == 0) return;
#endif
    if ((kind != 0x80 && kind != 0x90) || key > 127 || velocity > 127) {
      Send(time_stamp, message);
      return;
    }
    const uint32_t channel = word & 0x0F;
#if defined(BROKEN_VELOCITY_FLOOR)
    // The mistake: a floor for soft notes, applied to every 0x9n message,
    // velocity-0 note-offs included.
    if (kind == 0x90) velocity = std::max<uint32_t>(velocity, 20);
#endif
    const bool on = kind == 0x90 && velocity > 0;
    int32_t moved;
#if defined(BROKEN_STUCK_AFTER_TRANSPOSE)
    // The mistake: the note-off moved by the setting in force now, which
    // may not be the one its note-on was moved by.
    moved = static_cast<int32_t>(key) + m_transpose;
    (void)on;
#else
    int16_t& sent = m_sent_key[channel][key];
    if (on) {
      // A key struck again while it sounds: the note it sent ends first.
      if (sent >= 0) Send(time_stamp, static_cast<int32_t>(0x80 | channel | sent << 8 | 64 << 16));
      moved = static_cast<int32_t>(key) + m_transpose;
      sent = moved < 0 || moved > 127 ? int16_t{-1} : static_cast<int16_t>(moved);
    } else {
      moved = sent;
      sent = -1;
    }
#endif
    if (moved < 0 || moved > 127) return;
    Send(time_stamp,
         static_cast<int32_t>(kind | channel | static_cast<uint32_t>(moved) << 8 | velocity << 16));
  }

 private:
  void Send(int32_t time_stamp, int32_t word) {
    int32_t pin = PIN_MIDI_OUT;
#if defined(BROKEN_MIDI_TO_WRONG_PIN)
    // The mistake: the output's number from before "MIDI In" was added.
    pin = PIN_MIDI_OUT - 2;
#endif
#if defined(BROKEN_STAMPS_AHEAD)
    // The mistake: a millisecond of humanising delay put into the stamp, as
    // if the host kept the message until then.
    time_stamp += static_cast<int32_t>(std::lround(0.001 * SampleRate()));
#endif
    CallHost(HOSTOP_SEND_MIDI, pin, word,
             reinterpret_cast<void*>(static_cast<intptr_t>(time_stamp)));
  }

  void Wake(int32_t clock) {
    if (m_reported_streaming) return;
    GetPin(PIN_OUT)->TransmitStatusChange(clock, PIN_STATUS_STREAMING);
    m_reported_streaming = true;
  }

  double Coefficient() const {
    double rate = const_cast<Tremor*>(this)->SampleRate();
#if defined(BROKEN_COEFFICIENT_AT_44100)
    // The mistake: the smoother's coefficient worked out for 44100 Hz.
    rate = 44100.0;
#endif
    return std::exp(-1.0 / (SMOOTHING_SECONDS * rate));
  }

  int32_t EchoDelay() {
    double rate = SampleRate();
#if defined(BROKEN_ECHO_AT_44100)
    // The mistake: the echo's delay counted in samples at 44100 Hz.
    rate = 44100.0;
#endif
    return std::clamp(static_cast<int32_t>(std::lround(ECHO_SECONDS * rate)), 1, ECHO_ROOM - 1);
  }

  // The sine's sample, the phasor's sine unless a mistake takes it elsewhere.
  double LfoSine(int32_t offset, int32_t k, double sine) {
#if defined(BROKEN_LFO_FROM_FLOAT_CLOCK)
    // The mistake: the phase from the sample clock held in a float.
    const float clock =
        static_cast<float>(static_cast<uint32_t>(SampleClock())) + static_cast<float>(k - offset);
    const double phase =
        std::fmod(static_cast<double>(clock * static_cast<float>(LFO_HZ / SampleRate())), 1.0);
    (void)sine;
    return std::sin(2.0 * PI * phase);
#else
    (void)offset;
    (void)k;
    return sine;
#endif
  }

  void Process(int32_t offset, int32_t count) {
    if (m_pin_count < PINS) return;
    const double a = Coefficient();
    // The sine as a phasor turned by one step a sample: a sine a call, not a sample.
    const double turn = 2.0 * PI * LFO_HZ / SampleRate();
    const double turn_cos = std::cos(turn), turn_sin = std::sin(turn);
    int32_t delay = EchoDelay();
#if defined(BROKEN_LFO_PER_CALL)
    // The mistake: the phasor kept in a local, so every call starts it anew.
    double lfo_cos = 1.0, lfo_sin = 0.0;
#else
    double lfo_cos = m_lfo_cos, lfo_sin = m_lfo_sin;
#endif
    bool resting = !m_input_streaming;
#if defined(BROKEN_SMOOTHER_PER_CALL)
    // The mistake: the smoother stepped once a call, for the whole stretch.
    if (count > 0) {
      const float x0 = std::clamp(m_in[offset], -CLIP, CLIP);
      m_state = x0 + std::pow(a, count) * (m_state - x0);
    }
#endif
    for (int32_t k = offset; k < offset + count; ++k) {
      const float x = std::clamp(m_in[k], -CLIP, CLIP);
#if defined(BROKEN_STATIC_INPUT_UNSMOOTHED)
      // The mistake: a static input is taken as smooth already, so the
      // smoother jumps to it where it would glide.
      if (!m_input_streaming) m_state = x;
#endif
#if !defined(BROKEN_SMOOTHER_PER_CALL)
      m_state = x + a * (m_state - x);
#endif
#if !defined(BROKEN_KEEPS_NAN)
      // What came in as NaN or infinity must not stay in the state.
      if (!std::isfinite(m_state)) m_state = 0.0;
#endif
      if (std::fabs(m_state) < REST) m_state = 0.0;
      const float gain = static_cast<float>(0.75 + 0.25 * LfoSine(offset, k, lfo_sin));
      const float smoothed = static_cast<float>(m_state) * gain;
      const double next_cos = lfo_cos * turn_cos - lfo_sin * turn_sin;
      lfo_sin = lfo_sin * turn_cos + lfo_cos * turn_sin;
      lfo_cos = next_cos;
      // Back onto the unit circle now and then, counted in samples, not calls.
      if ((++m_turns & 4095u) == 0) {
        const double r = 1.0 / std::sqrt(lfo_cos * lfo_cos + lfo_sin * lfo_sin);
        lfo_cos *= r;
        lfo_sin *= r;
      }
#if defined(BROKEN_DELAY_BY_OFFSET)
      // The mistake: the echo line indexed by the sample's place in the
      // block, so the echo comes a block later, however long that is (its
      // author waits a whole line of quiet before resting).
      delay = LINE_ROOM;
      const float echo = m_line[k];
      m_line[k] = smoothed;
#else
      const float echo = m_echo[(m_write + ECHO_ROOM - delay) % ECHO_ROOM];
      m_echo[m_write] = smoothed;
      m_write = (m_write + 1) % ECHO_ROOM;
#endif
      float y = smoothed + ECHO_LEVEL * echo;
#if defined(BROKEN_DITHER_FROM_TIME)
      // A whisper of dither under the sound, none in silence.
      m_noise = m_noise * 1664525u + 1013904223u;
      y += smoothed * static_cast<float>(static_cast<int32_t>(m_noise)) * 1e-15f;
#endif
      m_out[k] = y;
      m_quiet = smoothed == 0.0f ? std::min(m_quiet + 1, LINE_ROOM + 1) : 0;
      resting = resting && x == 0.0f;
    }
    m_lfo_cos = lfo_cos;
    m_lfo_sin = lfo_sin;
#if defined(BROKEN_SLEEPS_WHILE_RINGING)
    // The mistake: asleep as soon as the input stands at 0, while the
    // smoother and the echo still ring.
    if (!m_input_streaming && count > 0 && m_in[offset + count - 1] == 0.0f) {
      CallHost(HOSTOP_SLEEP);
      return;
    }
#endif
    // At rest once the input stands at 0 and nothing of it is left in the
    // smoother or the echo line; the output is then 0 and stays so.
    resting = resting && m_state == 0.0 && m_quiet > delay;
    if (count > 0 && resting) {
      if (m_reported_streaming) {
        // The clock wraps as the host's does: counted unsigned past 2^31.
        const uint32_t last =
            static_cast<uint32_t>(SampleClock()) + static_cast<uint32_t>(count - 1);
        GetPin(PIN_OUT)->TransmitStatusChange(static_cast<int32_t>(last), PIN_STATUS_STATIC);
        m_reported_streaming = false;
      }
      CallHost(HOSTOP_SLEEP);
    } else if (count > 0) {
#if !defined(BROKEN_STATIC_WHEN_INPUT_STATIC)
      Wake(SampleClock());
#endif
    }
  }

  float* m_in = nullptr;
  float* m_out = nullptr;
  int16_t m_transpose = 0;
  int32_t m_pin_count = 0;
  bool m_input_streaming = false;
  bool m_reported_streaming = false;
  double m_state = 0.0;
  double m_lfo_cos = 1.0;  // the sine's phasor
  double m_lfo_sin = 0.0;
  uint32_t m_turns = 0;
  float m_echo[ECHO_ROOM] = {};
  int32_t m_write = 0;
  int32_t m_quiet = 0;  // zeros written to the echo line since the last sound
#if defined(BROKEN_DELAY_BY_OFFSET)
  float m_line[LINE_ROOM] = {};
#endif
#if defined(BROKEN_DITHER_FROM_TIME)
  uint32_t m_noise = 0;
#endif
  int16_t m_sent_key[16][128];  // the key each sounding note went out on; -1: none
};

class TremorPanel : public SEGUI_base {
 public:
  using SEGUI_base::SEGUI_base;
};

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  return DescribeTestModule(module_number, info, "Tremor", "validate test tremor",
                            "A tremolo with an echo and a transposer, built with one mistake "
                            "for modrun validate to find.");
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  return MakeTestModule<Tremor, TremorPanel>(module_number, type, callback, host_handle);
}
