// The Linux build's GDI watch: the drawing layer's own table of live
// objects, read around each call into the module.
#include <map>
#include <set>

#include "alloc_hook.h"
#include "gdi_debug.h"
#include "gdi_watch.h"
#include "gdi_watch_parts.h"

namespace modrun {
namespace gdi_watch {

namespace {

constexpr gdi::Kind KINDS[] = {gdi::Kind::Pen, gdi::Kind::Brush, gdi::Kind::Font, gdi::Kind::Bitmap,
                               gdi::Kind::Dc};
const char* const KIND_NAMES[] = {"pen", "brush", "font", "bitmap", "DC"};
int at_begin[5] = {};
// The layer's objects alive when the outermost call began.
std::set<uintptr_t> before_call;

const char* KindName(gdi::Kind kind) {
  for (int k = 0; k < 5; ++k) {
    if (KINDS[k] == kind) return KIND_NAMES[k];
  }
  return "object";
}

}  // namespace

bool Watch(const void*, std::string*) {
  // The layer's call log would only grow over a long run.
  gdi::SetLogging(false);
  // The layer's tables stand in for Windows' own: no part of the module's heap.
  gdi::SetOwnAllocationHooks(&alloc_hook::SuspendInside, &alloc_hook::ResumeInside);
  return true;
}

void Begin() {
  for (int k = 0; k < 5; ++k) at_begin[k] = gdi::LiveCount(KINDS[k]);
}

std::string Outstanding() {
  std::map<std::string, int> counts;
  for (int k = 0; k < 5; ++k) counts[KIND_NAMES[k]] = gdi::LiveCount(KINDS[k]) - at_begin[k];
  return Describe(counts);
}

void CallBegins() {
  if (!LifeOn()) return;
  before_call.clear();
  for (const gdi::LiveObject& object : gdi::LiveObjects())
    before_call.insert(reinterpret_cast<uintptr_t>(object.handle));
}

bool CallEnds() {
  if (!LifeOn()) return false;
  std::set<uintptr_t> alive;
  for (const gdi::LiveObject& object : gdi::LiveObjects()) {
    const uintptr_t handle = reinterpret_cast<uintptr_t>(object.handle);
    alive.insert(handle);
    if (before_call.count(handle) == 0) LifeMade(handle, KindName(object.kind));
  }
  LifeKeepOnly(alive);
  return LifeHasUnnamed();
}

// Timers and windows are Windows' alone: the drawing layer makes none.
bool WatchesWindowObjects() { return false; }
bool MadeWindowObjects() { return false; }
bool PumpAfterUnload() { return false; }
void EndWindowObjects() {}
std::string PumpMessages(double, bool) { return std::string(); }

}  // namespace gdi_watch
}  // namespace modrun
