#include "editor_host.h"

#include <cstring>
#include <utility>

#include "library.h"

EditorHost::EditorHost(std::string shape, int32_t back, int32_t text, int32_t line,
                       ShapeNotice notice)
    : m_shape(std::move(shape)), m_colours{back, text, line}, m_notice(notice) {
  // The host handle finds this object again in the callback, as the
  // reference host does it.
  m_record = static_cast<SEGuiInstance*>(
      tamsel::MakeInstance(0, MODULE_TYPE_GUI, &EditorHost::Callback,
                           static_cast<int32_t>(reinterpret_cast<intptr_t>(this))));
  m_gui = static_cast<tamsel::TamselGui*>(m_record->object);
  Dispatch(GUIOP_OPEN, 1);
}

EditorHost::~EditorHost() { m_record->dispatcher(m_record, GUIOP_CLOSE, 0, 0, nullptr, 0); }

int32_t EditorHost::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt) {
  ++m_depth;
  const int32_t result = m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
  --m_depth;
  if (m_depth == 0 && m_shape_pending) {
    m_shape_pending = false;
    Dispatch(GUIOP_PIN_VALUE_CHANGED, tamsel::PIN_SHAPE);
  }
  return result;
}

void EditorHost::SetShape(std::string shape) {
  m_shape = std::move(shape);
  Dispatch(GUIOP_PIN_VALUE_CHANGED, tamsel::PIN_SHAPE);
}

void EditorHost::SetColour(int32_t pin, int32_t colour) {
  m_colours[pin - tamsel::PIN_BKGND_RGB] = colour;
  Dispatch(GUIOP_PIN_VALUE_CHANGED, pin);
}

int32_t SE_CDECL EditorHost::Callback(void* instance, int32_t opcode, int32_t index, int32_t,
                                      void* ptr, float) {
  auto* record = static_cast<SEGuiInstance*>(instance);
  auto* host = reinterpret_cast<EditorHost*>(static_cast<intptr_t>(record->host_handle));
  return host->OnRequest(opcode, index, ptr);
}

int32_t EditorHost::OnRequest(int32_t opcode, int32_t index, void* ptr) {
  switch (opcode) {
    case GUIHOSTOP_GET_PIN_TEXT:
      if (index != tamsel::PIN_SHAPE) return 0;
      return static_cast<int32_t>(reinterpret_cast<intptr_t>(m_shape.c_str()));
    case GUIHOSTOP_SET_PIN_TEXT:
      if (index != tamsel::PIN_SHAPE || ptr == nullptr) return 0;
      m_shape = static_cast<const char*>(ptr);
      m_written.push_back(m_shape);
      if (m_notice == ShapeNotice::INSIDE_SET) {
        Dispatch(GUIOP_PIN_VALUE_CHANGED, tamsel::PIN_SHAPE);
      } else if (m_notice == ShapeNotice::AFTER_CALL) {
        m_shape_pending = true;
      }
      return 1;
    case GUIHOSTOP_GET_PIN_VALUE:
      if (index < tamsel::PIN_BKGND_RGB || index > tamsel::PIN_LINE_RGB || ptr == nullptr) {
        return 0;
      }
      std::memcpy(ptr, &m_colours[index - tamsel::PIN_BKGND_RGB], sizeof(int32_t));
      return 1;
    case GUIHOSTOP_CAPTURE_MOUSE:
      m_captured = true;
      return 0;
    case GUIHOSTOP_RELEASE_MOUSE:
      m_captured = false;
      return 0;
    case GUIHOSTOP_IS_MOUSE_CAPTURED:
      return m_captured ? 1 : 0;
    default:
      return 0;
  }
}
