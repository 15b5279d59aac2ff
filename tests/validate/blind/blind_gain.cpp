// A gain module in the shape of examples/gain, built once per BLIND_*
// define with one author's mistake in it (none: the clean build).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(BLIND_FTZ_IN_OPEN)
#include <xmmintrin.h>
#endif
#if defined(BLIND_CHDIR_IN_OPEN)
#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif
#endif

#if defined(BLIND_FILE_LOG_IN_PROCESS)
#include <cstdio>
#endif

#include "SEExports.h"
#include "SEModule_base.h"

namespace blind_gain {

constexpr float OUTPUT_LIMIT = 1000.0f;

enum PinNumber : int32_t { PIN_IN = 0, PIN_GAIN = 1, PIN_OUT = 2, PIN_COUNT = 3 };

float Limited(float value) { return std::clamp(value, -OUTPUT_LIMIT, OUTPUT_LIMIT); }

class GainModule : public SEModule_base {
 public:
  GainModule(SEHostCallback callback, int32_t host_handle) : SEModule_base(callback, host_handle) {}

  bool DescribePin(int32_t index, SEPinProperties* properties) override {
    struct Row {
      const char* name;
      int32_t direction;
      const char* default_value;
      float* GainModule::*buffer;
    };
    static const Row ROWS[PIN_COUNT] = {
        {"In", DR_IN, "0", &GainModule::m_in},
        {"Gain", DR_IN, "10", &GainModule::m_gain},
        {"Out", DR_OUT, nullptr, &GainModule::m_out},
    };
    if (index < 0 || index >= PIN_COUNT) return false;
    properties->variable_ptr = &(this->*ROWS[index].buffer);
    properties->direction = ROWS[index].direction;
    properties->datatype = DT_FSAMPLE;
    properties->name = ROWS[index].name;
    if (ROWS[index].default_value != nullptr) properties->default_value = ROWS[index].default_value;
    return true;
  }

  void Open() override {
#if defined(BLIND_OPEN_WITHOUT_BASE)
    // The pins are described already; nothing else to set up.
#else
    SEModule_base::Open();
#endif
#if defined(BLIND_X87_SINGLE_PRECISION)
    // Single precision is all a gain needs, and the x87 divides faster so.
    uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    control = static_cast<uint16_t>(control & ~0x0300);
    __asm__ __volatile__("fldcw %0" : : "m"(control));
#endif
#if defined(BLIND_FTZ_IN_OPEN)
    // Flush denormals to zero so that the gain never slows down on a tail.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
#if defined(BLIND_CHDIR_IN_OPEN)
    // Presets are read by their plain names from the temporary folder.
#if defined(_WIN32)
    const char* temp = std::getenv("TEMP");
    _chdir(temp != nullptr ? temp : "C:\\");
#else
    if (chdir("/tmp") != 0) return;
#endif
#endif
    ChooseRoutine();
  }

  void OnInputStatusChange(SEPin* pin) override {
    const bool streaming = pin->m_status == PIN_STATUS_STREAMING;
    const float value = streaming ? 0.0f : pin->SampleValue();
    switch (pin->m_pin_index) {
      case PIN_IN:
        m_in_streaming = streaming;
        m_in_value = value;
        break;
      case PIN_GAIN:
        m_gain_streaming = streaming;
        m_gain_value = value;
        break;
      default:
        return;
    }
    m_clock = SampleClock();
#if defined(BLIND_STATIC_HELD)
    s_held = Limited(m_in_value * m_gain_value);
#endif
    ReportOut(PIN_STATUS_STREAMING);
    ChooseRoutine();
  }

 private:
  void ChooseRoutine() {
    if (InitialisedPinCount() < PIN_COUNT) {
      SetProcessRoutine(Routine<&GainModule::ProcessWithoutPins>());
    } else if (m_in_streaming && m_gain_streaming) {
      SetProcessRoutine(Routine<&GainModule::ProcessBothStreaming>());
#if defined(BLIND_SLEEP_WHILE_STREAMING)
      // A static gain means a held output.
    } else if (!m_gain_streaming) {
      m_hold_countdown = BlockSize();
      SetProcessRoutine(Routine<&GainModule::ProcessStatic>());
#endif
    } else if (m_in_streaming) {
      SetProcessRoutine(Routine<&GainModule::ProcessInStreaming>());
    } else if (m_gain_streaming) {
      SetProcessRoutine(Routine<&GainModule::ProcessGainStreaming>());
    } else {
      m_hold_countdown = BlockSize();
      SetProcessRoutine(Routine<&GainModule::ProcessStatic>());
    }
  }

  void ReportOut(int32_t status) {
    if (status == m_out_status || InitialisedPinCount() <= PIN_OUT) return;
    m_out_status = status;
    GetPin(PIN_OUT)->TransmitStatusChange(m_clock, status);
  }

  void ProcessBothStreaming(int32_t buffer_offset, int32_t sample_count) {
    const float* in = m_in + buffer_offset;
    const float* gain = m_gain + buffer_offset;
    float* out = m_out + buffer_offset;
    for (int32_t s = 0; s < sample_count; ++s) out[s] = Limited(in[s] * gain[s]);
  }

  void ProcessInStreaming(int32_t buffer_offset, int32_t sample_count) {
    const float gain = m_gain_value;
#if defined(BLIND_FILE_LOG_IN_PROCESS)
    // A trace of every call, to see what the host sends.
    {
      if (std::FILE* log = std::fopen("blind_gain_trace.log", "a")) {
        std::fprintf(log, "%d %d %g\n", static_cast<int>(buffer_offset), static_cast<int>(sample_count), gain);
        std::fclose(log);
      }
    }
#endif
#if defined(BLIND_UNROLL_BY_4)
    // Four at a time: blocks come in multiples of four.
    const float* in = m_in + buffer_offset;
    float* out = m_out + buffer_offset;
    for (int32_t s = 0; s < sample_count; s += 4) {
      out[s] = Limited(in[s] * gain);
      out[s + 1] = Limited(in[s + 1] * gain);
      out[s + 2] = Limited(in[s + 2] * gain);
      out[s + 3] = Limited(in[s + 3] * gain);
    }
#elif defined(BLIND_IGNORES_OFFSET)
    // The stretch is taken from the buffer's start.
    (void)buffer_offset;
    for (int32_t s = 0; s < sample_count; ++s) m_out[s] = Limited(m_in[s] * gain);
#else
    const float* in = m_in + buffer_offset;
    float* out = m_out + buffer_offset;
    for (int32_t s = 0; s < sample_count; ++s) out[s] = Limited(in[s] * gain);
#endif
  }

  void ProcessGainStreaming(int32_t buffer_offset, int32_t sample_count) {
    const float* gain = m_gain + buffer_offset;
    float* out = m_out + buffer_offset;
    const float in = m_in_value;
    for (int32_t s = 0; s < sample_count; ++s) out[s] = Limited(in * gain[s]);
  }

  void ProcessStatic(int32_t buffer_offset, int32_t sample_count) {
    if (sample_count <= 0) return;
    if (buffer_offset == 0) m_clock = SampleClock();
#if defined(BLIND_STATIC_HELD)
    // Worked out once at the change, not per call.
    const float held = s_held;
#else
    const float held = Limited(m_in_value * m_gain_value);
#endif
    float* out = m_out + buffer_offset;
    for (int32_t s = 0; s < sample_count; ++s) out[s] = held;
    m_clock += sample_count;
    m_hold_countdown = m_hold_countdown > sample_count ? m_hold_countdown - sample_count : 0;
    if (m_hold_countdown > 0) return;
    if (m_out_status == PIN_STATUS_STREAMING) ReportOut(PIN_STATUS_CHANGED);
    CallHost(HOSTOP_SLEEP);
  }

  void ProcessWithoutPins(int32_t, int32_t) { CallHost(HOSTOP_SLEEP); }

  float* m_in = nullptr;
  float* m_gain = nullptr;
  float* m_out = nullptr;
  float m_in_value = 0.0f;
  float m_gain_value = 0.0f;
  bool m_in_streaming = false;
  bool m_gain_streaming = false;
  int32_t m_out_status = PIN_STATUS_STATIC;
  int32_t m_clock = 0;
  int32_t m_hold_countdown = 0;
#if defined(BLIND_STATIC_HELD)
  static float s_held;
#endif
};

#if defined(BLIND_STATIC_HELD)
float GainModule::s_held = 0.0f;
#endif

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Blind Gain";
  info->id = "blind gain";
  info->about = "Blind Gain\nOut is In times Gain.";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

constexpr SEMakeInstanceFn MakeInstance = &SENewInstance<GainModule>;

}  // namespace blind_gain

SE_MODULE_EXPORTS(blind_gain::DescribeModule, blind_gain::MakeInstance)
