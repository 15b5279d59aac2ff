// A small shaper module with a panel, correct as it stands: "Out" is the
// signed square root of "In", and the panel draws a frame. Each BROKEN_*
// definition builds it with one fault of the kind modrun validate must catch.
#include <cmath>
#include <new>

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
    SEModule_base::Open();
    SetProcessRoutine(Routine<&Shaper::Process>());
  }

 private:
  void Process(int32_t offset, int32_t count) {
    if (m_pin_count <= PIN_OUT) return;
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
      m_out[k] = std::copysign(std::sqrt(std::fabs(x)), x);
#endif
    }
  }

  float* m_in = nullptr;
  float* m_out = nullptr;
  int32_t m_pin_count = 0;
#if defined(BROKEN_ALLOCATES)
  float* m_scratch = nullptr;
#endif
};

class ShaperPanel : public SEGUI_base {
 public:
  using SEGUI_base::SEGUI_base;

  void Paint(HDC dc, const int32_t* panel) override {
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
};

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  return DescribeTestModule(module_number, info, "Shaper", "validate test shaper",
                            "A signed square root, built with one fault for modrun validate to find.");
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  return MakeTestModule<Shaper, ShaperPanel>(module_number, type, callback, host_handle);
}
