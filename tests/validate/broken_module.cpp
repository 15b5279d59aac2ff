// A small shaper module with a panel, correct as it stands: "Out" is the
// signed square root of "In", and the panel draws a frame. Each BROKEN_*
// definition builds it with one fault of the kind modrun validate must catch.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>
#include <vector>

#include "SEGUI_base.h"
#include "SEModule_base.h"
#include "test_module_entries.h"

namespace {

constexpr int32_t PIN_IN = 0;
constexpr int32_t PIN_OUT = 1;

class Shaper : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
#if defined(BROKEN_ALLOCATES)
  ~Shaper() override { delete[] m_scratch; }
#endif
#if defined(BROKEN_ALLOCATES_IN_EVENTS)
  // The fault: every status change kept, in a list that grows in the event call.
  void OnInputStatusChange(SEPin* pin) override { m_changes.push_back(pin); }
#endif
#if defined(BROKEN_CLOSE_ANSWERS_OPENED)
  // The fault: the close answers whether there was an open to undo, so an
  // instance the host never opened says its close failed.
  int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override {
    if (opcode != MODOP_CLOSE) return SEModule_base::Dispatch(opcode, index, value, ptr, opt);
    const bool opened = m_opened;
    SEModule_base::Dispatch(opcode, index, value, ptr, opt);  // deletes this
    return opened ? 1 : 0;
  }
#endif

  bool DescribePin(int32_t index, SEPinProperties* p) override {
    if (index == PIN_IN) {
      p->variable_ptr = &m_in;
      p->direction = DR_IN;
      p->name = "In";
      p->default_value = "5.0";
    } else if (index == PIN_OUT) {
      p->variable_ptr = &m_out;
      p->direction = DR_OUT;
      p->name = "Out";
#if defined(BROKEN_HEX_LIST)
    } else if (index == PIN_OUT + 1) {
      // The fault: list values in hexadecimal, which the host reads as
      // decimal, so both items are worth 0 there.
      p->variable_ptr = &m_curve;
      p->direction = DR_IN;
      p->datatype = DT_ENUM;
      p->name = "Curve";
      p->datatype_extra = "Soft=0x10,Hard=0x20";
      p->default_value = "0x10";
      return true;
#endif
    } else {
      return false;
    }
    p->datatype = DT_FSAMPLE;
    return true;
  }

  void Open() override {
#if defined(BROKEN_NULL_CALLBACK)
    // The fault: the host is asked straight through its callback, which may be null.
    m_pin_count = m_host_callback(&m_instance, HOSTOP_GET_PIN_COUNT, 0, 0, nullptr, 0.0f);
#else
    m_pin_count = CallHost(HOSTOP_GET_PIN_COUNT);
#endif
#if defined(BROKEN_CLOSE_ANSWERS_OPENED)
    m_opened = true;
#endif
#if defined(BROKEN_METERS_EVERY_PIN)
    // The fault: every pin the host counts taken for one of the module's
    // own float pins; past the described ones the host hands out no buffer.
    m_buffers.assign(static_cast<size_t>(std::max(m_pin_count, 0)), nullptr);
    for (int32_t pin = 0; pin < m_pin_count; ++pin) {
      m_buffers[pin] = reinterpret_cast<float*>(CallHost(HOSTOP_GET_PIN_BUFFER, pin));
    }
#endif
#if defined(BROKEN_HOST_MINOR_VERSION)
    // The fault: the minor version taken as the rest after the major's
    // whole hundred thousands, of which a host below 100000 has none.
    const int32_t version = CallHost(HOSTOP_GET_HOST_VERSION);
    if (version > 0) m_minor_version = version % (version / 100000 * 100000);
#endif
#if defined(BROKEN_TRUSTS_SHARED_BLOCK)
    // The fault: asked for, the block is taken to be there; a host may
    // store nothing.
    if (m_host_callback != nullptr) {
      CallHost(HOSTOP_GET_SHARED_BLOCK, static_cast<int32_t>(reinterpret_cast<intptr_t>(&m_peaks)),
               PEAK_ENTRIES, const_cast<char*>("Shaper peaks"), -1.0f);
      m_keeps_peaks = true;
    }
#endif
#if defined(BROKEN_REBUILDS_IN_PROCESS)
    m_drift.assign(DRIFT_TABLE, 0.0f);
#endif
    SEModule_base::Open();
    SetProcessRoutine(Routine<&Shaper::Process>());
  }

 protected:
  static float Shape(float x) { return std::copysign(std::sqrt(std::fabs(x)), x); }

  void Process(int32_t offset, int32_t count) {
#if defined(BROKEN_PIN_COUNT_OFF_BY_ONE)
    // The fault: one off, so a host that counts "In" alone leaves "Out" unbound.
    if (m_pin_count < PIN_OUT) return;
#else
    if (m_pin_count <= PIN_OUT) return;
#endif
#if defined(BROKEN_METERS_EVERY_PIN)
    for (float* buffer : m_buffers) {
      for (int32_t k = offset; k < offset + count; ++k)
        m_level = std::max(m_level, std::fabs(buffer[k]));
    }
#endif
#if defined(BROKEN_REBUILDS_IN_PROCESS)
    // The fault: the drift table rebuilt in the process call every 2^18
    // samples, seconds apart at the rates it was tried at.
    m_since_rebuild += count;
    if (m_since_rebuild >= DRIFT_PERIOD) {
      m_since_rebuild = 0;
      for (int pass = 0; pass < DRIFT_PASSES; ++pass) {
        for (size_t i = 0; i < DRIFT_TABLE; ++i)
          m_drift[i] = std::sin(static_cast<float>(i) * 1e-3f + static_cast<float>(pass));
      }
    }
#endif
#if defined(BROKEN_ALLOCATES)
    // The fault: a scratch buffer made anew for every call.
    delete[] m_scratch;
    m_scratch = new float[count + 1];
#endif
    for (int32_t k = offset; k < offset + count; ++k) {
      const float x = m_in[k];
#if defined(BROKEN_WRITES_NAN)
      // The fault: the sign forgotten, so every negative input gives NaN.
      m_out[k] = std::sqrt(x);
#else
      m_out[k] = Shape(x);
#endif
#if defined(BROKEN_TRUSTS_SHARED_BLOCK)
      if (m_keeps_peaks) m_peaks[k % PEAK_ENTRIES] = std::fabs(x);
#endif
    }
  }

  float* m_in = nullptr;
  float* m_out = nullptr;
  int32_t m_pin_count = 0;
#if defined(BROKEN_HEX_LIST)
  int16_t m_curve = 0;
#endif
#if defined(BROKEN_ALLOCATES)
  float* m_scratch = nullptr;
#endif
#if defined(BROKEN_ALLOCATES_IN_EVENTS)
  std::vector<SEPin*> m_changes;
#endif
#if defined(BROKEN_CLOSE_ANSWERS_OPENED)
  bool m_opened = false;
#endif
#if defined(BROKEN_METERS_EVERY_PIN)
  std::vector<float*> m_buffers;
  float m_level = 0.0f;
#endif
#if defined(BROKEN_HOST_MINOR_VERSION)
  int32_t m_minor_version = 0;
#endif
#if defined(BROKEN_TRUSTS_SHARED_BLOCK)
  static constexpr int32_t PEAK_ENTRIES = 64;
  float* m_peaks = nullptr;
  bool m_keeps_peaks = false;
#endif
#if defined(BROKEN_REBUILDS_IN_PROCESS)
  static constexpr size_t DRIFT_TABLE = size_t{1} << 20;
  static constexpr int32_t DRIFT_PERIOD = 1 << 18;
  static constexpr int DRIFT_PASSES = 30;
  std::vector<float> m_drift;
  int32_t m_since_rebuild = 0;
#endif
};

class ShaperPanel : public SEGUI_base {
 public:
  using SEGUI_base::SEGUI_base;

#if defined(BROKEN_ZOOM_PAST_TABLE)
  // The zoom of the widest paint, kept for the next opening. The fault: the
  // table knows widths up to 1024 pixels, and `at` throws past them, which
  // leaves the close unfinished.
  void GuiClose() override {
    static const std::array<int32_t, 4> ZOOM_BY_WIDTH{1, 2, 3, 4};
    saved_zoom = ZOOM_BY_WIDTH.at(static_cast<size_t>(m_widest / 256));
  }
#endif

  void Paint(HDC dc, const int32_t* panel) override {
#if defined(BROKEN_ZOOM_PAST_TABLE)
    m_widest = std::max(m_widest, panel[SE_PANEL_WIDTH] - 1);
#endif
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(40, 90, 160));
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, panel[SE_PANEL_WIDTH] - 1, panel[SE_PANEL_HEIGHT] - 1);
    SelectObject(dc, previous);
#if !defined(BROKEN_LEAKS_PEN)
    // Left out, the fault: the pen outlives the paint.
    DeleteObject(pen);
#endif
  }

#if defined(BROKEN_ZOOM_PAST_TABLE)
 private:
  static inline int32_t saved_zoom = 1;
  int32_t m_widest = 0;
#endif
};

// ---------------------------------------------------------------- more faults
// Faults of processing, time, numbers, latitude, instances and protocol, in
// a shaper of their own kind that is made instead of the plain one.
#if defined(BROKEN_WRITES_PAST_STRETCH) || defined(BROKEN_WRITES_INPUT) ||                  \
    defined(BROKEN_READS_PAST_INPUT) || defined(BROKEN_SLOW_FIRST_CALL) ||                  \
    defined(BROKEN_SPIKES) || defined(BROKEN_SUBNORMALS) || defined(BROKEN_RATE_AT_OPEN) || \
    defined(BROKEN_HANGS_ON_RATE) || defined(BROKEN_HISTORY_FOR_LOWER_RATE) ||              \
    defined(BROKEN_SHARED_STATIC) || defined(BROKEN_UNANNOUNCED_ROUTINE) ||                 \
    defined(BROKEN_ROUTINE_INFO_CACHED) || defined(BROKEN_SENDS_FROM_GUI) ||                \
    defined(BROKEN_PANEL_SLOTS)
#define PLANTED_SHAPER 1

class PlantedShaper;
// The audio instance the panel reaches for (the fault of SENDS_FROM_GUI).
PlantedShaper* last_opened = nullptr;

class PlantedShaper : public Shaper {
 public:
  using Shaper::Shaper;
  ~PlantedShaper() override {
    if (last_opened == this) last_opened = nullptr;
  }

  void Open() override {
    Shaper::Open();
    SetProcessRoutine(Routine<&PlantedShaper::Streaming>());
    last_opened = this;
#if defined(BROKEN_RATE_AT_OPEN)
    // The fault: the smoother's coefficient taken once, from the rate the
    // host may not have set yet.
    m_coefficient = Coefficient();
#endif
#if defined(BROKEN_SHARED_STATIC)
    shared_state = 0.0f;
#endif
#if defined(BROKEN_HISTORY_FOR_LOWER_RATE)
    // The fault: room for the meter's two seconds at the highest rate it
    // was tried at; at a higher one they outgrow it in the processing.
    m_peaks.reserve(2 * 384000 / PEAK_SAMPLES);
#endif
    m_opened = true;
  }

  void SetSampleRate(float rate) override {
    Shaper::SetSampleRate(rate);
#if defined(BROKEN_HANGS_ON_RATE)
    // The fault: it waits for the processing to take the new rate up, as
    // if that ran on a thread of its own; the host calls one at a time.
    m_rate_taken = !m_opened;
    while (!m_rate_taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
#endif
  }

  void OnInputStatusChange(SEPin* pin) override {
    if (pin->m_pin_index != PIN_IN) return;
    // Streaming and static input each have a routine (both shape alike).
    const ProcessRoutine routine = pin->m_status == PIN_STATUS_STREAMING
                                       ? Routine<&PlantedShaper::Streaming>()
                                       : Routine<&PlantedShaper::Static>();
#if defined(BROKEN_UNANNOUNCED_ROUTINE)
    // The fault: the record rewritten by hand; the host is never told.
    m_process_routine = routine;
    m_instance.process = routine.entry;
#else
    SetProcessRoutine(routine);
#endif
  }

#if defined(BROKEN_PANEL_SLOTS)
  // What a panel of this instance shows: the output's level.
  struct Meter {
    float level = 0.0f;
  };
  // The fault: one meter per window the panel may be open in, handed out by
  // a count that a panel's close never takes back; the third panel opened
  // over one instance gets none, and its paint takes one for granted.
  Meter* TakeMeter() { return m_next_slot < METERS ? &m_meters[m_next_slot++] : nullptr; }
#endif

#if defined(BROKEN_ROUTINE_INFO_CACHED)
  int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override {
    if (opcode != MODOP_GET_PROCESS_ROUTINE_INFO)
      return Shaper::Dispatch(opcode, index, value, ptr, opt);
    // The fault: the record filled once, for whichever instance asked first.
    static SEProcessRoutineInfo info{1, sizeof(ProcessRoutine), nullptr, 0};
    if (info.address == nullptr) info.address = &m_process_routine;
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(&info));
  }
#endif

 private:
  void Streaming(int32_t offset, int32_t count) { Run(offset, count); }
  void Static(int32_t offset, int32_t count) { Run(offset, count); }

  void Run(int32_t offset, int32_t count) {
    if (m_pin_count <= PIN_OUT) return;
#if defined(BROKEN_HANGS_ON_RATE)
    m_rate_taken = true;
#endif
#if defined(BROKEN_SLOW_FIRST_CALL)
    // The fault: the table built on the first call instead of in Open.
    if (!m_table_built) {
      for (size_t i = 0; i < TABLE; ++i) m_table[i] = std::sin(static_cast<float>(i) * 1e-3f);
      m_table_built = true;
    }
#endif
#if defined(BROKEN_SPIKES)
    // The fault: every 64th call renormalises the whole table.
    if (++m_calls % 64 == 0) {
      float sum = 1.0f;
      for (size_t i = 0; i < TABLE / 4; ++i) {
        sum = sum * 0.999f + m_table[i];
        m_table[i] = sum * 1e-6f;
      }
    }
#endif
    for (int32_t k = offset; k < offset + count; ++k) {
      float x = m_in[k];
#if defined(BROKEN_READS_PAST_INPUT)
      // The fault: a two-tap average that reaches one past the stretch.
      x = 0.5f * x + 0.5f * m_in[k + 1];
#endif
      float y = Smooth(Shape(x));
#if defined(BROKEN_WRITES_INPUT)
      // The fault: the result goes back into the input, then out from there.
      m_in[k] = y;
      y = m_in[k];
#endif
#if defined(BROKEN_HISTORY_FOR_LOWER_RATE)
      // A meter: one peak for every PEAK_SAMPLES, two seconds of them.
      m_peak = std::max(m_peak, std::fabs(y));
      if (++m_peak_count == PEAK_SAMPLES) {
        m_peaks.push_back(m_peak);
        m_peak = 0.0f;
        m_peak_count = 0;
        if (m_peaks.size() >= static_cast<size_t>(2 * SampleRate() / PEAK_SAMPLES)) m_peaks.clear();
      }
#endif
      m_out[k] = y;
#if defined(BROKEN_PANEL_SLOTS)
      // Full scale and beyond (NaN too) fill the bar.
      for (Meter& meter : m_meters) meter.level = std::fabs(y) < 1.0f ? std::fabs(y) : 1.0f;
#endif
    }
#if defined(BROKEN_WRITES_PAST_STRETCH)
    // The fault: the last value kept one past the stretch, for the next call.
    if (count > 0) m_out[offset + count] = m_out[offset + count - 1];
#endif
  }

  float Coefficient() { return std::exp(-6.2831853f * 1000.0f / SampleRate()); }

  // A smoother where a fault needs state; the rest pass the value on.
  float Smooth(float y) {
#if defined(BROKEN_SUBNORMALS)
    // The fault: the tail decays into subnormals, nothing flushes it to 0.
    const float c = Coefficient();
    m_state = c * m_state + (1.0f - c) * y;
    if (!std::isfinite(m_state)) m_state = 0.0f;
    return m_state;
#elif defined(BROKEN_RATE_AT_OPEN) || defined(BROKEN_SHARED_STATIC)
#if defined(BROKEN_SHARED_STATIC)
    // The fault: one state for all instances.
    float& state = shared_state;
    const float c = Coefficient();
#else
    float& state = m_state;
    const float c = m_coefficient;
#endif
    state = c * state + (1.0f - c) * y;
    if (std::fabs(state) < 1e-30f || !std::isfinite(state)) state = 0.0f;
    return state;
#else
    return y;
#endif
  }

  static constexpr size_t TABLE = size_t{1} << 19;
#if defined(BROKEN_SHARED_STATIC)
  static inline float shared_state = 0.0f;
#endif
  bool m_opened = false;
  float m_state = 0.0f;
  float m_coefficient = 0.0f;
#if defined(BROKEN_HANGS_ON_RATE)
  volatile bool m_rate_taken = true;
#endif
#if defined(BROKEN_SLOW_FIRST_CALL) || defined(BROKEN_SPIKES)
  float m_table[TABLE] = {};
  bool m_table_built = false;
  uint32_t m_calls = 0;
#endif
#if defined(BROKEN_PANEL_SLOTS)
  static constexpr int32_t METERS = 2;
  Meter m_meters[METERS];
  int32_t m_next_slot = 0;
#endif
#if defined(BROKEN_HISTORY_FOR_LOWER_RATE)
  static constexpr int32_t PEAK_SAMPLES = 64;
  std::vector<float> m_peaks;
  float m_peak = 0.0f;
  int32_t m_peak_count = 0;
#endif
};

class PlantedPanel : public ShaperPanel {
 public:
  using ShaperPanel::ShaperPanel;
#if defined(BROKEN_PANEL_SLOTS)
  void GuiOpen(bool flag) override {
    ShaperPanel::GuiOpen(flag);
    if (last_opened != nullptr) m_meter = last_opened->TakeMeter();
  }

  // The frame, and the level as a bar along the left edge.
  void Paint(HDC dc, const int32_t* panel) override {
    ShaperPanel::Paint(dc, panel);
    const int32_t height = panel[SE_PANEL_HEIGHT];
    const RECT bar{0, height - static_cast<LONG>(m_meter->level * height), 2, height};
    HBRUSH brush = CreateSolidBrush(RGB(40, 160, 90));
    FillRect(dc, &bar, brush);
    DeleteObject(brush);
  }

 private:
  PlantedShaper::Meter m_own;  // a panel made without an audio instance
  PlantedShaper::Meter* m_meter = &m_own;

 public:
#endif
#if defined(BROKEN_SENDS_FROM_GUI)
  // The fault: a click restarts the output through the audio instance it
  // found, from the GUI's calls, outside the audio instance's own.
  void OnMouseDown(const int32_t*, int32_t, POINT) override {
    if (last_opened != nullptr && last_opened->InitialisedPinCount() > PIN_OUT) {
      last_opened->CallHost(HOSTOP_PIN_STATUS, PIN_OUT, PIN_STATUS_STREAMING, nullptr);
    }
  }
#endif
};
#endif

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
#if defined(BROKEN_ANY_MODULE_NUMBER)
  // The fault: the library answers for every module number, as if it held
  // as many modules; makeModule makes only module 0.
  module_number = 0;
#endif
  return DescribeTestModule(
      module_number, info, "Shaper", "validate test shaper",
      "A signed square root, built with one fault for modrun validate to find.");
}

#if defined(BROKEN_MISNAMED_MAKE_MODULE)
// The fault: the entry's name capitalised, so the host finds no makeModule.
#define makeModule MakeModule
#endif
SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
#if defined(PLANTED_SHAPER)
  return MakeTestModule<PlantedShaper, PlantedPanel>(module_number, type, callback, host_handle);
#else
  return MakeTestModule<Shaper, ShaperPanel>(module_number, type, callback, host_handle);
#endif
}
