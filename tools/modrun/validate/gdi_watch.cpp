// The GDI watch's books, which both builds keep: the objects of the GUI's
// life, and what a paint leaves in the host's DC. How objects are seen to
// come and go is each build's own (gdi_watch_posix.cpp, gdi_watch_win32.cpp).
#include "gdi_watch.h"

#include <iterator>

#include "dc_attributes.h"
#include "gdi_watch_parts.h"

namespace modrun {
namespace gdi_watch {

std::string Describe(const std::map<std::string, int>& counts) {
  std::string text;
  for (const auto& [kind, count] : counts) {
    if (count <= 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + kind;
    if (count > 1) text += kind.back() == 'h' ? "es" : "s";
  }
  return text;
}

namespace {

// Objects made in the GUI's life and not deleted yet.
struct LifeObject {
  std::string kind;
  uint64_t order;
  std::string call;  // empty until the call that made it has ended
  bool gui;
  const char* made_by;  // a timer's or window's function; null for GDI's
};
bool life_on = false;
bool life_watched = false;
std::map<uintptr_t, LifeObject> life;
uint64_t life_order = 0;
int unnamed = 0;

// What the host's DC held when the paint began, of each kind.
constexpr UINT HELD_TYPES[] = {OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP};
const char* const HELD_NAMES[] = {"pen", "brush", "font", "bitmap"};
HDC paint_dc = nullptr;
HGDIOBJ held[4] = {};
int saved_depth = 0;
DcAttributes attributes;
std::string dc_leftover;

// How deep the DC's stack of saved states is: SaveDC answers the new depth.
int SavedDepth(HDC dc) {
  const int depth = SaveDC(dc);
  if (depth > 0) RestoreDC(dc, -1);
  return depth - 1;
}

}  // namespace

bool LifeOn() { return life_on; }

bool LifeWatched() { return life_watched; }

void LifeMade(uintptr_t object, const std::string& kind, const char* made_by) {
  if (!life_on || life.count(object) != 0) return;
  life[object] = LifeObject{kind, life_order++, std::string(), false, made_by};
  ++unnamed;
}

void LifeGone(uintptr_t object) {
  auto found = life.find(object);
  if (found == life.end()) return;
  if (found->second.call.empty()) --unnamed;
  life.erase(found);
}

void LifeKeepOnly(const std::set<uintptr_t>& alive) {
  for (auto it = life.begin(); it != life.end();) {
    const bool gone = alive.count(it->first) == 0;
    if (gone && it->second.call.empty()) --unnamed;
    it = gone ? life.erase(it) : std::next(it);
  }
}

bool LifeHasUnnamed() { return unnamed > 0; }

HDC PaintDc() { return paint_dc; }

void PaintBegins(const void* dc) {
  paint_dc = static_cast<HDC>(const_cast<void*>(dc));
  dc_leftover.clear();
  for (int k = 0; k < 4; ++k) held[k] = GetCurrentObject(paint_dc, HELD_TYPES[k]);
  saved_depth = SavedDepth(paint_dc);
  attributes = ReadAttributes(paint_dc);
}

void PaintEnds() {
  if (paint_dc == nullptr) return;
  auto add = [](const std::string& part) {
    dc_leftover += (dc_leftover.empty() ? "" : "; ") + part;
  };
  for (int k = 0; k < 4; ++k) {
    if (GetCurrentObject(paint_dc, HELD_TYPES[k]) != held[k]) {
      add(std::string("left a ") + HELD_NAMES[k] +
          " selected in the host's DC in place of the one it found there");
    }
  }
  const int depth = SavedDepth(paint_dc);
  if (depth > saved_depth) {
    const int left = depth - saved_depth;
    add("left " + std::to_string(left) + " state" + (left == 1 ? "" : "s") +
        " saved with SaveDC and not restored in the host's DC");
  } else if (depth < saved_depth) {
    add("restored states of the host's DC that it had not saved");
  }
  const std::string changed = AttributeChanges(attributes, ReadAttributes(paint_dc));
  if (!changed.empty()) add(changed);
  paint_dc = nullptr;
}

std::string DcLeftover() { return dc_leftover; }

void BeginLife() {
  life_on = true;
  life_watched = true;
  life.clear();
  unnamed = 0;
}

void EndLife() {
  life_on = false;
  life.clear();
  unnamed = 0;
}

void NameNewObjects(const std::string& call, Side side) {
  for (auto it = life.begin(); it != life.end();) {
    const bool fresh = it->second.call.empty();
    if (fresh) {
      it->second.call = call;
      it->second.gui = side != Side::Audio;
    }
    // A timer or window started in a paint outlives it by design: the close must end it.
    const bool paints_own = side == Side::Paint && it->second.made_by == nullptr;
    it = fresh && paints_own ? life.erase(it) : std::next(it);
  }
  unnamed = 0;
}

Leftover LifeOutstanding(bool gui_only, bool window_manager) {
  std::map<std::string, int> counts;
  const LifeObject* first = nullptr;
  for (const auto& [object, made] : life) {
    if ((gui_only && !made.gui) || (made.made_by != nullptr) != window_manager) continue;
    ++counts[made.kind];
    if (first == nullptr || made.order < first->order) first = &made;
  }
  Leftover left;
  left.objects = Describe(counts);
  if (first != nullptr) {
    const std::string by = first->made_by != nullptr ? std::string(" from ") + first->made_by : "";
    left.first_call = first->kind + by + " made in " + first->call;
  }
  return left;
}

}  // namespace gdi_watch
}  // namespace modrun
