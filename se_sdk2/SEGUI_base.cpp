#include "SEGUI_base.h"

#include <cstring>

int32_t SE_CDECL SEGuiDispatch(SEGuiInstance* instance, int32_t opcode, int32_t index,
                               int32_t value, void* ptr, int32_t opt) {
  // Nothing may unwind into the host.
  try {
    return static_cast<SEGUI_base*>(instance->object)->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

SEGUI_base::SEGUI_base(SEHostCallback callback, int32_t host_handle) : m_host_callback(callback) {
  std::memset(&m_instance, 0, sizeof m_instance);
  m_instance.magic = SE_GUI_MAGIC;
  m_instance.version = 1;
  m_instance.dispatcher = &SEGuiDispatch;
  m_instance.host_handle = host_handle;
  m_instance.object = this;
}

SEGUI_base::~SEGUI_base() = default;

int32_t SEGUI_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt) {
  const int32_t* panel = static_cast<const int32_t*>(ptr);
  const POINT point{index, value};
  switch (opcode) {
    case GUIOP_OPEN:
      GuiOpen(index == 1);
      return 0;
    case GUIOP_CLOSE:
      GuiClose();
      delete this;
      return 1;
    case GUIOP_PAINT:
      Paint(reinterpret_cast<HDC>(static_cast<intptr_t>(index)), panel);
      return 0;
    case GUIOP_MOUSE_DOWN:
      OnMouseDown(panel, opt, point);
      return 0;
    case GUIOP_MOUSE_UP:
      OnMouseUp(panel, opt, point);
      return 0;
    case GUIOP_MOUSE_MOVE:
      OnMouseMove(panel, opt, point);
      return 0;
    case GUIOP_HOST_MESSAGE:
      OnHostMessage(value, index, ptr);
      return 0;
    case GUIOP_PIN_VALUE_CHANGED: {
      SEGuiPin pin{index, this};
      OnGuiPinValueChange(&pin);
      return 0;
    }
    case GUIOP_NOTICE_8:
      GuiNotice8(ptr);
      return 0;
    case GUIOP_NOTICE_9:
      GuiNotice9(ptr);
      return 0;
    case GUIOP_QUERY_10:
      return GuiQuery10() ? 1 : 0;
    case GUIOP_NOTICE_11:
      GuiNotice11(index);
      return 0;
    case GUIOP_NOTICE_12:
      GuiNotice12(index);
      return 0;
    default:
      return 0;
  }
}

int32_t SEGUI_base::CallHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (m_host_callback == nullptr) return 0;
  return m_host_callback(&m_instance, opcode, index, value, ptr, opt);
}

void SEGUI_base::GuiOpen(bool) {}
void SEGUI_base::GuiClose() {}
void SEGUI_base::Paint(HDC, const int32_t*) {}
void SEGUI_base::OnMouseDown(const int32_t*, int32_t, POINT) {}
void SEGUI_base::OnMouseUp(const int32_t*, int32_t, POINT) {}
void SEGUI_base::OnMouseMove(const int32_t*, int32_t, POINT) {}
void SEGUI_base::GuiNotice8(void*) {}
void SEGUI_base::GuiNotice9(void*) {}
bool SEGUI_base::GuiQuery10() { return false; }
void SEGUI_base::GuiNotice11(int32_t) {}
void SEGUI_base::GuiNotice12(int32_t) {}
void SEGUI_base::OnHostMessage(int32_t, int32_t, void*) {}
void SEGUI_base::OnGuiPinValueChange(SEGuiPin*) {}

std::string SEGuiPin::GetValueText() const {
  const char* text = reinterpret_cast<const char*>(
      static_cast<intptr_t>(m_module->CallHost(GUIHOSTOP_GET_PIN_TEXT, m_pin_index)));
  return text != nullptr ? std::string(text) : std::string();
}

int32_t SEGuiPin::GetValueInt() const {
  // Starts at 0 so that a missing callback, or a host that fills nothing in, reads as 0.
  int32_t value = 0;
  m_module->CallHost(GUIHOSTOP_GET_PIN_VALUE, m_pin_index, 0, &value);
  return value;
}

void SEGuiPin::SetValueText(const char* text) const {
  m_module->CallHost(GUIHOSTOP_SET_PIN_TEXT, m_pin_index, 0, const_cast<char*>(text));
}
