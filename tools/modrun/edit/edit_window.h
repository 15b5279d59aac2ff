// A top-level desktop window that shows a module's panel, one implementation
// per platform: Win32 in the Windows build, Xlib in the Linux build.
#pragma once

#include <memory>

#include "edit_session.h"

namespace modrun {

class EditWindow {
 public:
  // Opens the window at the session's size, titled with Title(); RunError
  // when no window can be had (no display).
  explicit EditWindow(EditSession& session);
  EditWindow(const EditWindow&) = delete;
  EditWindow& operator=(const EditWindow&) = delete;
  ~EditWindow();

  // Paints on expose and on the panel's redraw requests, passes the mouse
  // with the real Control key, captures the mouse while the panel asks for
  // it and runs the audio side a block at a time, until the user closes the
  // window; then releases any capture and closes the session.
  void Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace modrun
