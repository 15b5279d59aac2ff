// Counting the GDI objects a module makes and does not delete: on Windows
// through its imports of GDI32's and USER32's creating functions and of
// DeleteObject, DeleteDC and ReleaseDC, on Linux through the drawing layer's
// table of live objects. And what a paint leaves in the host's DC.
#pragma once

#include <string>

namespace modrun {
namespace gdi_watch {

// Makes the GDI calls of the library that holds `address` countable. False,
// with the reason, when they cannot be reached.
bool Watch(const void* address, std::string* why);

// From here on, count.
void Begin();
// Objects made since Begin and still alive, as "1 pen, 2 brushes"; empty when
// there are none.
std::string Outstanding();

// --------------------------------------------------------------- the host's DC

// Told around GUIOP_PAINT with the DC the host lent.
void PaintBegins(const void* dc);
void PaintEnds();
// What the last paint left in that DC that it did not find there: objects
// still selected, states saved and not restored; empty when it left the DC
// as it came.
std::string DcLeftover();

// --------------------------------------------------------------- the GUI's whole life

// From BeginLife to EndLife every object the module makes is kept, with the
// call that made it, until it is deleted.
void BeginLife();
void EndLife();
// Told around each outermost call into the module. CallEnds answers whether
// objects made in the call are still alive and want the call's name. What a
// paint leaves is the paint's own fault (Outstanding), not counted here.
void CallBegins();
bool CallEnds();
enum class Side { Audio, Gui, Paint };
void NameNewObjects(const std::string& call, Side side);

struct Leftover {
  std::string objects;     // "2 brushes, 1 font"; empty when nothing is left
  std::string first_call;  // "brush made in ...": the first of them
};
// Objects made since BeginLife and alive now: of the GUI's calls, or of all;
// GDI's objects, or the window manager's (timers, windows; Windows only).
Leftover LifeOutstanding(bool gui_only, bool window_manager = false);

// --------------------------------------------------------------- timers and windows

// Whether timers and windows are watched at all (Windows).
bool WatchesWindowObjects();
// Whether the module has made a timer or a window (Windows; false on Linux).
bool MadeWindowObjects();
// Whether the task's child pumps messages once the library is unloaded:
// after a GUI's whole life was watched, or a timer or window made (Windows).
bool PumpAfterUnload();
// Kills the module's timers and destroys its windows still alive: once one
// is reported, nothing of it may fire into the module after it is gone.
void EndWindowObjects();
// Dispatches the thread's messages for `seconds`, or only those waiting.
// Once the library is `unloaded`, a message whose timer or window procedure
// lay in it is not dispatched (a host would crash on it, or Windows swallow
// the fault), and a fault at an address in its old image is seen: the first
// is said, as "a message called into the library at +0x1a2b".
std::string PumpMessages(double seconds, bool unloaded = false);

}  // namespace gdi_watch
}  // namespace modrun
