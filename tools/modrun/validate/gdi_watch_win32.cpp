// The Windows build's GDI watch: the module's imports of GDI32's and USER32's
// creating functions, and of DeleteObject, DeleteDC and ReleaseDC, pointed at
// wrappers that keep the handles as they come and go.
#include <cstdio>
#include <map>
#include <set>

#include "gdi_watch.h"
#include "gdi_watch_parts.h"
#include "import_patch.h"

namespace modrun {
namespace gdi_watch {

namespace {

// Handles the module made since Begin and has not deleted, with their kind.
std::map<HGDIOBJ, std::string> live;
// Every object the module made and has not deleted, for the refusal below.
std::set<HGDIOBJ> made_all;
std::set<HDC> own_dcs;

// What GetObjectType answers, by kind, and the type GetCurrentObject takes
// for it (0: none, the object is never selected as itself).
struct ObjectType {
  DWORD type;
  const char* kind;
  UINT current;
};
// clang-format off
constexpr ObjectType OBJECT_TYPES[] = {
    {OBJ_PEN, "pen", OBJ_PEN},          {OBJ_EXTPEN, "pen", OBJ_PEN},
    {OBJ_BRUSH, "brush", OBJ_BRUSH},    {OBJ_FONT, "font", OBJ_FONT},
    {OBJ_BITMAP, "bitmap", OBJ_BITMAP}, {OBJ_PAL, "palette", OBJ_PAL},
    {OBJ_REGION, "region", 0},          {OBJ_DC, "DC", 0},
    {OBJ_MEMDC, "DC", 0},               {OBJ_METADC, "DC", 0},
    {OBJ_ENHMETADC, "DC", 0}};
constexpr ObjectType UNKNOWN_TYPE{0, "object", 0};

const ObjectType& TypeOf(HGDIOBJ object) {
  const DWORD type = GetObjectType(object);
  for (const ObjectType& known : OBJECT_TYPES) {
    if (known.type == type) return known;
  }
  return UNKNOWN_TYPE;
}

void Made(HGDIOBJ object) {
  if (object == nullptr) return;
  const std::string kind = TypeOf(object).kind;
  live[object] = kind;
  made_all.insert(object);
  if (kind == "DC") own_dcs.insert(static_cast<HDC>(object));
  LifeMade(reinterpret_cast<uintptr_t>(object), kind);
}

void Forget(HGDIOBJ object) {
  live.erase(object);
  made_all.erase(object);
  own_dcs.erase(static_cast<HDC>(object));
  LifeGone(reinterpret_cast<uintptr_t>(object));
}

// Windows refuses to delete an object of the module's still selected into a
// DC (the host's, while it paints, or one the module made); Wine deletes it
// and leaves it selected. The refusal is Windows', so the counts are.
bool SelectedIntoADc(HGDIOBJ object) {
  if (made_all.count(object) == 0) return false;
  const UINT type = TypeOf(object).current;
  if (type == 0) return false;
  const HDC painting = PaintDc();
  if (painting != nullptr && GetCurrentObject(painting, type) == object) return true;
  for (HDC dc : own_dcs) {
    if (GetCurrentObject(dc, type) == object) return true;
  }
  return false;
}

// One wrapper per creating function, whatever its arguments: it hands on to
// the entry the import held and notes the handle that comes back.
template <typename Fn, int Id>
struct Creator;
template <typename R, typename... A, int Id>
struct Creator<R(WINAPI*)(A...), Id> {
  static inline R(WINAPI* real)(A...) = nullptr;
  static R WINAPI Wrapper(A... arguments) {
    const R object = real(arguments...);
    Made(reinterpret_cast<HGDIOBJ>(object));
    return object;
  }
  static void Hook(HMODULE library, const char* dll, const char* name) {
    HookImport(library, dll, name, &Wrapper, &real);
  }
};
// clang-format on

BOOL(WINAPI* real_delete_object)(HGDIOBJ) = nullptr;
BOOL(WINAPI* real_delete_dc)(HDC) = nullptr;
int(WINAPI* real_release_dc)(HWND, HDC) = nullptr;

// Only a delete that succeeds ends an object.
BOOL WINAPI CountingDeleteObject(HGDIOBJ object) {
  if (SelectedIntoADc(object)) return FALSE;
  const BOOL deleted = real_delete_object(object);
  if (deleted) Forget(object);
  return deleted;
}

BOOL WINAPI CountingDeleteDC(HDC dc) {
  const BOOL deleted = real_delete_dc(dc);
  if (deleted) Forget(dc);
  return deleted;
}

int WINAPI CountingReleaseDC(HWND window, HDC dc) {
  const int released = real_release_dc(window, dc);
  if (released == 1) Forget(dc);
  return released;
}

// --- timers and windows: the window manager's, not GDI's, and they call
// back into the module for as long as they live.

// Their keys in the life's books, far from any GDI handle.
uintptr_t next_key = UINTPTR_MAX;
std::map<std::pair<HWND, UINT_PTR>, uintptr_t> timers;
std::map<HWND, uintptr_t> windows;
bool made_window_objects = false;

UINT_PTR(WINAPI* real_set_timer)(HWND, UINT_PTR, UINT, TIMERPROC) = nullptr;
BOOL(WINAPI* real_kill_timer)(HWND, UINT_PTR) = nullptr;
BOOL(WINAPI* real_destroy_window)(HWND) = nullptr;

uintptr_t KeyOf(uintptr_t* slot) {
  if (*slot == 0) *slot = next_key--;
  return *slot;
}

// A window destroyed with its parent, and a window's timers with it, are gone.
void Prune() {
  for (auto it = windows.begin(); it != windows.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    LifeGone(it->second);
    it = windows.erase(it);
  }
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->first.first == nullptr || IsWindow(it->first.first)) {
      ++it;
      continue;
    }
    LifeGone(it->second);
    it = timers.erase(it);
  }
}

// A timer of a window goes by the window and the id given; one of no window
// by the fresh id SetTimer answers.
UINT_PTR WINAPI WatchedSetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  const UINT_PTR made = real_set_timer(window, id, elapse, proc);
  if (made == 0) return made;
  made_window_objects = true;
  LifeMade(KeyOf(&timers[{window, window != nullptr ? id : made}]), "timer", "SetTimer");
  return made;
}

BOOL WINAPI WatchedKillTimer(HWND window, UINT_PTR id) {
  const BOOL killed = real_kill_timer(window, id);
  const auto found = timers.find({window, id});
  if (killed && found != timers.end()) {
    LifeGone(found->second);
    timers.erase(found);
  }
  return killed;
}

template <typename Fn, const char* Name>
struct WindowMaker;
template <typename... A, const char* Name>
struct WindowMaker<HWND(WINAPI*)(A...), Name> {
  static inline HWND(WINAPI* real)(A...) = nullptr;
  static HWND WINAPI Wrapper(A... arguments) {
    const HWND window = real(arguments...);
    if (window != nullptr) {
      made_window_objects = true;
      LifeMade(KeyOf(&windows[window]), "window", Name);
    }
    return window;
  }
};
constexpr char CREATE_WINDOW_A[] = "CreateWindowExA";
constexpr char CREATE_WINDOW_W[] = "CreateWindowExW";

BOOL WINAPI WatchedDestroyWindow(HWND window) {
  const BOOL destroyed = real_destroy_window(window);
  if (destroyed) Prune();
  return destroyed;
}

}  // namespace

bool WatchesWindowObjects() { return true; }

bool MadeWindowObjects() { return made_window_objects; }

bool PumpAfterUnload() { return made_window_objects || LifeWatched(); }

void EndWindowObjects() {
  for (const auto& [timer, key] : timers) {
    KillTimer(timer.first, timer.second);
    LifeGone(key);
  }
  for (const auto& [window, key] : windows) {
    DestroyWindow(window);
    LifeGone(key);
  }
  timers.clear();
  windows.clear();
}

namespace {

// Where the library lay, for the messages that would call into it once unloaded.
uintptr_t image_start = 0, image_end = 0;

bool InImage(uintptr_t address) { return address >= image_start && address < image_end; }

// What in `message` would call into the library's image: empty when nothing.
std::string IntoImage(const MSG& message) {
  char text[128] = "";
  constexpr UINT SYSTEM_TIMER = 0x0118;  // a caret's blink, say: WM_SYSTIMER, in no header
  const bool timer = message.message == WM_TIMER || message.message == SYSTEM_TIMER;
  const auto procedure = static_cast<uintptr_t>(message.lParam);
  if (timer && message.lParam != 0 && InImage(procedure)) {
    std::snprintf(text, sizeof text, "a timer came due for its procedure at +0x%lx in the library",
                  static_cast<unsigned long>(procedure - image_start));
  } else if (message.hwnd != nullptr) {
    const auto window = static_cast<uintptr_t>(GetWindowLongPtrA(message.hwnd, GWLP_WNDPROC));
    if (InImage(window)) {
      std::snprintf(text, sizeof text,
                    "a message came for a window whose procedure is at +0x%lx in the library",
                    static_cast<unsigned long>(window - image_start));
    }
  }
  return text;
}

// A fault at an address of the library's old image, while messages are
// pumped after its unload: Windows and Wine swallow a fault in a timer's
// procedure, so it is seen here first.
uintptr_t called_into = 0;
LONG WINAPI CallIntoImage(EXCEPTION_POINTERS* info) {
  const auto at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && InImage(at) &&
      called_into == 0) {
    called_into = at;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::string PumpMessages(double seconds, bool unloaded) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
  std::string first;
  called_into = 0;
  void* watch = unloaded ? AddVectoredExceptionHandler(1, &CallIntoImage) : nullptr;
  MSG message;
  do {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      const std::string into = unloaded ? IntoImage(message) : std::string();
      if (!into.empty()) {
        if (first.empty()) first = into;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (seconds > 0.0) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  } while (GetTickCount64() < until);
  if (watch != nullptr) RemoveVectoredExceptionHandler(watch);
  if (first.empty() && called_into != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "a message called into the library at +0x%lx",
                  static_cast<unsigned long>(called_into - image_start));
    first = text;
  }
  return first;
}

bool Watch(const void* address, std::string* why) {
  HMODULE library = LibraryHolding(address);
  if (library == nullptr) {
    *why = "the library's image cannot be found";
    return false;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(library);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  image_start = reinterpret_cast<uintptr_t>(base);
  image_end = image_start + nt->OptionalHeader.SizeOfImage;
  const char* gdi = "gdi32.dll";
  Creator<decltype(&CreatePen), 0>::Hook(library, gdi, "CreatePen");
  Creator<decltype(&CreatePenIndirect), 1>::Hook(library, gdi, "CreatePenIndirect");
  Creator<decltype(&ExtCreatePen), 2>::Hook(library, gdi, "ExtCreatePen");
  Creator<decltype(&CreateSolidBrush), 3>::Hook(library, gdi, "CreateSolidBrush");
  Creator<decltype(&CreateBrushIndirect), 4>::Hook(library, gdi, "CreateBrushIndirect");
  Creator<decltype(&CreateHatchBrush), 5>::Hook(library, gdi, "CreateHatchBrush");
  Creator<decltype(&CreatePatternBrush), 6>::Hook(library, gdi, "CreatePatternBrush");
  Creator<decltype(&CreateDIBPatternBrush), 7>::Hook(library, gdi, "CreateDIBPatternBrush");
  Creator<decltype(&CreateDIBPatternBrushPt), 8>::Hook(library, gdi, "CreateDIBPatternBrushPt");
  Creator<decltype(&CreateFontA), 9>::Hook(library, gdi, "CreateFontA");
  Creator<decltype(&CreateFontW), 10>::Hook(library, gdi, "CreateFontW");
  Creator<decltype(&CreateFontIndirectA), 11>::Hook(library, gdi, "CreateFontIndirectA");
  Creator<decltype(&CreateFontIndirectW), 12>::Hook(library, gdi, "CreateFontIndirectW");
  Creator<decltype(&CreateFontIndirectExA), 13>::Hook(library, gdi, "CreateFontIndirectExA");
  Creator<decltype(&CreateFontIndirectExW), 14>::Hook(library, gdi, "CreateFontIndirectExW");
  Creator<decltype(&CreateBitmap), 15>::Hook(library, gdi, "CreateBitmap");
  Creator<decltype(&CreateBitmapIndirect), 16>::Hook(library, gdi, "CreateBitmapIndirect");
  Creator<decltype(&CreateCompatibleBitmap), 17>::Hook(library, gdi, "CreateCompatibleBitmap");
  Creator<decltype(&CreateDiscardableBitmap), 18>::Hook(library, gdi, "CreateDiscardableBitmap");
  Creator<decltype(&CreateDIBitmap), 19>::Hook(library, gdi, "CreateDIBitmap");
  Creator<decltype(&CreateDIBSection), 20>::Hook(library, gdi, "CreateDIBSection");
  Creator<decltype(&CreateRectRgn), 21>::Hook(library, gdi, "CreateRectRgn");
  Creator<decltype(&CreateRectRgnIndirect), 22>::Hook(library, gdi, "CreateRectRgnIndirect");
  Creator<decltype(&CreateRoundRectRgn), 23>::Hook(library, gdi, "CreateRoundRectRgn");
  Creator<decltype(&CreateEllipticRgn), 24>::Hook(library, gdi, "CreateEllipticRgn");
  Creator<decltype(&CreateEllipticRgnIndirect), 25>::Hook(library, gdi,
                                                          "CreateEllipticRgnIndirect");
  Creator<decltype(&CreatePolygonRgn), 26>::Hook(library, gdi, "CreatePolygonRgn");
  Creator<decltype(&CreatePolyPolygonRgn), 27>::Hook(library, gdi, "CreatePolyPolygonRgn");
  Creator<decltype(&ExtCreateRegion), 28>::Hook(library, gdi, "ExtCreateRegion");
  Creator<decltype(&PathToRegion), 29>::Hook(library, gdi, "PathToRegion");
  Creator<decltype(&CreatePalette), 30>::Hook(library, gdi, "CreatePalette");
  Creator<decltype(&CreateHalftonePalette), 31>::Hook(library, gdi, "CreateHalftonePalette");
  Creator<decltype(&CreateCompatibleDC), 32>::Hook(library, gdi, "CreateCompatibleDC");
  Creator<decltype(&CreateDCA), 33>::Hook(library, gdi, "CreateDCA");
  Creator<decltype(&CreateDCW), 34>::Hook(library, gdi, "CreateDCW");
  Creator<decltype(&CreateICA), 35>::Hook(library, gdi, "CreateICA");
  Creator<decltype(&CreateICW), 36>::Hook(library, gdi, "CreateICW");
  // A window's DC, which ReleaseDC gives back.
  const char* user = "user32.dll";
  Creator<decltype(&GetDC), 37>::Hook(library, user, "GetDC");
  Creator<decltype(&GetDCEx), 38>::Hook(library, user, "GetDCEx");
  Creator<decltype(&GetWindowDC), 39>::Hook(library, user, "GetWindowDC");
  Creator<decltype(&LoadBitmapA), 40>::Hook(library, user, "LoadBitmapA");
  Creator<decltype(&LoadBitmapW), 41>::Hook(library, user, "LoadBitmapW");
  HookImport(library, gdi, "DeleteObject", &CountingDeleteObject, &real_delete_object);
  HookImport(library, gdi, "DeleteDC", &CountingDeleteDC, &real_delete_dc);
  HookImport(library, user, "ReleaseDC", &CountingReleaseDC, &real_release_dc);
  HookImport(library, user, "SetTimer", &WatchedSetTimer, &real_set_timer);
  HookImport(library, user, "KillTimer", &WatchedKillTimer, &real_kill_timer);
  HookImport(library, user, "DestroyWindow", &WatchedDestroyWindow, &real_destroy_window);
  using MakerA = WindowMaker<decltype(&CreateWindowExA), CREATE_WINDOW_A>;
  using MakerW = WindowMaker<decltype(&CreateWindowExW), CREATE_WINDOW_W>;
  HookImport(library, user, CREATE_WINDOW_A, &MakerA::Wrapper, &MakerA::real);
  HookImport(library, user, CREATE_WINDOW_W, &MakerW::Wrapper, &MakerW::real);
  return true;
}

void Begin() { live.clear(); }

std::string Outstanding() {
  std::map<std::string, int> counts;
  for (const auto& [object, kind] : live) ++counts[kind];
  return Describe(counts);
}

// The wrappers keep the life's objects as they come and go.
void CallBegins() {}

bool CallEnds() {
  Prune();
  return LifeOn() && LifeHasUnnamed();
}

}  // namespace gdi_watch
}  // namespace modrun
