// A low-pass filter with a slow tremolo after it, "Mode" choosing the
// cutoff; built once per BLIND_* define with one author's mistake in it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(BLIND_NOISE_TIME_SEED)
#include <ctime>
#endif
#if defined(BLIND_WORKER_THREAD)
#include <atomic>
#include <chrono>
#include <thread>
#endif

#include "SEExports.h"
#include "SEModule_base.h"

namespace blind_filter {

enum PinNumber : int32_t { PIN_IN = 0, PIN_MODE = 1, PIN_OUT = 2, PIN_COUNT = 3 };

constexpr double PI = 3.14159265358979323846;
constexpr double LFO_HZ = 2.0;
constexpr float LFO_DEPTH = 0.5f;
constexpr float CUTOFF_HZ[2] = {1000.0f, 5000.0f};
constexpr int32_t TABLE_SIZE = 65536;
constexpr float INPUT_LIMIT = 1000.0f;

class FilterModule : public SEModule_base {
 public:
  FilterModule(SEHostCallback callback, int32_t host_handle)
      : SEModule_base(callback, host_handle) {}

  ~FilterModule() override {
    delete[] m_scratch;
    delete[] m_table;
#if defined(BLIND_WORKER_THREAD)
    // The worker ends by itself once its table is built.
    if (m_worker.joinable()) m_worker.detach();
#endif
  }

  bool DescribePin(int32_t index, SEPinProperties* properties) override {
    switch (index) {
      case PIN_IN:
        properties->variable_ptr = &m_in;
        properties->direction = DR_IN;
        properties->datatype = DT_FSAMPLE;
        properties->name = "In";
        properties->default_value = "0";
        return true;
      case PIN_MODE: {
        properties->variable_ptr = &m_mode;
        properties->direction = DR_IN;
        properties->datatype = DT_ENUM;
        properties->name = "Mode";
        properties->default_value = "0";
#if defined(BLIND_LIST_TEXT_FROM_LOCAL)
        // The items from the cutoff table, so that the two never disagree.
        std::string items;
        for (int i = 0; i < 2; ++i) {
          if (i > 0) items += ",";
          items += "Cutoff " + std::to_string(static_cast<int>(CUTOFF_HZ[i])) + " Hz=" +
                   std::to_string(i);
        }
        properties->datatype_extra = items.c_str();
#else
        properties->datatype_extra = "Cutoff 1000 Hz=0,Cutoff 5000 Hz=1";
#endif
        return true;
      }
      case PIN_OUT:
        properties->variable_ptr = &m_out;
#if defined(BLIND_OUT_DESCRIBED_AS_INPUT)
        properties->direction = DR_IN;
#else
        properties->direction = DR_OUT;
#endif
        properties->datatype = DT_FSAMPLE;
        properties->name = "Out";
        return true;
      default:
        return false;
    }
  }

  void Open() override {
    SEModule_base::Open();
    m_scratch_size = BlockSize();
    m_scratch = new float[m_scratch_size];
#if defined(BLIND_ONEPOLE_RATE_AT_OPEN)
    m_open_rate = SampleRate();
#endif
    UpdateCoefficients();
#if defined(BLIND_NOISE_TIME_SEED)
    std::srand(static_cast<unsigned>(std::time(nullptr)));
#endif
#if defined(BLIND_WORKER_THREAD)
    // The table takes a while: built beside the audio, used once ready.
    m_worker = std::thread([this] {
      auto* table = new float[TABLE_SIZE];
      for (int32_t i = 0; i < TABLE_SIZE; ++i) table[i] = static_cast<float>(std::sin(2.0 * PI * i / TABLE_SIZE));
      m_worker_table = table;
      while (!m_worker_done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
#endif
    SetProcessRoutine(InitialisedPinCount() < PIN_COUNT ? Routine<&FilterModule::ProcessNothing>()
                                                        : Routine<&FilterModule::Process>());
  }

#if !defined(BLIND_ONEPOLE_RATE_AT_OPEN)
  void SetSampleRate(float rate) override {
    SEModule_base::SetSampleRate(rate);
    UpdateCoefficients();
  }
#endif

#if !defined(BLIND_SCRATCH_BLOCK_AT_OPEN)
  void SetBlockSize(int32_t size) override {
    SEModule_base::SetBlockSize(size);
    if (m_scratch == nullptr || size <= m_scratch_size) return;
    delete[] m_scratch;
    m_scratch_size = size;
    m_scratch = new float[m_scratch_size];
  }
#endif

  void OnInputStatusChange(SEPin* pin) override {
    if (pin->m_pin_index == PIN_MODE) UpdateCoefficients();
    if (!m_reported && InitialisedPinCount() == PIN_COUNT) {
      m_reported = true;
      GetPin(PIN_OUT)->TransmitStatusChange(SampleClock(), PIN_STATUS_STREAMING);
    }
  }

 private:
  void UpdateCoefficients() {
#if defined(BLIND_ONEPOLE_RATE_AT_OPEN)
    const float rate = m_open_rate;
#else
    const float rate = SampleRate();
#endif
    if (!(rate > 0.0f)) return;
    const int32_t mode = m_mode == 1 ? 1 : 0;
    m_coefficient = 1.0f - std::exp(static_cast<float>(-2.0 * PI) * CUTOFF_HZ[mode] / rate);
    m_lfo_step = LFO_HZ / rate;
  }

  float Lfo(double phase) {
#if defined(BLIND_LAZY_TABLE_IN_PROCESS) || defined(BLIND_WORKER_THREAD)
    const float* table = m_table;
#if defined(BLIND_WORKER_THREAD)
    if (table == nullptr) table = m_table = m_worker_table;
    if (table == nullptr) return 1.0f;
#endif
    const float sine = table[static_cast<int32_t>(phase * TABLE_SIZE) & (TABLE_SIZE - 1)];
#else
    const float sine = static_cast<float>(std::sin(2.0 * PI * phase));
#endif
    return 1.0f - LFO_DEPTH * 0.5f * (1.0f + sine);
  }

  void ProcessNothing(int32_t, int32_t) {}

  void Process(int32_t buffer_offset, int32_t sample_count) {
#if defined(BLIND_LAZY_TABLE_IN_PROCESS)
    // Built the first time it is needed.
    if (m_table == nullptr) {
      m_table = new float[TABLE_SIZE];
      for (int32_t i = 0; i < TABLE_SIZE; ++i) m_table[i] = static_cast<float>(std::sin(2.0 * PI * i / TABLE_SIZE));
    }
#endif
    const float* in = m_in + buffer_offset;
    float* out = m_out + buffer_offset;
    float* scratch = m_scratch;
    // Held to +-INPUT_LIMIT, a NaN as 0: the filter's state stays finite.
    for (int32_t s = 0; s < sample_count; ++s) {
      const float x = in[s];
      scratch[s] = std::fabs(x) <= INPUT_LIMIT ? x : x > 0.0f ? INPUT_LIMIT : x < 0.0f ? -INPUT_LIMIT : 0.0f;
    }
    float lp = m_lp;
#if defined(BLIND_NAN_ON_SILENCE)
    float peak = m_peak;
#endif
#if defined(BLIND_LFO_PER_CALL)
    // The tremolo moves slowly: one value per call is enough.
    const float lfo = Lfo(m_phase);
    m_phase += m_lfo_step * sample_count;
    m_phase -= std::floor(m_phase);
#elif defined(BLIND_LFO_FROM_CLOCK)
    // The tremolo follows the song position, so that it restarts in step.
    const float clock = static_cast<float>(static_cast<uint32_t>(SampleClock()));
    const float step = static_cast<float>(m_lfo_step);
#endif
    for (int32_t s = 0; s < sample_count; ++s) {
      lp += m_coefficient * (scratch[s] - lp);
#if !defined(BLIND_DENORMAL)
      if (std::fabs(lp) < 1e-20f) lp = 0.0f;
#endif
      float y = lp;
#if defined(BLIND_NAN_ON_SILENCE)
      // Brought up to half scale, whatever the level.
      peak = std::fmax(std::fabs(scratch[s]), peak * 0.9995f);
      y *= 0.5f / peak;
#endif
#if defined(BLIND_LFO_PER_CALL)
      out[s] = y * lfo;
#elif defined(BLIND_LFO_FROM_CLOCK)
      float phase = (clock + static_cast<float>(s)) * step;
      phase -= std::floor(phase);
      out[s] = y * Lfo(phase);
#else
      out[s] = y * Lfo(m_phase);
      m_phase += m_lfo_step;
      if (m_phase >= 1.0) m_phase -= 1.0;
#endif
#if defined(BLIND_NOISE_TIME_SEED)
      // A little dither against the tremolo's steps.
      out[s] += (static_cast<float>(std::rand()) / RAND_MAX - 0.5f) * 1e-5f;
#endif
    }
    m_lp = lp;
#if defined(BLIND_NAN_ON_SILENCE)
    m_peak = peak;
#endif
  }

  float* m_in = nullptr;
  float* m_out = nullptr;
  int16_t m_mode = 0;
  bool m_reported = false;
  float m_coefficient = 0.0f;
  double m_lfo_step = 0.0;
  double m_phase = 0.0;
  float m_lp = 0.0f;
  float* m_scratch = nullptr;
  int32_t m_scratch_size = 0;
  float* m_table = nullptr;
#if defined(BLIND_ONEPOLE_RATE_AT_OPEN)
  float m_open_rate = 44100.0f;
#endif
#if defined(BLIND_NAN_ON_SILENCE)
  float m_peak = 0.0f;
#endif
#if defined(BLIND_WORKER_THREAD)
  std::thread m_worker;
  std::atomic<float*> m_worker_table{nullptr};
  std::atomic<bool> m_worker_done{false};
#endif
};

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Blind Filter";
  info->id = "blind filter";
  info->about = "Blind Filter\nA low pass and a 2 Hz tremolo.";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

constexpr SEMakeInstanceFn MakeInstance = &SENewInstance<FilterModule>;

}  // namespace blind_filter

SE_MODULE_EXPORTS(blind_filter::DescribeModule, blind_filter::MakeInstance)
