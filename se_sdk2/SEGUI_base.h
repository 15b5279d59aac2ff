// The GUI module base: the editor side of a module, driven by the host
// through paint, mouse and pin-change opcodes.
#pragma once

#include <cstdint>
#include <string>

#include "SEDispatchOps.h"
#include "SEGdi.h"
#include "SEHostOps.h"
#include "SERecords.h"

class SEGUI_base;

// Names one pin of a GUI instance by its description number (the GUI side
// counts every description, also those the audio side skips).
struct SEGuiPin {
  int32_t m_pin_index;
  SEGUI_base* m_module;

  // The host's text, copied at once (the host only lends it). Null reads as "".
  std::string GetValueText() const;
  int32_t GetValueInt() const;
  // The host copies the text before returning, and may notify this pin's
  // change from inside the call.
  void SetValueText(const char* text) const;
};

class SEGUI_base {
 public:
  SEGUI_base(SEHostCallback callback, int32_t host_handle);

  virtual ~SEGUI_base();
  virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt);
  virtual void GuiOpen(bool flag);
  virtual void GuiClose();
  virtual void Paint(HDC dc, const int32_t* panel);
  virtual void OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point);
  virtual void OnMouseUp(const int32_t* panel, int32_t key_bits, POINT point);
  virtual void OnMouseMove(const int32_t* panel, int32_t key_bits, POINT point);
  virtual void GuiNotice8(void* ptr);
  virtual void GuiNotice9(void* ptr);
  virtual bool GuiQuery10();
  virtual void GuiNotice11(int32_t index);
  virtual void GuiNotice12(int32_t index);
  virtual void OnHostMessage(int32_t value, int32_t index, void* ptr);
  virtual void OnGuiPinValueChange(SEGuiPin* pin);

  // The request reaches the host, or yields 0 without a callback.
  int32_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  SEGuiPin Pin(int32_t index) { return SEGuiPin{index, this}; }

  SEGuiInstance* Instance() { return &m_instance; }

 protected:
  SEHostCallback m_host_callback;
  SEGuiInstance m_instance;
};

// What the GUI `dispatcher` entry of a record forwards to.
int32_t SE_CDECL SEGuiDispatch(SEGuiInstance* instance, int32_t opcode, int32_t index,
                               int32_t value, void* ptr, int32_t opt);
