// A module written only against the framework's declared interface, the way
// an author outside this project writes one: every hook of both bases
// overridden with its declared signature, in the declared plain types (int,
// short, const int*), and every service, field and constant used by its
// declared name. It is only compiled, for both targets, with hiding a
// virtual an error: a hook whose signature drifts fails the build here.
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "SEExports.h"
#include "SEGUI_base.h"
#include "SEModule_base.h"

namespace {

class DeclaredAudio : public SEModule_base {
 public:
  DeclaredAudio(SEHostCallback callback, int host_handle) : SEModule_base(callback, host_handle) {}

  ~DeclaredAudio() override {}
  void OnInputStatusChange(SEPin* pin) override {
    if (pin->m_pin_index == 0 && pin->m_status == PIN_STATUS_STREAMING) {
      SetProcessRoutine(Routine<&DeclaredAudio::ProcessStreaming>());
    } else {
      SetProcessRoutine(Routine<&DeclaredAudio::ProcessStatic>());
    }
    GetPin(1)->TransmitStatusChange(SampleClock(), pin->m_status);
  }
  void HandleEvent(SEModuleEvent* e) override {
    if (e->event_type == EVT_PIN_STATUS || e->event_type == EVT_MIDI ||
        e->event_type == EVT_CALL_ROUTINE) {
      m_last_event = e->time_stamp + e->int_value + e->int_value2 + static_cast<int>(e->ptr_value);
    }
    SEModule_base::HandleEvent(e);
  }
  int Dispatch(int opcode, int index, int value, void* ptr, float opt) override {
    if (opcode == MODOP_GET_PROCESS_ROUTINE_INFO) {
      auto* info = reinterpret_cast<SEProcessRoutineInfo*>(
          SEModule_base::Dispatch(opcode, index, value, ptr, opt));
      return info != nullptr && info->kind == 1 && info->size > 0 && info->reserved == 0 &&
             info->address != nullptr;
    }
    return SEModule_base::Dispatch(opcode, index, value, ptr, opt);
  }
  void Open() override {
    SEModule_base::Open();
    m_shared_block = nullptr;
    CallHost(HOSTOP_GET_SHARED_BLOCK, static_cast<int>(reinterpret_cast<intptr_t>(&m_shared_block)),
             130, const_cast<char*>("declared block"), -1.0f);
  }
  void Close() override { m_last_event = 0; }
  void Reserved6(int, int) override {}
  void SetSampleRate(float rate) override { SEModule_base::SetSampleRate(rate); }
  void SetBlockSize(int size) override { SEModule_base::SetBlockSize(size); }
  float SampleRate() override { return m_instance.sample_rate; }
  int BlockSize() override { return m_instance.block_size; }
  bool DescribePin(int index, SEPinProperties* properties) override {
    switch (index) {
      case 0:
        properties->variable_ptr = &m_in;
        properties->direction = DR_IN;
        properties->datatype = DT_FSAMPLE;
        properties->name = "In";
        properties->default_value = "0";
        return true;
      case 1:
        properties->variable_ptr = &m_out;
        properties->direction = DR_OUT;
        properties->datatype = DT_FSAMPLE;
        properties->name = "Out";
        return true;
      case 2:
        properties->variable_ptr = &m_choice;
        properties->direction = DR_IN;
        properties->datatype = DT_ENUM;
        properties->name = "Choice";
        properties->datatype_extra = "OFF,ON";
        properties->flags = IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_UI_DSP_SHARED;
        return true;
      case 3:
        properties->variable_ptr = &m_text;
        properties->direction = DR_IN;
        properties->datatype = DT_TEXT;
        properties->name = "Text";
        properties->flags = IO_PRIVATE | IO_REPEATABLE;
        return true;
      case 4:
        properties->direction = DR_OUT;
        properties->datatype = DT_MIDI;
        properties->name = "MIDI";
        return true;
      case 5:
        properties->variable_ptr = &m_number;
        properties->direction = DR_IN;
        properties->datatype = m_number > 0 ? DT_INT : (m_number < 0 ? DT_BYTE : DT_WORD32);
        properties->name = "Number";
        return true;
      default:
        return false;
    }
  }
  bool Reserved12(int) override { return false; }
  bool Reserved13(int) override { return false; }
  void OnHostNotice() override {}
  void OnHostNoticeValue(int value) override { m_number = value; }
  void OnMidiData(int time_stamp, int message, short extra) override {
    CallHost(HOSTOP_SEND_MIDI, 4, message + extra, reinterpret_cast<void*>(intptr_t{time_stamp}));
  }
  void OnHostMessage(int value, int index, void* ptr) override {
    m_number = value + index + (ptr != nullptr);
  }

  void ProcessStatic(int buffer_offset, int sample_count) {
    float* out = m_out + buffer_offset;
    for (int s = 0; s < sample_count; ++s) out[s] = 0.0f;
    CallHost(HOSTOP_SLEEP, 0, 0, nullptr, 0.0f);
  }
  void ProcessStreaming(int buffer_offset, int sample_count) {
    const float* in = m_in + buffer_offset;
    float* out = m_out + buffer_offset;
    for (int s = 0; s < sample_count; ++s) out[s] = in[s] * GetPin(0)->SampleValue();
  }

  // Every field of the base and of a pin, by its declared name.
  bool FieldsByName() {
    SEPin* pin = &m_pins[0];
    pin->Init(this, 0, DT_FSAMPLE, nullptr);
    pin->OnStatusUpdate(PIN_STATUS_CHANGED);
    return m_host_callback != nullptr && m_instance.object == this &&
           m_process_routine != Routine<&DeclaredAudio::ProcessStatic>() &&
           pin->m_variable_ptr != nullptr && pin->m_module == this &&
           pin->m_datatype == DT_FSAMPLE && pin->m_inline_value != 0 && m_instance.magic != 0 &&
           m_instance.version == 1 && m_instance.host_handle == 0 && m_instance.reserved0 == 0 &&
           m_instance.dispatcher != nullptr && m_instance.process != nullptr &&
           m_instance.event_handler != nullptr && m_instance.reserved1[0] == 0 &&
           CallHost(HOSTOP_GET_BLOCK_START_CLOCK, 0) + CallHost(HOSTOP_GET_PIN_BUFFER, 0) +
                   CallHost(HOSTOP_GET_PIN_COUNT) + CallHost(HOSTOP_GET_INSTANCE_HANDLE) +
                   CallHost(HOSTOP_PIN_STATUS) + CallHost(HOSTOP_PROCESS_ROUTINE_CHANGED) +
                   CallHost(HOSTOP_GET_HOST_VERSION) + CallHost(HOSTOP_GET_SAMPLE_CLOCK) !=
               0;
  }

 private:
  float* m_in = nullptr;
  float* m_out = nullptr;
  short m_choice = 0;
  char* m_text = nullptr;
  int m_number = 0;
  int* m_shared_block = nullptr;
  int m_last_event = 0;
};

class DeclaredGui : public SEGUI_base {
 public:
  DeclaredGui(SEHostCallback callback, int host_handle) : SEGUI_base(callback, host_handle) {
    CallHost(GUIHOSTOP_SET_SIZE, 120, 80);
    CallHost(GUIHOSTOP_OPTION_4, 1);
  }

  ~DeclaredGui() override {}
  int Dispatch(int opcode, int index, int value, void* ptr, int opt) override {
    return SEGUI_base::Dispatch(opcode, index, value, ptr, opt);
  }
  void GuiOpen(bool flag) override { m_text = flag ? SEGuiPin{3, this}.GetValueText() : ""; }
  void GuiClose() override { m_text.clear(); }
  void Paint(HDC dc, const int* panel) override {
    const RECT all{0, 0, panel[SE_PANEL_WIDTH], panel[SE_PANEL_HEIGHT]};
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  void OnMouseDown(const int* panel, int key_bits, POINT point) override {
    if ((key_bits & MK_CONTROL) == 0 && point.x < panel[SE_PANEL_WIDTH]) {
      CallHost(GUIHOSTOP_CAPTURE_MOUSE, 0, 0, const_cast<int*>(panel));
    }
  }
  void OnMouseUp(const int* panel, int, POINT) override {
    CallHost(GUIHOSTOP_RELEASE_MOUSE, 0, 0, const_cast<int*>(panel));
  }
  void OnMouseMove(const int* panel, int, POINT point) override {
    if (CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED, 0, 0, const_cast<int*>(panel)) == 0) return;
    m_text = std::to_string(point.x) + "," + std::to_string(point.y);
    SEGuiPin{3, this}.SetValueText(m_text.c_str());
    CallHost(GUIHOSTOP_REDRAW);
  }
  void GuiNotice8(void*) override {}
  void GuiNotice9(void*) override {}
  bool GuiQuery10() override { return false; }
  void GuiNotice11(int) override {}
  void GuiNotice12(int) override {}
  void OnHostMessage(int, int, void*) override {}
  void OnGuiPinValueChange(SEGuiPin* pin) override {
    if (pin->m_module == this && pin->m_pin_index == 2) m_choice = pin->GetValueInt();
    // The base's fields by their declared names.
    if (m_host_callback != nullptr && m_instance.object == this) {
      CallHost(GUIHOSTOP_GET_PIN_VALUE, 2, 0, &m_choice);
      CallHost(GUIHOSTOP_GET_PIN_TEXT, 3);
      CallHost(GUIHOSTOP_SET_PIN_TEXT, 3, 0, const_cast<char*>(m_text.c_str()));
    }
  }

 private:
  std::string m_text;
  int m_choice = 0;
};

// Every opcode, type, flag and status by its declared name and number.
static_assert(MODOP_OPEN == 0 && MODOP_CLOSE == 1 && MODOP_SET_SAMPLE_RATE == 2 &&
                  MODOP_SET_BLOCK_SIZE == 3 && MODOP_GET_PIN_PROPERTIES == 6 &&
                  MODOP_HOST_NOTICE == 8 && MODOP_HOST_MESSAGE == 12 &&
                  MODOP_GET_PROCESS_ROUTINE_INFO == 13,
              "audio opcodes");
static_assert(GUIOP_OPEN == 0 && GUIOP_CLOSE == 1 && GUIOP_PAINT == 2 && GUIOP_MOUSE_DOWN == 3 &&
                  GUIOP_MOUSE_UP == 4 && GUIOP_MOUSE_MOVE == 5 && GUIOP_HOST_MESSAGE == 6 &&
                  GUIOP_PIN_VALUE_CHANGED == 7 && GUIOP_NOTICE_8 == 8 && GUIOP_NOTICE_9 == 9 &&
                  GUIOP_QUERY_10 == 10 && GUIOP_NOTICE_11 == 11 && GUIOP_NOTICE_12 == 12,
              "GUI opcodes");
static_assert(HOSTOP_PIN_STATUS == 0 && HOSTOP_GET_SAMPLE_CLOCK == 3 && HOSTOP_SEND_MIDI == 4 &&
                  HOSTOP_GET_PIN_BUFFER == 7 && HOSTOP_GET_BLOCK_START_CLOCK == 8 &&
                  HOSTOP_SLEEP == 10 && HOSTOP_GET_PIN_COUNT == 14 &&
                  HOSTOP_GET_INSTANCE_HANDLE == 18 && HOSTOP_GET_SHARED_BLOCK == 20 &&
                  HOSTOP_PROCESS_ROUTINE_CHANGED == 22 && HOSTOP_GET_HOST_VERSION == 24,
              "audio requests");
static_assert(GUIHOSTOP_REDRAW == 0 && GUIHOSTOP_SET_SIZE == 3 && GUIHOSTOP_OPTION_4 == 4 &&
                  GUIHOSTOP_SET_PIN_TEXT == 6 && GUIHOSTOP_GET_PIN_TEXT == 7 &&
                  GUIHOSTOP_GET_PIN_VALUE == 14 && GUIHOSTOP_CAPTURE_MOUSE == 18 &&
                  GUIHOSTOP_RELEASE_MOUSE == 19 && GUIHOSTOP_IS_MOUSE_CAPTURED == 20,
              "GUI requests");
static_assert(DT_ENUM == 0 && DT_TEXT == 1 && DT_MIDI == 2 && DT_BYTE == 4 && DT_FSAMPLE == 5 &&
                  DT_WORD32 == 6 && DT_INT == 8 && DR_IN == 0 && DR_OUT == 1,
              "data types and directions");
static_assert(IO_REPEATABLE == 0x8 && IO_PRIVATE == 0x100 && IO_UI_COMMUNICATION == 0x400 &&
                  IO_UI_DSP_SHARED == 0x8000 && IO_PATCH_STORE == 0x10000,
              "pin flags");
static_assert(PIN_STATUS_STATIC == 0 && PIN_STATUS_CHANGED == 1 && PIN_STATUS_STREAMING == 2 &&
                  EVT_PIN_STATUS == 0 && EVT_MIDI == 2 && EVT_CALL_ROUTINE == 21,
              "statuses and events");
static_assert(MODULE_TYPE_AUDIO == 1 && MODULE_TYPE_GUI == 2 && SE_SDK_VERSION == 2230 &&
                  SE_GUI_MAGIC == 0x5345504D && SE_PANEL_WIDTH == 0 && SE_PANEL_HEIGHT == 1,
              "module types, version, GUI magic, panel words");

// The records' fields by their declared names, at their offsets.
static_assert(offsetof(SEModuleInfo, name) == 0 && offsetof(SEModuleInfo, id) == 4 &&
                  offsetof(SEModuleInfo, about) == 8 && offsetof(SEModuleInfo, reserved) == 12 &&
                  offsetof(SEModuleInfo, flags) == 16 && offsetof(SEModuleInfo, sdk_version) == 20,
              "SEModuleInfo");
static_assert(offsetof(SEModuleInstance, magic) == 0 && offsetof(SEModuleInstance, version) == 4 &&
                  offsetof(SEModuleInstance, host_handle) == 8 &&
                  offsetof(SEModuleInstance, object) == 12 &&
                  offsetof(SEModuleInstance, dispatcher) == 20 &&
                  offsetof(SEModuleInstance, process) == 24 &&
                  offsetof(SEModuleInstance, event_handler) == 28 &&
                  offsetof(SEModuleInstance, sample_rate) == 48 &&
                  offsetof(SEModuleInstance, block_size) == 52,
              "SEModuleInstance");
static_assert(offsetof(SEGuiInstance, magic) == 0 && offsetof(SEGuiInstance, version) == 4 &&
                  offsetof(SEGuiInstance, dispatcher) == 8 &&
                  offsetof(SEGuiInstance, host_handle) == 12 &&
                  offsetof(SEGuiInstance, object) == 16 && offsetof(SEGuiInstance, reserved) == 20,
              "SEGuiInstance");
static_assert(offsetof(SEPinProperties, variable_ptr) == 0 &&
                  offsetof(SEPinProperties, direction) == 4 &&
                  offsetof(SEPinProperties, datatype) == 8 &&
                  offsetof(SEPinProperties, name) == 12 &&
                  offsetof(SEPinProperties, default_value) == 16 &&
                  offsetof(SEPinProperties, datatype_extra) == 20 &&
                  offsetof(SEPinProperties, flags) == 24 &&
                  offsetof(SEPinProperties, reserved) == 28,
              "SEPinProperties");
static_assert(offsetof(SEModuleEvent, time_stamp) == 0 &&
                  offsetof(SEModuleEvent, event_type) == 4 &&
                  offsetof(SEModuleEvent, int_value) == 8 &&
                  offsetof(SEModuleEvent, int_value2) == 12 &&
                  offsetof(SEModuleEvent, ptr_value) == 16,
              "SEModuleEvent");
static_assert(offsetof(SEProcessRoutineInfo, kind) == 0 &&
                  offsetof(SEProcessRoutineInfo, size) == 4 &&
                  offsetof(SEProcessRoutineInfo, address) == 8 &&
                  offsetof(SEProcessRoutineInfo, reserved) == 12,
              "SEProcessRoutineInfo");
static_assert(offsetof(SEGuiPin, m_pin_index) == 0 && offsetof(SEGuiPin, m_module) == 4,
              "SEGuiPin");

// The entry shapes and records, as the host sees them.
static_assert(std::is_same_v<decltype(&SEGUI_base::Paint), void (SEGUI_base::*)(HDC, const int*)>,
              "Paint");
static_assert(std::is_same_v<decltype(&SEGUI_base::OnMouseDown),
                             void (SEGUI_base::*)(const int*, int, POINT)>,
              "OnMouseDown");
static_assert(
    std::is_same_v<decltype(&SEModule_base::OnMidiData), void (SEModule_base::*)(int, int, short)>,
    "OnMidiData");
static_assert(MODULE_TYPE_AUDIO == 1 && MODULE_TYPE_GUI == 2, "module types");
static_assert(sizeof(SEModuleInfo) == 24 && sizeof(SEModuleInstance) == 56 &&
                  sizeof(SEGuiInstance) == 40 && sizeof(SEPinProperties) == 32,
              "records");

int Describe(int module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Declared";
  info->id = "declared interface";
  info->about = "compiled, never run";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

void* Make(int module_number, int type, SEHostCallback callback, int host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) {
    auto* audio = new (std::nothrow) DeclaredAudio(callback, host_handle);
    return audio != nullptr && audio->FieldsByName() ? &audio->Instance()->magic : nullptr;
  }
  if (type == MODULE_TYPE_GUI) {
    auto* gui = new (std::nothrow) DeclaredGui(callback, host_handle);
    return gui != nullptr ? gui->Instance() : nullptr;
  }
  return nullptr;
}

}  // namespace

SE_MODULE_EXPORTS(Describe, Make)

// The exports keep their declared shapes.
static_assert(std::is_same_v<decltype(&getModuleProperties), SEGetModulePropertiesFn> ||
                  std::is_same_v<decltype(&getModuleProperties), int (*)(int, SEModuleInfo*)>,
              "getModuleProperties");
