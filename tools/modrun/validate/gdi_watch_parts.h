// What the shared half of the GDI watch (gdi_watch.cpp) gives the two ways
// of seeing objects come and go (gdi_watch_posix.cpp through the drawing
// layer's table, gdi_watch_win32.cpp through the module's imports).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "SEGdi.h"

namespace modrun {
namespace gdi_watch {

// "1 pen, 2 brushes" from counts by kind.
std::string Describe(const std::map<std::string, int>& counts);

// The GUI's life (BeginLife .. EndLife): an object made, and one gone.
bool LifeOn();
// Whether BeginLife was told since the library was watched.
bool LifeWatched();
// A timer or a window (`made_by`: the function that made it) is the window
// manager's, told apart from GDI's objects in LifeOutstanding.
void LifeMade(uintptr_t object, const std::string& kind, const char* made_by = nullptr);
void LifeGone(uintptr_t object);
// Every object of the life not among `alive` is gone.
void LifeKeepOnly(const std::set<uintptr_t>& alive);
// Objects made in the life whose call has not been named yet.
bool LifeHasUnnamed();

// The host's DC while a paint runs; null between paints.
HDC PaintDc();

}  // namespace gdi_watch
}  // namespace modrun
