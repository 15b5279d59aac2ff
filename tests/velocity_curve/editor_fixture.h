// An editor instance in front of a recording host that keeps the "shape"
// text and the colour pins as a host would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "tamsel_gui.h"

namespace tamsel {

class EditorHost : public FakeHost {
 public:
  explicit EditorHost(std::string shape, std::map<int32_t, int32_t> colours = {})
      : m_shape(std::move(shape)), m_colours(std::move(colours)) {
    answers[GUIHOSTOP_IS_MOUSE_CAPTURED] = 1;
    Lend();
    on_call = [this](const HostCall& call) {
      if (call.opcode == GUIHOSTOP_GET_PIN_VALUE) {
        auto found = m_colours.find(call.index);
        *static_cast<int32_t*>(call.ptr) = found != m_colours.end() ? found->second : 0;
      } else if (call.opcode == GUIHOSTOP_SET_PIN_TEXT && call.index == 0) {
        m_shape = static_cast<const char*>(call.ptr);
        written.push_back(m_shape);
        Lend();
      }
    };
  }

  void SetColour(int32_t pin, int32_t colour) { m_colours[pin] = colour; }

  std::vector<std::string> written;  // every text sent to the "shape" pin

 private:
  void Lend() {
    answers[GUIHOSTOP_GET_PIN_TEXT] = static_cast<int32_t>(reinterpret_cast<intptr_t>(m_shape.c_str()));
  }

  std::string m_shape;
  std::map<int32_t, int32_t> m_colours;
};

inline int32_t GuiDispatch(TamselGui* gui, int32_t opcode, int32_t index = 0, int32_t value = 0,
                           void* ptr = nullptr, int32_t opt = 0) {
  return gui->Instance()->dispatcher(gui->Instance(), opcode, index, value, ptr, opt);
}

// A constructed and opened editor; closed when the test ends.
class OpenEditor {
 public:
  OpenEditor() : m_gui(new TamselGui(&FakeHost::Callback, 0)) { GuiDispatch(m_gui, GUIOP_OPEN, 1); }
  ~OpenEditor() { GuiDispatch(m_gui, GUIOP_CLOSE); }
  TamselGui* operator->() const { return m_gui; }
  TamselGui* get() const { return m_gui; }

 private:
  TamselGui* m_gui;
};

}  // namespace tamsel
