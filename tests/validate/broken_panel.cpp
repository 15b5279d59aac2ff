// A small gain module with a panel, correct as it stands: "Out" is half of
// "In", and the panel paints a frame in the colour of its "Frame RGB" pin
// and takes the mouse. Each BROKEN_* definition builds it with one fault of
// the kind modrun validate must catch: in what a call leaves behind (the
// processor's state, the heap, GDI objects, the host's DC, the mouse
// capture), in its texts, or in what its instances share.
#include <xmmintrin.h>

#include <cstdio>
#include <new>

#include "SEGUI_base.h"
#include "SEGdi.h"
#include "SEModule_base.h"
#include "test_module_entries.h"

namespace {

constexpr int32_t PIN_IN = 0;
constexpr int32_t PIN_OUT = 1;
constexpr int32_t PIN_FRAME = 2;
constexpr int32_t FRAME = 3;  // pixels
constexpr int32_t MK_LEFT_BUTTON = 1;
#if defined(BROKEN_LEAKS_PER_OPEN) || defined(BROKEN_OPEN_HALF)
constexpr int32_t TABLE_SIZE = 256;
#endif
#if defined(BROKEN_ALIGNED_SCRATCH)
// Eight samples a lane, aligned for the widest vector unit.
struct alignas(32) Lane {
  float v[8];
};
#endif

class Gain : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
#if defined(BROKEN_OPEN_HALF)
  // The fault: the tables are freed only when both were made.
  ~Gain() override {
    if (m_ready) {
      delete[] m_table;
      delete[] m_curve;
    }
  }
#elif defined(BROKEN_LEAKS_PER_OPEN)
  // The fault: the table made in Open is never freed.
  ~Gain() override = default;
#endif

  bool DescribePin(int32_t index, SEPinProperties* p) override {
    static const char* const DEFAULTS[] = {"5.0", nullptr, "8421504"};
    if (index == PIN_IN) {
      p->variable_ptr = &m_in;
      p->direction = DR_IN;
      p->datatype = DT_FSAMPLE;
      p->name = "In";
    } else if (index == PIN_OUT) {
      p->variable_ptr = &m_out;
      p->direction = DR_OUT;
      p->datatype = DT_FSAMPLE;
      p->name = "Out";
    } else if (index == PIN_FRAME) {
      p->variable_ptr = &m_frame;
      p->direction = DR_IN;
      p->datatype = DT_INT;
      p->name = "Frame RGB";
      p->flags = IO_UI_COMMUNICATION | IO_UI_DSP_SHARED;
    } else {
      return false;
    }
#if defined(BROKEN_SHARED_TEXT)
    // The fault: every default is formatted into the one buffer, so the host
    // reading a kept pointer later finds the last pin's text there.
    static char text[16];
    if (DEFAULTS[index] != nullptr) {
      std::snprintf(text, sizeof text, "%s", DEFAULTS[index]);
      p->default_value = text;
    }
#else
    p->default_value = DEFAULTS[index];
#endif
    return true;
  }

  void Open() override {
    SEModule_base::Open();
#if defined(BROKEN_LEAKS_PER_OPEN)
    m_table = new float[TABLE_SIZE]();
#elif defined(BROKEN_OPEN_HALF)
    m_table = new (std::nothrow) float[TABLE_SIZE]();
    m_curve = new (std::nothrow) float[TABLE_SIZE]();
    m_ready = m_table != nullptr && m_curve != nullptr;
#endif
    SetProcessRoutine(Routine<&Gain::Process>());
  }

 private:
  void Process(int32_t offset, int32_t count) {
#if defined(BROKEN_KEEPS_FTZ)
    // The fault: subnormals flushed for speed, and the host's mode never put back.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    if (m_in == nullptr || m_out == nullptr) return;
#if defined(SOUND_REPORTS_EVERY_CALL)
    // No fault: a status sent from every process call, one of 0 samples too.
    if (InitialisedPinCount() > PIN_OUT) {
      CallHost(HOSTOP_PIN_STATUS, PIN_OUT, PIN_STATUS_STREAMING, nullptr);
    }
#endif
#if defined(BROKEN_ALIGNED_SCRATCH)
    // The fault: an aligned scratch buffer made anew for every call.
    Lane* scratch = new Lane[count / 8 + 1];
    for (int32_t k = 0; k < count; ++k) scratch[k / 8].v[k % 8] = 0.5f * m_in[offset + k];
    for (int32_t k = 0; k < count; ++k) m_out[offset + k] = scratch[k / 8].v[k % 8];
    delete[] scratch;
#else
    for (int32_t k = offset; k < offset + count; ++k) m_out[k] = 0.5f * m_in[k];
#endif
  }

  float* m_in = nullptr;
  float* m_out = nullptr;
  int32_t m_frame = 0;
#if defined(BROKEN_LEAKS_PER_OPEN) || defined(BROKEN_OPEN_HALF)
  float* m_table = nullptr;
#endif
#if defined(BROKEN_OPEN_HALF)
  float* m_curve = nullptr;
  bool m_ready = false;
#endif
};

#if defined(BROKEN_STATIC_COLOUR)
// The fault: one colour for every panel, where each needs its own.
COLORREF frame_colour = 0;
#endif

#if defined(_WIN32) && (defined(BROKEN_LEAVES_TIMER) || defined(BROKEN_LEAVES_WINDOW))
// The panel's blink and its hidden window for notices: both call back into
// this library for as long as they live.
void CALLBACK Blink(HWND, UINT, UINT_PTR, DWORD) {}
LRESULT CALLBACK Notices(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

class GainPanel : public SEGUI_base {
 public:
  GainPanel(SEHostCallback callback, int32_t host_handle) : SEGUI_base(callback, host_handle) {
    CallHost(GUIHOSTOP_SET_SIZE, 120, 80);
  }
#if defined(BROKEN_CACHED_BRUSH)
  ~GainPanel() override { DeleteObject(m_brush); }
#endif

  void GuiOpen(bool) override {
#if !defined(BROKEN_UNSET_COLOUR)
    // Left out, the fault: the colour stays what fresh memory held until the
    // pin first changes.
    ReadColour();
#endif
#if defined(_WIN32) && defined(BROKEN_LEAVES_TIMER)
    // The fault: the blink started with the panel and never killed; after
    // the close it fires into a deleted panel, after the unload into nothing.
    SetTimer(nullptr, 0, 20, &Blink);
#endif
#if defined(_WIN32) && defined(BROKEN_LEAVES_WINDOW)
    // The fault: a message-only window for notices, made with the panel and
    // never destroyed.
    const HINSTANCE self = reinterpret_cast<HINSTANCE>(&__ImageBase);
    WNDCLASSA notices{};
    notices.lpfnWndProc = &Notices;
    notices.hInstance = self;
    notices.lpszClassName = "GainNotices";
    RegisterClassA(&notices);
    CreateWindowExA(0, "GainNotices", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
#endif
  }

  void OnGuiPinValueChange(SEGuiPin* pin) override {
    if (pin->m_pin_index == PIN_FRAME) ReadColour();
  }

  void Paint(HDC dc, const int32_t* panel) override {
    if (panel == nullptr) return;
#if defined(BROKEN_SIXTEEN_PIXEL_GRID)
    // The grid the mouse took, once it has taken one.
    const int32_t width = m_grid_width > 0 ? m_grid_width : panel[SE_PANEL_WIDTH];
    const int32_t height = m_grid_height > 0 ? m_grid_height : panel[SE_PANEL_HEIGHT];
#else
    const int32_t width = panel[SE_PANEL_WIDTH], height = panel[SE_PANEL_HEIGHT];
#endif
#if defined(BROKEN_UNBALANCED_SAVEDC)
    // The fault: the state saved, and an early return that skips its restore.
    SaveDC(dc);
    if (width < 50) return;
#endif
#if defined(BROKEN_LEAKS_REGION)
    // The fault: the clip region is never deleted.
    HRGN clip = CreateRectRgn(0, 0, width, height);
    SelectClipRgn(dc, clip);
#endif
#if defined(BROKEN_CACHED_BRUSH)
    HBRUSH brush = m_brush;
#else
    HBRUSH brush = CreateSolidBrush(Colour());
#endif
    // Within the panel on every side, also on a panel thinner than the frame.
    const LONG bottom_edge = height > FRAME ? height - FRAME : 0;
    const LONG right_edge = width > FRAME ? width - FRAME : 0;
    const RECT edges[] = {{0, 0, width, FRAME < height ? FRAME : height},
                          {0, bottom_edge, width, height},
                          {0, 0, FRAME < width ? FRAME : width, height},
                          {right_edge, 0, width, height}};
    for (const RECT& edge : edges) FillRect(dc, &edge, brush);
#if !defined(BROKEN_CACHED_BRUSH)
    DeleteObject(brush);
#endif
    HPEN pen = CreatePen(PS_SOLID, 1, Colour());
    HGDIOBJ previous = SelectObject(dc, pen);
    // A mark the mouse left outside the panel is drawn at its edge.
    MoveToEx(dc, Inside(FRAME, width), Inside(height / 2, height), nullptr);
    LineTo(dc, Inside(m_mark_x, width), Inside(m_mark_y, height));
#if !defined(BROKEN_LEAVES_PEN_SELECTED)
    // Left out, the fault: the pen is deleted while the host's DC holds it.
    SelectObject(dc, previous);
#else
    (void)previous;
#endif
    DeleteObject(pen);
#if defined(BROKEN_LEAKS_REGION)
    SelectClipRgn(dc, nullptr);
#endif
#if defined(BROKEN_DELETES_SELECTED_PEN)
    PaintMark(dc, width, height);
#endif
#if defined(BROKEN_UNBALANCED_SAVEDC)
    RestoreDC(dc, -1);
#endif
  }

  void OnMouseDown(const int32_t* panel, int32_t, POINT point) override {
    CallHost(GUIHOSTOP_CAPTURE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
#if defined(BROKEN_SIXTEEN_PIXEL_GRID)
    TakeGrid(panel);
#endif
    m_mark_x = point.x;
    m_mark_y = point.y;
    CallHost(GUIHOSTOP_REDRAW);
  }

  void OnMouseMove(const int32_t* panel, int32_t key_bits, POINT point) override {
    if ((key_bits & MK_LEFT_BUTTON) == 0 ||
        CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED, 0, 0, const_cast<int32_t*>(panel)) == 0) {
      return;
    }
#if defined(BROKEN_SIXTEEN_PIXEL_GRID)
    TakeGrid(panel);
#endif
    m_mark_x = point.x;
    m_mark_y = point.y;
    CallHost(GUIHOSTOP_REDRAW);
  }

  void OnMouseUp(const int32_t* panel, int32_t, POINT point) override {
#if defined(BROKEN_KEEPS_CAPTURE)
    // The fault: only a release over the panel gives the capture back.
    if (panel == nullptr || point.x < 0 || point.y < 0 || point.x >= panel[SE_PANEL_WIDTH] ||
        point.y >= panel[SE_PANEL_HEIGHT]) {
      return;
    }
#else
    (void)point;
#endif
    CallHost(GUIHOSTOP_RELEASE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
  }

 private:
#if defined(BROKEN_SIXTEEN_PIXEL_GRID)
  // The fault: the mouse keeps the panel's size for the paint, as a grid
  // of at least 16 pixels; on a smaller panel the paint then draws a frame
  // of 16 past the panel's edges.
  void TakeGrid(const int32_t* panel) {
    if (panel == nullptr) return;
    m_grid_width = panel[SE_PANEL_WIDTH] > 16 ? panel[SE_PANEL_WIDTH] : 16;
    m_grid_height = panel[SE_PANEL_HEIGHT] > 16 ? panel[SE_PANEL_HEIGHT] : 16;
  }
  int32_t m_grid_width = 0;
  int32_t m_grid_height = 0;
#endif

  // The pixel of a row or column of `size` pixels nearest to `at`.
  static int32_t Inside(int32_t at, int32_t size) {
    return at < 0 ? 0 : at > size - 1 ? (size > 0 ? size - 1 : 0) : at;
  }

#if defined(BROKEN_DELETES_SELECTED_PEN)
  // The mark drawn into a bitmap of its own first, as a cache would.
  void PaintMark(HDC dc, int32_t width, int32_t height) {
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous_bitmap = SelectObject(memory, bitmap);
    HPEN pen = CreatePen(PS_SOLID, 1, Colour());
    SelectObject(memory, pen);
    MoveToEx(memory, 0, 0, nullptr);
    LineTo(memory, m_mark_x, m_mark_y);
    SelectObject(memory, previous_bitmap);
    // The fault: the pen is still selected into the memory DC, so Windows
    // refuses this delete, and the DC's own delete leaves the pen behind.
    DeleteObject(pen);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
#endif

  void ReadColour() {
    const COLORREF colour = static_cast<COLORREF>(Pin(PIN_FRAME).GetValueInt());
#if defined(BROKEN_STATIC_COLOUR)
    frame_colour = colour;
#elif defined(BROKEN_CACHED_BRUSH)
    // The fault: a brush for every colour, the one before never deleted.
    m_colour = colour;
    m_brush = CreateSolidBrush(colour);
#else
    m_colour = colour;
#endif
    CallHost(GUIHOSTOP_REDRAW);
  }

  // Red, green and blue alone: the fourth byte would ask for a palette entry.
#if defined(BROKEN_STATIC_COLOUR)
  COLORREF Colour() const { return frame_colour & 0xFFFFFF; }
#else
  COLORREF Colour() const { return m_colour & 0xFFFFFF; }
#endif

#if defined(BROKEN_UNSET_COLOUR)
  COLORREF m_colour;
#else
  COLORREF m_colour = 0;
#endif
#if defined(BROKEN_CACHED_BRUSH)
  HBRUSH m_brush = nullptr;
#endif
  int32_t m_mark_x = 0;
  int32_t m_mark_y = 0;
};

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  return DescribeTestModule(
      module_number, info, "Gain", "validate test gain",
      "Half of its input, with a framed panel, built with one fault for modrun validate.");
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  return MakeTestModule<Gain, GainPanel>(module_number, type, callback, host_handle);
}
