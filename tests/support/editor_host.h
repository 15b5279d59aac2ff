// The host's side of one Tamsel editor, for the tests and the fuzz targets
// that drive the editor's class directly: the "shape" pin's text and the
// colour pins, the mouse capture, and every text the editor writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tamsel_gui.h"

class EditorHost {
 public:
  // When a text the editor writes is told back to it (GUIOP_PIN_VALUE_CHANGED).
  enum class ShapeNotice {
    NEVER,       // the host keeps the text and tells nobody: the editor's own state stands
    INSIDE_SET,  // before the write returns, as the host program does
    AFTER_CALL,  // once the host's outermost call into the editor has returned
  };

  // The editor is made and opened on `shape` with these colour pins.
  explicit EditorHost(std::string shape, int32_t back = 0, int32_t text = 0, int32_t line = 0,
                      ShapeNotice notice = ShapeNotice::NEVER);
  ~EditorHost();  // closes the editor
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  tamsel::TamselGui* Gui() const { return m_gui; }
  int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   int32_t opt = 0);
  // New values from elsewhere in the patch, told to the editor.
  void SetShape(std::string shape);
  void SetColour(int32_t pin, int32_t colour);  // pins 3, 4 and 5

  const std::string& Shape() const { return m_shape; }
  const std::vector<std::string>& Written() const { return m_written; }

 private:
  static int32_t SE_CDECL Callback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                   void* ptr, float opt);
  int32_t OnRequest(int32_t opcode, int32_t index, void* ptr);

  std::string m_shape;
  int32_t m_colours[3];  // pins 3, 4 and 5
  ShapeNotice m_notice;
  bool m_captured = false;
  int32_t m_depth = 0;           // nesting of host -> editor calls
  bool m_shape_pending = false;  // a notice for pin 0 waits for the outermost call
  std::vector<std::string> m_written;
  SEGuiInstance* m_record = nullptr;
  tamsel::TamselGui* m_gui = nullptr;
};
