// A module that exists to prove the reference host right: one pin of each
// kind, routines that copy, sleep and switch, MIDI echo, and a GUI that
// writes a pin, reads values and paints. It reports what it sees through
// the private requests of probe_protocol.h.
#include <cstdio>
#include <new>

#include "SEGUI_base.h"
#include "SEModule_base.h"
#include "probe_protocol.h"

using namespace probe;

namespace {

// Lets a clock or time stamp travel in the callback's pointer argument. The step through intptr_t
// widens the integer before the cast.
void* AsPtr(int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }
// Used by AttachBlock to send the address of a pointer member in the callback's integer index
// argument.
int32_t AsInt(const void* address) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(address));
}

// The audio side. Open picks a process routine from the mode, a status change on the mode pin
// picks again, and the routines themselves can sleep or hand over to another. Each callback
// reports before it acts, so the tests can follow the order of events.
class ProbeAudio : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;

  // The range check comes before the table is read. A host older than MIN_HOST_VERSION gets no
  // description at all.
  bool DescribePin(int32_t index, SEPinProperties* p) override {
    if (index < 0 || index >= DESCRIPTION_COUNT) return false;
    if (CallHost(HOSTOP_GET_HOST_VERSION) < MIN_HOST_VERSION) return false;
    const PinRow& row = PINS[index];
    // Signal and Out are read straight from members, while Control and Extra have none in Member
    // and are reached through Buffer.
    p->variable_ptr = row.bound ? Member(index) : nullptr;
    p->direction = row.direction;
    p->datatype = row.datatype;
    p->name = row.name;
    p->default_value = row.default_value;
    p->datatype_extra = row.list;
    p->flags = row.flags;
    return true;
  }

  void Open() override {
    SEModule_base::Open();
    // Has to be known before SelectRoutine, because Complete compares it with AUDIO_COUNT.
    m_pin_count = CallHost(HOSTOP_GET_PIN_COUNT);
    AttachBlock();
    SelectRoutine();
  }

  void OnInputStatusChange(SEPin* pin) override {
    // Read once, so the report and the status passed on to Out carry the same clock.
    const int32_t clock = SampleClock();
    CallHost(REPORT_STATUS, pin->m_pin_index, pin->m_status, AsPtr(clock),
             static_cast<float>(pin->m_datatype));
    // Must follow its status report directly, since the tests match the two by position.
    ReportValue(pin);
    // A new mode takes effect at once. Setting MODE_SWITCH again starts over at ProcessFirst.
    if (pin->m_pin_index == A_MODE) SelectRoutine();
    // Out carries Signal's samples in copy and sleep modes, so it takes on Signal's status too.
    // Without the full set of pins, A_OUT may not exist.
    if (pin->m_pin_index == A_SIGNAL && Complete())
      GetPin(A_OUT)->TransmitStatusChange(clock, pin->m_status);
  }

  // The report carries the current clock, but the echo keeps the incoming time stamp, so the
  // message goes out with its original timing.
  void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra) override {
    CallHost(REPORT_MIDI, extra, message, AsPtr(SampleClock()));
    CallHost(HOSTOP_SEND_MIDI, A_MIDI_OUT, message, AsPtr(time_stamp));
  }

 private:
  // Takes D_ numbers, which index the PINS table. The A_ numbers used elsewhere count audio pins,
  // and the two must not be mixed.
  void* Member(int32_t description) {
    switch (description) {
      case D_TEXT:
        return &m_text;
      case D_MODE:
        return &m_mode;
      case D_COUNT:
        return &m_count;
      case D_SIGNAL:
        return &m_signal;
      case D_OUT:
        return &m_out;
      default:
        return nullptr;
    }
  }

  // The routines need every pin; a host that gives fewer gets none run.
  bool Complete() const { return m_pin_count >= AUDIO_COUNT; }

  // The datatype decides how the variable is read. Samples go out in the float argument and the
  // rest in the integer one, and other datatypes report zero in both.
  void ReportValue(SEPin* pin) {
    int32_t value = 0;
    float sample = 0.0f;
    switch (pin->m_datatype) {
      case DT_TEXT:
        value = static_cast<int32_t>(TextHash(*static_cast<char**>(pin->m_variable_ptr)));
        break;
      case DT_ENUM:
        // An enum variable is 16 bits wide, so a 32-bit read would take in neighbouring bytes.
        value = *static_cast<int16_t*>(pin->m_variable_ptr);
        break;
      case DT_INT:
        value = *static_cast<int32_t*>(pin->m_variable_ptr);
        break;
      case DT_FSAMPLE:
        sample = pin->SampleValue();
        break;
      default:
        break;
    }
    CallHost(REPORT_VALUE, pin->m_pin_index, value, nullptr, sample);
  }

  // Requests one name three times: twice at the same size, which should give one address, and once
  // oversized, which should be refused. A fresh zeroed block with both outcomes met reports 1, 0,
  // its address and 1.0.
  void AttachBlock() {
    char name[32];
    std::snprintf(name, sizeof name, BLOCK_NAME_FORMAT,
                  static_cast<unsigned>(CallHost(HOSTOP_GET_INSTANCE_HANDLE)));
    CallHost(HOSTOP_GET_SHARED_BLOCK, AsInt(&m_block), BLOCK_ENTRIES, name, -1.0f);
    CallHost(HOSTOP_GET_SHARED_BLOCK, AsInt(&m_same_block), BLOCK_ENTRIES, name, -1.0f);
    CallHost(HOSTOP_GET_SHARED_BLOCK, AsInt(&m_oversized_block), OVERSIZED_BLOCK_ENTRIES, name,
             -1.0f);
    // Stays -1 if no block was given, which sets that case apart from a block with no non-zero
    // entries.
    int32_t non_zero = -1;
    if (m_block != nullptr) {
      non_zero = 0;
      for (int32_t k = 0; k < BLOCK_ENTRIES; ++k) non_zero += m_block[k] != 0 ? 1 : 0;
      // Written after the count, so the count shows what the block held on arrival.
      m_block[0] = BLOCK_MARK;
    }
    CallHost(REPORT_BLOCKS, m_block != nullptr && m_block == m_same_block ? 1 : 0, non_zero,
             m_block, m_oversized_block == nullptr ? 1.0f : 0.0f);
  }

  void SelectRoutine() {
    if (!Complete()) return;
    switch (m_mode) {
      case MODE_SLEEP:
        SetProcessRoutine(Routine<&ProbeAudio::ProcessSleep>());
        break;
      case MODE_SWITCH:
        SetProcessRoutine(Routine<&ProbeAudio::ProcessFirst>());
        break;
      // Any other mode value, known or not, copies.
      default:
        SetProcessRoutine(Routine<&ProbeAudio::ProcessCopy>());
        break;
    }
  }

  // The pin's variable holds the buffer's address, so each call reads it afresh and follows a host
  // that changes it.
  float* Buffer(int32_t pin) { return *static_cast<float**>(GetPin(pin)->m_variable_ptr); }

  void Report(int32_t routine, int32_t offset, int32_t count) {
    CallHost(REPORT_PROCESS, offset, count, AsPtr(SampleClock()), static_cast<float>(routine));
  }

  // Out follows Signal, Extra follows Control, and each repeat of Extra holds
  // its own pin number.
  void ProcessCopy(int32_t offset, int32_t count) {
    Report(ROUTINE_COPY, offset, count);
    const float* control = Buffer(A_CONTROL);
    float* extra = Buffer(A_EXTRA);
    for (int32_t k = offset; k < offset + count; ++k) {
      m_out[k] = m_signal[k];
      extra[k] = control[k];
    }
    // Starts one past Extra, so nothing runs here when the host gave no repeats.
    for (int32_t pin = A_EXTRA + 1; pin < m_pin_count; ++pin) {
      float* repeat = Buffer(pin);
      for (int32_t k = offset; k < offset + count; ++k) repeat[k] = static_cast<float>(pin);
    }
  }

  void ProcessSleep(int32_t offset, int32_t count) {
    Report(ROUTINE_SLEEP, offset, count);
    for (int32_t k = offset; k < offset + count; ++k) m_out[k] = m_signal[k];
    // Comes after the copy, so this call's samples are already in Out when sleep is requested.
    CallHost(HOSTOP_SLEEP);
  }

  void ProcessFirst(int32_t offset, int32_t count) {
    Report(ROUTINE_FIRST, offset, count);
    for (int32_t k = offset; k < offset + count; ++k) m_out[k] = 1.0f;
    // Replaces the running routine from within itself. Out holds 1.0 from this call and 2.0 from
    // ProcessSecond, which stays until the mode pin changes.
    SetProcessRoutine(Routine<&ProbeAudio::ProcessSecond>());
  }

  void ProcessSecond(int32_t offset, int32_t count) {
    Report(ROUTINE_SECOND, offset, count);
    for (int32_t k = offset; k < offset + count; ++k) m_out[k] = 2.0f;
  }

  char* m_text = nullptr;
  int16_t m_mode = 0;
  int32_t m_count = 0;
  float* m_signal = nullptr;
  float* m_out = nullptr;
  int32_t m_pin_count = 0;
  int32_t* m_block = nullptr;
  int32_t* m_same_block = nullptr;
  int32_t* m_oversized_block = nullptr;
};

class ProbeGui : public SEGUI_base {
 public:
  ProbeGui(SEHostCallback callback, int32_t host_handle) : SEGUI_base(callback, host_handle) {
    CallHost(GUIHOSTOP_SET_SIZE, GUI_WIDTH, GUI_HEIGHT);
    CallHost(GUIHOSTOP_OPTION_4, 1);
  }

  void GuiOpen(bool) override {
    ReportValue(D_CAPTION);
    ReportValue(D_COUNT);
  }

  void OnGuiPinValueChange(SEGuiPin* pin) override {
    ReportValue(pin->m_pin_index);
    // Paint takes its colour from a pin, so a changed value needs a new paint to show.
    CallHost(GUIHOSTOP_REDRAW);
  }

  void OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point) override {
    CallHost(GUIHOSTOP_CAPTURE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
    char text[64];
    std::snprintf(text, sizeof text, PRESS_TEXT_FORMAT, static_cast<int>(point.x),
                  static_cast<int>(point.y), static_cast<int>(key_bits),
                  static_cast<int>(panel[SE_PANEL_WIDTH]),
                  static_cast<int>(panel[SE_PANEL_HEIGHT]));
    m_writing = true;
    Pin(D_TEXT).SetValueText(text);
    m_writing = false;
  }

  void OnMouseMove(const int32_t* panel, int32_t, POINT) override {
    CallHost(REPORT_GUI_CAPTURE, 0,
             CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED, 0, 0, const_cast<int32_t*>(panel)));
  }

  void OnMouseUp(const int32_t* panel, int32_t, POINT) override {
    CallHost(GUIHOSTOP_RELEASE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
  }

  void Paint(HDC dc, const int32_t* panel) override {
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(Pin(D_COUNT).GetValueInt()));
    const RECT inset{PAINT_INSET_X, PAINT_INSET_Y, panel[SE_PANEL_WIDTH] - PAINT_INSET_X,
                     panel[SE_PANEL_HEIGHT] - PAINT_INSET_Y};
    FillRect(dc, &inset, brush);
    DeleteObject(brush);
  }

 private:
  void ReportValue(int32_t pin) {
    // The range tests come first, so PINS is never read out of bounds. An index outside the table
    // is reported as an integer.
    const bool text = pin >= 0 && pin < DESCRIPTION_COUNT && PINS[pin].datatype == DT_TEXT;
    const int32_t value = text ? static_cast<int32_t>(TextHash(Pin(pin).GetValueText().c_str()))
                               : Pin(pin).GetValueInt();
    CallHost(REPORT_GUI_VALUE, pin, value, nullptr, m_writing ? 1.0f : 0.0f);
  }

  bool m_writing = false;
};

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  // Zero is the only module number, so the library offers a single module.
  if (module_number != 0) return 0;
  info->name = "Probe";
  info->id = "sehost probe";
  info->about = "Probe\nProves the reference host; for tests only.";
  info->flags = 0;
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) {
    // The nothrow form turns a failed allocation into a null result, keeping that exception from
    // crossing the exported function.
    ProbeAudio* audio = new (std::nothrow) ProbeAudio(callback, host_handle);
    return audio != nullptr ? audio->Instance() : nullptr;
  }
#if !defined(PROBE_NO_PANEL)
  // A build with PROBE_NO_PANEL leaves this out, so a GUI request returns null as for an unknown
  // type.
  if (type == MODULE_TYPE_GUI) {
    ProbeGui* gui = new (std::nothrow) ProbeGui(callback, host_handle);
    return gui != nullptr ? gui->Instance() : nullptr;
  }
#endif
  return nullptr;
}
