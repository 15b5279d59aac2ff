/*
 * Tells which GDI objects have been made and not deleted since Begin, counted by kind. On Windows,
 * Watch points the library's imports at wrappers that enter each new handle in a map and take it
 * out when it is deleted. Elsewhere Begin notes the drawing layer's live counts and Outstanding
 * subtracts them from the present ones. Watch comes first, then Begin before the work to be
 * measured and Outstanding after it; both ways end in Describe.
 */
#include "gdi_watch.h"

#include <map>

#if defined(_WIN32)
#include "import_patch.h"
#else
#include "gdi_debug.h"
#endif

namespace modrun {
namespace gdi_watch {

namespace {

// "1 pen, 2 brushes" from counts by kind.
std::string Describe(const std::map<std::string, int>& counts) {
  std::string text;
  // The map yields kinds in byte order of their names, so one pen and two brushes read "2 brushes,
  // 1 pen". Counts of zero or less are left out.
  for (const auto& [kind, count] : counts) {
    if (count <= 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + kind;
    // Of the kinds used here only "brush" ends in h and takes "es"; the others take "s", as in "2
    // pens".
    if (count > 1) text += kind.back() == 'h' ? "es" : "s";
  }
  return text;
}

}  // namespace

#if defined(_WIN32)

namespace {

// Handles the module made since Begin and has not deleted, with their kind.
std::map<HGDIOBJ, std::string> live;

// Asked while the object is alive, as its handle tells nothing once it is deleted.
const char* KindName(HGDIOBJ object) {
  switch (GetObjectType(object)) {
    // Pens from ExtCreatePen have a type of their own but are counted with the rest.
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return "pen";
    case OBJ_BRUSH:
      return "brush";
    case OBJ_FONT:
      return "font";
    case OBJ_BITMAP:
      return "bitmap";
    case OBJ_REGION:
      return "region";
    case OBJ_DC:
    case OBJ_MEMDC:
      return "DC";
    default:
      return "object";
  }
}

void Made(HGDIOBJ object) {
  // Null is a failed creation and not an object. Assigning lets a handle value that Windows uses
  // again take its new kind.
  if (object != nullptr) live[object] = KindName(object);
}

// One wrapper per creating function, whatever its arguments: it hands on to
// the entry the import held and notes the handle that comes back.
template <typename Fn, int Id>
struct Creator;
// Matching the pointer type yields the result and argument types, so one template fits every
// signature. Each pair of type and Id has its own real pointer; the Id keeps two functions of
// equal signature from sharing one.
template <typename R, typename... A, int Id>
struct Creator<R(WINAPI*)(A...), Id> {
  static inline R(WINAPI* real)(A...) = nullptr;
  static R WINAPI Wrapper(A... arguments) {
    const R object = real(arguments...);
    Made(reinterpret_cast<HGDIOBJ>(object));
    return object;
  }
  static void Hook(HMODULE library, const char* name) {
    void* previous = PatchImport(library, "gdi32.dll", name, reinterpret_cast<void*>(&Wrapper));
    if (previous != nullptr) real = reinterpret_cast<R(WINAPI*)(A...)>(previous);
  }
};

BOOL(WINAPI* real_delete_object)(HGDIOBJ) = nullptr;
BOOL(WINAPI* real_delete_dc)(HDC) = nullptr;

// Only a delete that succeeds ends an object: GDI refuses one still selected.
BOOL WINAPI CountingDeleteObject(HGDIOBJ object) {
  const BOOL deleted = real_delete_object(object);
  // Erasing a handle that is not in the map does nothing, so objects made before Begin do not
  // disturb the count.
  if (deleted) live.erase(object);
  return deleted;
}

BOOL WINAPI CountingDeleteDC(HDC dc) {
  const BOOL deleted = real_delete_dc(dc);
  if (deleted) live.erase(dc);
  return deleted;
}

}  // namespace

bool Watch(const void* address, std::string* why) {
  HMODULE library = LibraryHolding(address);
  if (library == nullptr) {
    *why = "the library's image cannot be found";
    return false;
  }
  // A function the library does not import is passed over, and Watch succeeds all the same:
  // without the import there are no such calls to catch.
  Creator<decltype(&CreatePen), 0>::Hook(library, "CreatePen");
  Creator<decltype(&CreatePenIndirect), 1>::Hook(library, "CreatePenIndirect");
  Creator<decltype(&ExtCreatePen), 2>::Hook(library, "ExtCreatePen");
  Creator<decltype(&CreateSolidBrush), 3>::Hook(library, "CreateSolidBrush");
  Creator<decltype(&CreateBrushIndirect), 4>::Hook(library, "CreateBrushIndirect");
  Creator<decltype(&CreateHatchBrush), 5>::Hook(library, "CreateHatchBrush");
  Creator<decltype(&CreatePatternBrush), 6>::Hook(library, "CreatePatternBrush");
  Creator<decltype(&CreateFontA), 7>::Hook(library, "CreateFontA");
  Creator<decltype(&CreateFontW), 8>::Hook(library, "CreateFontW");
  Creator<decltype(&CreateFontIndirectA), 9>::Hook(library, "CreateFontIndirectA");
  Creator<decltype(&CreateFontIndirectW), 10>::Hook(library, "CreateFontIndirectW");
  Creator<decltype(&CreateBitmap), 11>::Hook(library, "CreateBitmap");
  Creator<decltype(&CreateCompatibleBitmap), 12>::Hook(library, "CreateCompatibleBitmap");
  Creator<decltype(&CreateDIBSection), 13>::Hook(library, "CreateDIBSection");
  Creator<decltype(&CreateRectRgn), 14>::Hook(library, "CreateRectRgn");
  Creator<decltype(&CreateCompatibleDC), 15>::Hook(library, "CreateCompatibleDC");
  void* previous = PatchImport(library, "gdi32.dll", "DeleteObject",
                               reinterpret_cast<void*>(&CountingDeleteObject));
  if (previous != nullptr) real_delete_object = reinterpret_cast<BOOL(WINAPI*)(HGDIOBJ)>(previous);
  previous =
      PatchImport(library, "gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&CountingDeleteDC));
  if (previous != nullptr) real_delete_dc = reinterpret_cast<BOOL(WINAPI*)(HDC)>(previous);
  return true;
}

// Only forgets the handles; the objects themselves live on.
void Begin() { live.clear(); }

std::string Outstanding() {
  std::map<std::string, int> counts;
  for (const auto& [object, kind] : live) ++counts[kind];
  return Describe(counts);
}

#else

namespace {

// KINDS, KIND_NAMES and at_begin go together by index. A new kind needs its place in all three,
// and the 5 in both loops raised.
constexpr gdi::Kind KINDS[] = {gdi::Kind::Pen, gdi::Kind::Brush, gdi::Kind::Font, gdi::Kind::Bitmap,
                               gdi::Kind::Dc};
const char* const KIND_NAMES[] = {"pen", "brush", "font", "bitmap", "DC"};
int at_begin[5] = {};

}  // namespace

bool Watch(const void*, std::string*) {
  // The layer's call log would only grow over a long run.
  gdi::SetLogging(false);
  return true;
}

void Begin() {
  for (int k = 0; k < 5; ++k) at_begin[k] = gdi::LiveCount(KINDS[k]);
}

std::string Outstanding() {
  std::map<std::string, int> counts;
  // With 3 pens at Begin and 4 now, one pen is outstanding. A kind with fewer objects than at
  // Begin comes out negative, and Describe leaves it out.
  for (int k = 0; k < 5; ++k) counts[KIND_NAMES[k]] = gdi::LiveCount(KINDS[k]) - at_begin[k];
  return Describe(counts);
}

#endif

}  // namespace gdi_watch
}  // namespace modrun
