// The host side of `modrun edit`: a module in a patch with its panel open,
// driven by a desktop window. The window forwards what the user does and,
// after every call, asks what the module wants of it (a repaint, the mouse
// capture, another size, a new title).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module_setup.h"
#include "sehost/image.h"
#include "sehost/module_library.h"
#include "sehost/patch.h"

namespace modrun {

using EditJob = PanelJob;

class EditSession {
 public:
  // Loads the module, sets the values and opens its panel: RunError as the
  // other commands give it, also for a module without a panel.
  explicit EditSession(const EditJob& job);
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;
  ~EditSession();

  const std::string& Library() const { return m_library_path; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  // Paints nothing over any background: the window stays empty.
  bool PanelIsEmpty() const { return m_panel_is_empty; }

  // GUIOP_PAINT at the window's size; RunError when no memory DC can be had.
  host::Image Paint();
  // The window's new client size: the panel size the module sees from now on.
  void Resize(int32_t width, int32_t height);
  // Windows' key bits (MK_LBUTTON, MK_CONTROL, ...) as the mouse message has them.
  void MouseDown(int32_t x, int32_t y, int32_t key_bits);
  void MouseMove(int32_t x, int32_t y, int32_t key_bits);
  void MouseUp(int32_t x, int32_t y, int32_t key_bits);

  // One audio block: what the panel wrote reaches the audio side at its start.
  void RunBlock();
  // The time one block stands for, which the window's timer waits between blocks.
  int32_t BlockMilliseconds() const;

  // What the module asked for since the last call of each.
  bool TakeRedraw();
  std::optional<std::pair<int32_t, int32_t>> TakeSizeRequest();
  // The module holds the mouse capture (GUIHOSTOP_CAPTURE_MOUSE, not yet released).
  bool Captured() const;
  // The module's name and the values of the pins the panel can write.
  std::string Title() const;

  // Closes the panel and runs the block that carries its last writes to the
  // audio side. Nothing reaches the panel afterwards.
  void Close();
  // Every pin the panel changed, as a ready command-line argument:
  // --set "shape=(0.0,0.0)(127.0,127.0)".
  std::vector<std::string> Changes() const;

 private:
  // The text pins the panel can write: their description numbers.
  std::vector<int32_t> WritablePins() const;
  std::string Value(int32_t pin) const;

  std::string m_library_path;
  std::string m_module_name;
  std::unique_ptr<host::ModuleLibrary> m_library;
  std::unique_ptr<host::Patch> m_patch;  // closed before the library goes
  int32_t m_width = 0, m_height = 0;
  bool m_panel_is_empty = false;
  bool m_closed = false;
  int32_t m_redraws_seen = 0;
  size_t m_size_requests_seen = 0;
  std::vector<std::pair<int32_t, std::string>> m_opened_with;  // pin, text once the panel was open
};

}  // namespace modrun
