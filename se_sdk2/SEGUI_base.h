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
  // [gui] may: alloc (the copy). Not from the audio side: pins there are its members.
  std::string GetValueText() const;
  // [gui] the pin's value as the host keeps it.
  int32_t GetValueInt() const;
  // The host copies the text before returning, and may notify this pin's
  // change from inside the call.
  // [gui] may re-enter OnGuiPinValueChange for this pin before it returns.
  void SetValueText(const char* text) const;
};

// Call rules, one line on each hook: every one is [gui], from the host's
// user interface, one call at a time, never inside an audio call. A GUI
// hook may allocate and send GUI requests (GUIHOSTOP_*); it must not
// touch the audio instance, whose values it reaches only through pins.
class SEGUI_base {
 public:
  // [makeModule] may: alloc, host (GUIHOSTOP_SET_SIZE). must not: read pins yet.
  SEGUI_base(SEHostCallback callback, int32_t host_handle);

  // [GUIOP_CLOSE] may: alloc (free). Runs after GuiClose().
  virtual ~SEGUI_base();
  // [gui] may: alloc, host. Pass unknown opcodes to the base.
  virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt);
  // [gui] may: alloc, host (read pins). Where the editor's state is built.
  virtual void GuiOpen(bool flag);
  // [gui] may: alloc (free), host. must not: leave GDI objects alive.
  virtual void GuiClose();
  // [gui] may: GDI objects made and deleted here. must not: keep `dc`, leave a selection, SaveDC.
  virtual void Paint(HDC dc, const int32_t* panel);
  // [gui] may: alloc, host, capture the mouse (GUIHOSTOP_CAPTURE_MOUSE). must not: paint.
  virtual void OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point);
  // [gui] may: alloc, host. must: release a capture it holds, wherever the point lies.
  virtual void OnMouseUp(const int32_t* panel, int32_t key_bits, POINT point);
  // [gui] may: alloc, host, write pins, redraw. Check the capture: moves come unpressed too.
  virtual void OnMouseMove(const int32_t* panel, int32_t key_bits, POINT point);
  // [gui] may: alloc, host.
  virtual void GuiNotice8(void* ptr);
  // [gui] may: alloc, host.
  virtual void GuiNotice9(void* ptr);
  // [gui] may: nothing but answer.
  virtual bool GuiQuery10();
  // [gui] may: alloc, host.
  virtual void GuiNotice11(int32_t index);
  // [gui] may: alloc, host.
  virtual void GuiNotice12(int32_t index);
  // [gui] may: alloc, host.
  virtual void OnHostMessage(int32_t value, int32_t index, void* ptr);
  // [gui] may: alloc, host, ask for a redraw. Also from inside this GUI's own SetValueText.
  virtual void OnGuiPinValueChange(SEGuiPin* pin);

  // [gui] the request reaches the host, or yields 0 without a callback.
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
