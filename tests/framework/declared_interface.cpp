// A module written only against the framework's declared interface, the way
// an author outside this project writes one: every hook of both bases
// overridden with its declared signature, in the declared plain types (int,
// short, const int*), and every service, field and constant used by its
// declared name. It is only compiled, for both targets, with hiding a
// virtual an error: a hook whose signature drifts fails the build here.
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
           m_process_routine == m_process_routine && pin->m_variable_ptr != nullptr &&
           pin->m_module == this && pin->m_datatype == DT_FSAMPLE && pin->m_inline_value != 0 &&
           m_instance.magic != 0 && m_instance.version == 1 && m_instance.host_handle == 0 &&
           m_instance.reserved0 == 0 && m_instance.dispatcher != nullptr &&
           m_instance.process != nullptr && m_instance.event_handler != nullptr &&
           m_instance.reserved1[0] == 0 &&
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
  }

 private:
  std::string m_text;
  int m_choice = 0;
};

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
