// A small trim module with a panel, correct as it stands: "Out" is "In"
// scaled by the step its "Steps" list picks, kept in a short history, and
// the panel draws a frame and the step's name. Each BROKEN_* definition
// builds it with one fault in its manners: what a call leaves for the whole
// process, its own heap, its pin descriptions, its console, its answers to
// opcodes it does not know.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "SEGUI_base.h"
#include "SEModule_base.h"
#include "test_module_entries.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

constexpr int32_t PIN_IN = 0;
constexpr int32_t PIN_OUT = 1;
constexpr int32_t PIN_STEPS = 2;
constexpr int32_t PIN_LABEL = 3;  // the panel's caption, a GUI pin
constexpr int32_t HISTORY = 4;
#if defined(BROKEN_KEEPS_PIN_TEXT) || defined(BROKEN_READS_PAST_PIN_TEXT)
constexpr int32_t PIN_NAME = 4;  // a text the audio side reads
#endif
constexpr float STEP_GAINS[] = {1.0f, 0.5f, 0.25f};

const char* StepsList() {
#if defined(BROKEN_LIST_VALUES_TWICE)
  // The fault: a value copied with its line and not changed.
  return "Thru=0,Half=1,Quarter=1";
#elif defined(BROKEN_LIST_TEXTS_TWICE)
  // The fault: the item pasted twice; the third step has no name of its own.
  return "Thru,Half,Half";
#elif defined(BROKEN_LIST_FROM_ONE)
  // The fault: the steps counted from 1, and no default, so the pin starts at 0.
  return "Thru=1,Half=2,Quarter=3";
#else
  return "Thru,Half,Quarter";
#endif
}

#if defined(BROKEN_MOVES_BINDING)
// What the module resets at every open, the list pin's variable among it.
struct State {
  int16_t steps = 0;
};
#endif

class Trim : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
  ~Trim() override {
#if defined(BROKEN_MOVES_BINDING)
    delete m_state;
#endif
    std::free(m_history);
#if defined(BROKEN_HEAP_FREES_TWICE)
    // The fault: Close gave the name back to the heap already.
    HeapFree(GetProcessHeap(), 0, m_step_name);
#endif
#if defined(BROKEN_FREES_TWICE)
    // The fault: Close freed it already, and the pointer still holds it.
    std::free(m_label);
#endif
  }

  bool DescribePin(int32_t index, SEPinProperties* p) override {
#if defined(BROKEN_NAMES_IN_GROWING_VECTOR)
    // The fault: each name kept in a vector that grows, so the texts handed
    // out before move with its storage, and the host's pointers dangle.
    static const char* const NAMES[] = {"In", "Out", "Steps", "Label"};
    if (index >= 0 && index < 4) {
      m_names.emplace_back(NAMES[index]);
      const bool described = DescribeTrimPin(index, p);
      p->name = m_names.back().c_str();
      return described;
    }
    return false;
  }

  bool DescribeTrimPin(int32_t index, SEPinProperties* p) {
#endif
    if (index == PIN_IN) {
      p->variable_ptr = &m_in;
      p->direction = DR_IN;
      p->datatype = DT_FSAMPLE;
      p->name = "In";
      p->default_value = "5.0";
    } else if (index == PIN_OUT) {
      p->variable_ptr = &m_out;
      p->direction = DR_OUT;
      p->datatype = DT_FSAMPLE;
      p->name = "Out";
    } else if (index == PIN_STEPS) {
#if defined(BROKEN_MOVES_BINDING)
      p->variable_ptr = m_state != nullptr ? &m_state->steps : &m_steps;
#else
      p->variable_ptr = &m_steps;
#endif
      p->direction = DR_IN;
      p->datatype = DT_ENUM;
      p->name = "Steps";
      p->datatype_extra = StepsList();
#if !defined(BROKEN_LIST_FROM_ONE)
      p->default_value = "0";
#endif
    } else if (index == PIN_LABEL) {
      p->direction = DR_IN;
      p->datatype = DT_TEXT;
      p->name = "Label";
      p->default_value = "Trim";
      p->flags = IO_UI_COMMUNICATION;
#if defined(BROKEN_KEEPS_PIN_TEXT) || defined(BROKEN_READS_PAST_PIN_TEXT)
    } else if (index == PIN_NAME) {
      p->variable_ptr = &m_name;
      p->direction = DR_IN;
      p->datatype = DT_TEXT;
      p->name = "Name";
      p->default_value = "Trim";
#endif
    } else {
      return false;
    }
    return true;
  }

  void Open() override {
    SEModule_base::Open();
#if defined(BROKEN_SETS_LOCALE)
    // The fault: the locale set for the panel's number formatting, for
    // every thread of the process, and never put back.
#if defined(_WIN32)
    std::setlocale(LC_ALL, "English");
#else
    std::setlocale(LC_ALL, "C.UTF-8");
#endif
#endif
#if defined(BROKEN_PRINTS)
    // The fault: a line of debugging output left in.
    std::printf("Trim: open at %g Hz\n", static_cast<double>(SampleRate()));
#endif
    m_history = static_cast<float*>(std::calloc(HISTORY, sizeof(float)));
#if defined(BROKEN_FPE_HANDLER) && !defined(_WIN32)
    // The fault: a handler that turns a division by zero into silence,
    // installed for the whole process in place of the host's.
    std::signal(SIGFPE, SIG_IGN);
#endif
#if defined(BROKEN_THREAD_LOCALE)
    // The fault: the host's thread switched to a locale of its own for
    // parsing decimal commas, and left so (a locale LeakSanitizer counts as
    // leaked in every check, so that build runs it not).
#if defined(_WIN32)
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
#else
    static locale_t numbers = newlocale(LC_NUMERIC_MASK, "C.UTF-8", static_cast<locale_t>(0));
    uselocale(numbers);
#endif
#endif
#if defined(BROKEN_OVERRUNS_HISTORY)
    // The fault: the clear loop runs one past the end.
    if (m_history != nullptr) {
      for (int32_t k = 0; k <= HISTORY; ++k) m_history[k] = 0.0f;
    }
#endif
#if defined(BROKEN_HEAP_OVERRUN)
    // The fault: the step's name sized for its letters, its terminator copied past them.
    m_step_name = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, 7));
    if (m_step_name != nullptr) std::memcpy(m_step_name, "quarter", 8);
#elif defined(BROKEN_HEAP_FREES_TWICE)
    m_step_name = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 8));
#elif defined(BROKEN_ALIGNED_OVERRUN)
    // The fault: four gains cleared a lane of four at a time, the loop's test one off.
    m_lanes = static_cast<float*>(_aligned_malloc(HISTORY * sizeof(float), 16));
    if (m_lanes != nullptr) {
      for (int32_t k = 0; k <= HISTORY; ++k) m_lanes[k] = 0.0f;
    }
#endif
    m_label = static_cast<char*>(std::malloc(8));
#if defined(BROKEN_STRCPY_TEXT)
    // The fault: the label's buffer sized for the short name, the long one copied in.
    if (m_label != nullptr) std::strcpy(m_label, "stepped trim");
#else
    if (m_label != nullptr) std::strcpy(m_label, "trim");
#endif
#if defined(BROKEN_MOVES_BINDING)
    // The fault: the state made anew at open, where the host keeps writing
    // the list pin into the old one.
    if (State* fresh = new (std::nothrow) State) {
      delete m_state;
      m_state = fresh;
    }
#endif
    SetProcessRoutine(Routine<&Trim::Process>());
  }

  void Close() override {
#if defined(BROKEN_FREES_TWICE) || defined(BROKEN_FREES_UNOWNED)
    std::free(m_label);
#else
    std::free(m_label);
    m_label = nullptr;
#endif
#if defined(BROKEN_HEAP_OVERRUN) || defined(BROKEN_HEAP_FREES_TWICE)
    HeapFree(GetProcessHeap(), 0, m_step_name);
#elif defined(BROKEN_ALIGNED_OVERRUN)
    _aligned_free(m_lanes);
    m_lanes = nullptr;
#endif
#if defined(BROKEN_FREES_UNOWNED)
    // The fault: a label that fell back to a literal is freed like a copy.
    m_label = const_cast<char*>("trim");
    std::free(m_label);
#endif
    SEModule_base::Close();
  }

#if defined(BROKEN_ANSWERS_UNKNOWN)
  // The fault: every opcode the module does not handle is said to be done.
  int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) override {
    const int32_t answer = SEModule_base::Dispatch(opcode, index, value, ptr, opt);
    const bool known = opcode == MODOP_OPEN || opcode == MODOP_CLOSE ||
                       opcode == MODOP_SET_SAMPLE_RATE || opcode == MODOP_SET_BLOCK_SIZE ||
                       opcode == MODOP_GET_PIN_PROPERTIES || opcode == MODOP_HOST_NOTICE ||
                       opcode == MODOP_HOST_MESSAGE || opcode == MODOP_GET_PROCESS_ROUTINE_INFO ||
                       opcode == MODOP_INVALID_7 || opcode == MODOP_INVALID_10;
    return known ? answer : 1;
  }
#endif

 private:
  void Process(int32_t offset, int32_t count) {
    if (m_in == nullptr || m_out == nullptr || m_history == nullptr) return;
#if defined(BROKEN_KEEPS_PIN_TEXT)
    // The fault: the name's pointer taken once, where the host lends it only
    // until the pin's next value.
    if (m_name_kept == nullptr) m_name_kept = m_name;
    if (m_name_kept != nullptr) m_name_length = std::strlen(m_name_kept);
#elif defined(BROKEN_READS_PAST_PIN_TEXT)
    // The fault: the name's first eight bytes taken as its tag, however short it is.
    if (m_name != nullptr) std::memcpy(m_name_tag, m_name, sizeof m_name_tag);
#endif
#if defined(BROKEN_MMX_WITHOUT_EMMS)
    // The fault: the history cleared eight bytes at a time through an MMX
    // register, and the x87 registers never handed back with EMMS.
    __asm__ volatile("pxor %%mm0, %%mm0\n\tmovq %%mm0, (%0)\n\tmovq %%mm0, 8(%0)"
                     :
                     : "r"(m_history)
                     : "memory");
#endif
#if defined(BROKEN_STALLS)
    // The fault: the history's statistics written out to a log every few
    // hundred calls, waiting for the disk inside the call.
    if (++m_calls % 256 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
#endif
#if defined(BROKEN_MOVES_BINDING)
    const int16_t steps = m_state != nullptr ? m_state->steps : m_steps;
#else
    const int16_t steps = m_steps;
#endif
    const int32_t step = steps >= 0 && steps < 3 ? steps : 0;
#if defined(BROKEN_FLOAT_CALL_AS_VOID)
    // The fault: a level meter's callback kept in a table of plain actions;
    // the float it returns stays on the x87 stack.
    using Action = void (*)(const float*);
    static volatile Action action = reinterpret_cast<Action>(reinterpret_cast<void*>(&Peak));
    action(m_history);
#endif
#if defined(BROKEN_UNDERRUNS_HISTORY)
    // The fault: the previous sample looked up at position - 1, which is -1
    // at the start of the history.
    if (count > 0) m_history[m_position - 1] = 0.5f * m_history[m_position];
#endif
    for (int32_t k = offset; k < offset + count; ++k) {
      m_history[m_position] = STEP_GAINS[step] * m_in[k];
      m_out[k] = m_history[m_position];
      m_position = (m_position + 1) % HISTORY;
    }
  }

#if defined(BROKEN_FLOAT_CALL_AS_VOID)
  static float Peak(const float* history) {
    float peak = 0.0f;
    for (int32_t k = 0; k < HISTORY; ++k) peak = history[k] > peak ? history[k] : peak;
    return peak;
  }
#endif

  float* m_in = nullptr;
  float* m_out = nullptr;
  int16_t m_steps = 0;
#if defined(BROKEN_KEEPS_PIN_TEXT) || defined(BROKEN_READS_PAST_PIN_TEXT)
  char* m_name = nullptr;
  const char* m_name_kept = nullptr;
  volatile size_t m_name_length = 0;
  char m_name_tag[8] = {};
#endif
#if defined(BROKEN_NAMES_IN_GROWING_VECTOR)
  std::vector<std::string> m_names;
#endif
#if defined(BROKEN_MOVES_BINDING)
  State* m_state = new (std::nothrow) State;
#endif
  float* m_history = nullptr;
  int32_t m_position = 0;
  char* m_label = nullptr;
#if defined(BROKEN_HEAP_OVERRUN) || defined(BROKEN_HEAP_FREES_TWICE)
  char* m_step_name = nullptr;
#elif defined(BROKEN_ALIGNED_OVERRUN)
  float* m_lanes = nullptr;
#endif
#if defined(BROKEN_STALLS)
  uint32_t m_calls = 0;
#endif
};

class TrimPanel : public SEGUI_base {
 public:
  TrimPanel(SEHostCallback callback, int32_t host_handle) : SEGUI_base(callback, host_handle) {
    CallHost(GUIHOSTOP_SET_SIZE, 120, 40);
  }

  void GuiOpen(bool) override {
#if defined(BROKEN_KEEPS_LENT_TEXT)
    // The fault: the caption's pointer kept, where the text was only lent.
    m_caption = reinterpret_cast<const char*>(
        static_cast<intptr_t>(CallHost(GUIHOSTOP_GET_PIN_TEXT, PIN_LABEL)));
#endif
#if defined(BROKEN_CHANGES_DIRECTORY)
    // The fault: the panel looks for its skin beside the library's folder
    // by moving the whole process there.
#if defined(_WIN32)
    SetCurrentDirectoryA("..");
#else
    if (chdir("..") != 0) return;
#endif
#endif
  }

  void Paint(HDC dc, const int32_t* panel) override {
    if (panel == nullptr) return;
    const int32_t width = panel[SE_PANEL_WIDTH], height = panel[SE_PANEL_HEIGHT];
#if defined(BROKEN_LEAVES_BK_MODE)
    // The fault: the label drawn without a box, the host's mode not put back.
    SetBkMode(dc, TRANSPARENT);
#else
    const int previous_mode = SetBkMode(dc, TRANSPARENT);
#endif
#if defined(BROKEN_LEAVES_TEXT_COLOUR)
    // The fault: the label's colour stays for whatever the host draws next.
    SetTextColor(dc, RGB(30, 120, 60));
#else
    const COLORREF previous_colour = SetTextColor(dc, RGB(30, 120, 60));
#endif
#if defined(BROKEN_FONT_LEFT_SELECTED)
    // The fault: the label's font deleted while the host's DC still holds it.
    LOGFONTA face;
    std::memset(&face, 0, sizeof face);
    face.lfHeight = -10;
    std::strcpy(face.lfFaceName, "Terminal");
    HFONT font = CreateFontIndirectA(&face);
    SelectObject(dc, font);
#endif
    // The edges and the caption clipped to the panel; the settings above are
    // made outside the saved state, so what they leave shows.
    const int saved = SaveDC(dc);
    if (saved != 0) IntersectClipRect(dc, 0, 0, width, height);
    HBRUSH brush = CreateSolidBrush(RGB(30, 120, 60));
    const RECT edges[] = {{0, 0, width, 2}, {0, height - 2, width, height}};
    for (const RECT& edge : edges) FillRect(dc, &edge, brush);
    DeleteObject(brush);
#if defined(BROKEN_FONT_LEFT_SELECTED)
    TextOutA(dc, 4, 4, "Trim", 4);
#elif defined(BROKEN_KEEPS_LENT_TEXT)
    if (m_caption != nullptr) TextOutA(dc, 4, 4, m_caption, static_cast<int>(std::strlen(m_caption)));
#else
    const std::string caption = Pin(PIN_LABEL).GetValueText();
    TextOutA(dc, 4, 4, caption.c_str(), static_cast<int>(caption.size()));
#endif
    if (saved != 0) RestoreDC(dc, saved);
#if defined(BROKEN_FONT_LEFT_SELECTED)
    DeleteObject(font);
#endif
#if !defined(BROKEN_LEAVES_TEXT_COLOUR)
    SetTextColor(dc, previous_colour);
#endif
#if !defined(BROKEN_LEAVES_BK_MODE)
    SetBkMode(dc, previous_mode);
#endif
#if defined(BROKEN_LEAVES_MAP_MODE) && defined(_WIN32)
    // The fault: the panel scaled to a logical size, and the mode left so.
    SetMapMode(dc, MM_ISOTROPIC);
#endif
#if defined(BROKEN_REDRAWS_IN_PAINT)
    // The fault: the panel asks to be drawn again whenever it is drawn.
    CallHost(GUIHOSTOP_REDRAW);
#endif
  }

#if defined(BROKEN_KEEPS_LENT_TEXT)
 private:
  const char* m_caption = nullptr;
#endif
};

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  return DescribeTestModule(module_number, info, "Trim", "validate test trim",
                            "A stepped trim with a panel, built with one fault for modrun validate.");
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  return MakeTestModule<Trim, TrimPanel>(module_number, type, callback, host_handle);
}
