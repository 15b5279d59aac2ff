// Our GDI for Linux: handle tables, the calls with Windows' return
// conventions, and the call log. It assumes one UI thread, as the editors
// have; nothing here is thread-safe.
#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <utility>

#include "gdi.h"
#include "gdi_debug.h"
#include "raster.h"

namespace {

using gdi::Kind;
namespace raster = gdi::raster;

struct Pen {
  int width;
  COLORREF color;
};
struct Brush {
  COLORREF color;
};
struct Font {
  int cell_width;
  int cell_height;
  const gdi::raster::CellSet* cells;  // the system's metrics, for the faces the editors ask for
};
struct Bitmap {
  int width;
  int height;
  bool top_down;
  std::vector<uint32_t> pixels;
};
struct Dc {
  HGDIOBJ pen, brush, font, bitmap;
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  UINT align = TA_LEFT | TA_TOP;
  POINT position = {0, 0};  // logical, as MoveToEx set it
  POINT origin = {0, 0};    // the viewport origin: where logical (0,0) lands
  bool clipped = false;     // else the whole bitmap
  int64_t clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;  // on the bitmap
  std::vector<Dc> saved{};  // SaveDC's states, each with an empty stack of its own
};

// Has to match the enumerators of Kind, whose values index kKindNames and State::issued.
constexpr int kKinds = 5;
const char* const kKindNames[kKinds] = {"dc", "pen", "brush", "font", "bitmap"};
// A handle's value is its serial shifted past a 3-bit tag (kind + 1), so no
// handle is NULL and its name can be read back from it. Handles are only
// ever looked up, never dereferenced: a stale or foreign one is not found.
constexpr int kTagBits = 3;
constexpr int kDefaultFontHeight = 16;  // Windows' System font
constexpr int kMaxFontCell = 4096;
constexpr int kMaxPenWidth = 1024;

// Pen 2, for example, is 2 << 3 | 2 = 18, as Kind::Pen is 1 and its tag 2.
uintptr_t ValueOf(Kind kind, uintptr_t serial) {
  return serial << kTagBits | (static_cast<uintptr_t>(kind) + 1);
}

// Serial 0 belongs to the stock object of a kind. There is one for each kind but Dc.
void* Stock(Kind kind) { return reinterpret_cast<void*>(ValueOf(kind, 0)); }

// Without a width the cell keeps the glyph cell's 6:8 proportion.
int CellWidthFor(int height) { return std::max(1, (height * 3 + 2) / 4); }

struct State {
  std::map<uintptr_t, Dc> dcs;
  std::map<uintptr_t, Pen> pens;
  std::map<uintptr_t, Brush> brushes;
  std::map<uintptr_t, Font> fonts;
  std::map<uintptr_t, Bitmap> bitmaps;
  // The last serial given out for each kind. Deleting does not lower it, so a stale handle cannot
  // come to name a newer object before Reset.
  uintptr_t issued[kKinds] = {};
  std::vector<std::string> log;
  bool logging = true;

  State() {
    pens[ValueOf(Kind::Pen, 0)] = Pen{1, RGB(0, 0, 0)};
    brushes[ValueOf(Kind::Brush, 0)] = Brush{RGB(255, 255, 255)};
    fonts[ValueOf(Kind::Font, 0)] =
        Font{CellWidthFor(kDefaultFontHeight), kDefaultFontHeight, nullptr};
    bitmaps[ValueOf(Kind::Bitmap, 0)] = Bitmap{1, 1, true, std::vector<uint32_t>(1)};
  }
};

// The layer's one state: every object, the call log, the serials issued.
State& Layer() {
  static State state;
  return state;
}

void (*own_allocation_before)() = nullptr;
void (*own_allocation_after)() = nullptr;

// Around every allocation of the layer's own.
struct OwnAllocation {
  // Tied to a scope, so the second hook also runs on an early return or an exception. Scopes nest:
  // MakeDib holds one while Add opens another, and the hooks then see before, before, after,
  // after.
  OwnAllocation() {
    if (own_allocation_before != nullptr) own_allocation_before();
  }
  ~OwnAllocation() {
    if (own_allocation_after != nullptr) own_allocation_after();
  }
  OwnAllocation(const OwnAllocation&) = delete;
  OwnAllocation& operator=(const OwnAllocation&) = delete;
};

template <class T>
void* Add(std::map<uintptr_t, T>& table, Kind kind, T object) {
  const OwnAllocation own;
  // Incremented first, so created objects start at serial 1 and 0 is left to the stock ones.
  const uintptr_t value = ValueOf(kind, ++Layer().issued[static_cast<int>(kind)]);
  table.emplace(value, std::move(object));
  return reinterpret_cast<void*>(value);
}

template <class T>
T* Find(std::map<uintptr_t, T>& table, const void* handle) {
  // NULL, stale and foreign handles, and handles of another kind, are simply keys this table does
  // not have.
  auto it = table.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.end() ? nullptr : &it->second;
}

Dc* FindDc(HDC hdc) { return Find(Layer().dcs, hdc); }

bool Holds(const Dc& dc, HGDIOBJ object) {
  return dc.pen == object || dc.brush == object || dc.font == object || dc.bitmap == object;
}

// In a DC or in one of its saved states, which RestoreDC would select again.
bool SelectedAnywhere(HGDIOBJ object, const Dc* except = nullptr) {
  for (const auto& [value, dc] : Layer().dcs) {
    // Skips the DC's saved states along with the DC itself.
    if (&dc == except) continue;
    if (Holds(dc, object)) return true;
    for (const Dc& state : dc.saved) {
      if (Holds(state, object)) return true;
    }
  }
  return false;
}

raster::Surface SurfaceOf(const Dc& dc) {
  Bitmap& b = *Find(Layer().bitmaps, dc.bitmap);
  raster::Surface s{b.pixels.data(), b.width, b.height, b.top_down};
  if (dc.clipped) {
    s.clip_left = dc.clip_left;
    s.clip_top = dc.clip_top;
    s.clip_right = dc.clip_right;
    s.clip_bottom = dc.clip_bottom;
  }
  return s;
}

// A logical coordinate on the bitmap, within the raster's reach.
int64_t DeviceX(const Dc& dc, int64_t x) { return raster::ClampCoord(x + dc.origin.x); }
int64_t DeviceY(const Dc& dc, int64_t y) { return raster::ClampCoord(y + dc.origin.y); }

// COLORREF is 0x00BBGGRR, a DIB pixel 0x00RRGGBB: swapping red and blue
// turns either into the other.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xff) << 16 | (c & 0xff00) | (c >> 16 & 0xff); }

// ---- call log ----

// The formatters of the log's arguments write only when Log streams them,
// inside its own-allocation guard: with logging off nothing is built, so a
// caller's drawing allocates nothing that would count as the caller's.
struct Name {
  explicit Name(const void* h) : handle(h) {}
  const void* handle;
};
std::ostream& operator<<(std::ostream& os, Name name) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(name.handle);
  if (value == 0) return os << "0";
  // Undoes ValueOf: 18 splits into tag 2 and serial 2, which prints as pen2.
  const uintptr_t tag = value & ((1u << kTagBits) - 1), serial = value >> kTagBits;
  // Only the serials issued are consulted, not the tables, so a deleted object keeps its name.
  // Serial 0 is refused for a DC, since there is no stock DC.
  if (tag >= 1 && tag <= kKinds && serial <= Layer().issued[tag - 1] &&
      (serial > 0 || tag - 1 != static_cast<uintptr_t>(Kind::Dc))) {
    return os << kKindNames[tag - 1] << serial;
  }
  return os << "0x" << std::hex << value << std::dec;
}

struct Colour {
  explicit Colour(COLORREF c) : colour(c) {}
  COLORREF colour;
};
std::ostream& operator<<(std::ostream& os, Colour c) {
  // Room for '#', six digits and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c.colour), GetGValue(c.colour),
                GetBValue(c.colour));
  return os << text;
}

// A type apart from Colour because the same value reads differently by place: 0xFFFFFFFF passed as
// an argument is logged as #ffffff, but as a result it means failure.
struct ColourResult {
  explicit ColourResult(COLORREF c) : colour(c) {}
  COLORREF colour;
};
std::ostream& operator<<(std::ostream& os, ColourResult c) {
  return c.colour == CLR_INVALID ? os << "CLR_INVALID" : os << Colour(c.colour);
}

struct Rect {
  explicit Rect(const RECT* r) : rect(r) {}
  const RECT* rect;
};
std::ostream& operator<<(std::ostream& os, Rect r) {
  if (!r.rect) return os << "null";
  return os << r.rect->left << "," << r.rect->top << "," << r.rect->right << "," << r.rect->bottom;
}

// Characters in quotes, escaped; null for no text.
struct Quoted {
  Quoted(const char* c, size_t n) : chars(c), count(n) {}
  const char* chars;
  size_t count;
};
std::ostream& operator<<(std::ostream& os, Quoted q) {
  if (!q.chars) return os << "null";
  os << '"';
  for (size_t i = 0; i < q.count; ++i) {
    // Unsigned, so that bytes from 0x80 up land in the escape branch and print as two hex digits
    // instead of a sign-extended number.
    const unsigned char c = static_cast<unsigned char>(q.chars[i]);
    if (c == '"' || c == '\\') {
      os << '\\' << static_cast<char>(c);
    } else if (c >= ' ' && c <= '~') {
      os << static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      os << esc;
    }
  }
  return os << '"';
}

// The suffix for calls that return nothing but success: a call that worked gets no result in the
// log.
const char* Failed(BOOL ok) { return ok ? "" : "->0"; }

template <class... Parts>
void Log(const Parts&... parts) {
  State& st = Layer();
  // Leaves before anything is formatted; the parts are references and small wrappers until they
  // are streamed below.
  if (!st.logging) return;
  const OwnAllocation own;
  std::ostringstream os;
  (os << ... << parts);
  st.log.push_back(os.str());
}

// ---- the calls, without logging ----

HGDIOBJ Select(HDC hdc, HGDIOBJ object) {
  Dc* dc = FindDc(hdc);
  if (!dc) return nullptr;
  State& st = Layer();
  // The table that knows the handle decides which slot of the DC is replaced; the caller does not
  // name the kind.
  HGDIOBJ* slot = nullptr;
  if (Find(st.pens, object)) {
    slot = &dc->pen;
  } else if (Find(st.brushes, object)) {
    slot = &dc->brush;
  } else if (Find(st.fonts, object)) {
    slot = &dc->font;
  } else if (Find(st.bitmaps, object)) {
    // A bitmap paints for one DC at a time; the stock one is shared.
    if (object != Stock(Kind::Bitmap) && SelectedAnywhere(object, dc)) return nullptr;
    // A bitmap already in this DC, or in one of its saved states, may be selected again, as the
    // search leaves this DC out.
    slot = &dc->bitmap;
  } else {
    return nullptr;
  }
  // Never NULL, since every slot starts with a stock object; a NULL answer from this function
  // therefore always means failure.
  HGDIOBJ previous = *slot;
  *slot = object;
  return previous;
}

template <class T>
BOOL Erase(std::map<uintptr_t, T>& table, HGDIOBJ object) {
  // FALSE here only means that the handle is not in this table, and Delete goes on to the next
  // one.
  if (!Find(table, object)) return FALSE;
  // Stock objects stay; deleting them is harmless, as on Windows.
  if ((reinterpret_cast<uintptr_t>(object) >> kTagBits) == 0) return TRUE;
  // Windows refuses to delete an object selected into a DC and leaves it be.
  if (SelectedAnywhere(object)) return FALSE;
  table.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

BOOL Delete(HGDIOBJ object) {
  // Handle values are unique across the tables: at most one holds it.
  State& st = Layer();
  // A refusal for a selected object also falls through, but the remaining tables do not know the
  // handle, so the answer is still FALSE. DCs are not tried at all: they go through DeleteDC.
  return Erase(st.pens, object) || Erase(st.brushes, object) || Erase(st.fonts, object) ||
         Erase(st.bitmaps, object);
}

HBITMAP MakeDib(const BITMAPINFO* info, HANDLE section) {
  if (!info || section) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Widened before the sign is dropped, because the lowest 32-bit height has no positive
  // counterpart in 32 bits.
  const int64_t width = h.biWidth, rows = std::llabs(static_cast<int64_t>(h.biHeight));
  // Accepts just one plane of uncompressed 32-bit pixels. A header of 1000 by -500 passes and
  // gives 500 rows, top-down, in 2,000,000 bytes.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 ||
      h.biCompression != BI_RGB || width <= 0 || rows == 0 || width * rows * 4 > INT32_MAX) {
    return nullptr;
  }
  // Running out of memory becomes a NULL handle, the failure a C caller knows how to test for.
  try {
    const OwnAllocation own;
    // Value-initialised, so a new bitmap starts all black.
    std::vector<uint32_t> pixels(static_cast<size_t>(width * rows));
    return static_cast<HBITMAP>(Add(Layer().bitmaps, Kind::Bitmap,
                                    Bitmap{static_cast<int>(width), static_cast<int>(rows),
                                           h.biHeight < 0, std::move(pixels)}));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The plain "Terminal" face at a height the editors use is set as the
// system sets it; any other font gets the built-in cells.
const raster::CellSet* CellsFor(const LOGFONTA& lf) {
  const bool plain = lf.lfWidth == 0 && lf.lfEscapement == 0 && lf.lfOrientation == 0 &&
                     (lf.lfWeight == 0 || lf.lfWeight == FW_NORMAL) && !lf.lfItalic &&
                     !lf.lfUnderline && !lf.lfStrikeOut;
  if (!plain || strncasecmp(lf.lfFaceName, "Terminal", LF_FACESIZE) != 0) return nullptr;
  for (const raster::CellSet& set : raster::kTerminalCells) {
    if (set.lf_height == lf.lfHeight) return &set;
  }
  return nullptr;
}

HFONT MakeFont(const LOGFONTA& lf) {
  // A negative height is the character height, a positive one the cell's;
  // both size the cell here, the font having no internal leading to tell.
  const int64_t asked_height = std::llabs(static_cast<int64_t>(lf.lfHeight));
  const int64_t asked_width = std::llabs(static_cast<int64_t>(lf.lfWidth));
  const int height = static_cast<int>(
      std::min<int64_t>(asked_height ? asked_height : kDefaultFontHeight, kMaxFontCell));
  const int width = static_cast<int>(
      std::min<int64_t>(asked_width ? asked_width : CellWidthFor(height), kMaxFontCell));
  return static_cast<HFONT>(Add(Layer().fonts, Kind::Font, Font{width, height, CellsFor(lf)}));
}

BOOL PaintText(HDC hdc, int x, int y, LPCSTR chars, int count) {
  Dc* dc = FindDc(hdc);
  if (!dc || count < 0 || (count > 0 && !chars)) return FALSE;
  const Font& font = *Find(Layer().fonts, dc->font);
  const raster::TextStyle style{font.cell_width,
                                font.cell_height,
                                font.cells,
                                dc->align,
                                SwapRedBlue(dc->text & 0xffffff),
                                SwapRedBlue(dc->background & 0xffffff),
                                dc->bk_mode == OPAQUE};
  raster::Text(SurfaceOf(*dc), DeviceX(*dc, x), DeviceY(*dc, y), chars, count, style);
  return TRUE;
}

// MoveToEx and SetViewportOrgEx: a point of the DC set, the one before in *lppt.
BOOL SetPoint(const char* call, POINT Dc::*point, HDC hdc, int x, int y, LPPOINT lppt) {
  Dc* dc = FindDc(hdc);
  if (dc) {
    if (lppt) *lppt = dc->*point;
    dc->*point = POINT{x, y};
  }
  Log(call, "(", Name(hdc), ",", x, ",", y, ")", Failed(dc != nullptr));
  return dc != nullptr;
}

}  // namespace

// ---- Windows entry points ----

extern "C" {

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  // Every style draws solid; widths up to 1 are the one-pixel cosmetic pen.
  const int width = std::clamp(cWidth, 1, kMaxPenWidth);
  HPEN pen = static_cast<HPEN>(Add(Layer().pens, Kind::Pen, Pen{width, color}));
  // Logs the width as asked for, not the clamped one the pen was made with.
  Log("CreatePen(", iStyle, ",", cWidth, ",", Colour(color), ")->", Name(pen));
  return pen;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  HBRUSH brush = static_cast<HBRUSH>(Add(Layer().brushes, Kind::Brush, Brush{color}));
  Log("CreateSolidBrush(", Colour(color), ")->", Name(brush));
  return brush;
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
  if (!lplf) {
    Log("CreateFontIndirectA(null)->0");
    return nullptr;
  }
  HFONT font = MakeFont(*lplf);
  // The face name may fill its array without a terminator, so the scan stops at LF_FACESIZE.
  // Height and width are logged as passed in, before MakeFont's defaults and limits.
  Log("CreateFontIndirectA(", lplf->lfHeight, ",", lplf->lfWidth, ",", lplf->lfWeight, ",",
      Quoted(lplf->lfFaceName, strnlen(lplf->lfFaceName, LF_FACESIZE)), ")->", Name(font));
  return font;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  HGDIOBJ previous = Select(hdc, h);
  Log("SelectObject(", Name(hdc), ",", Name(h), ")->", Name(previous));
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  const BOOL ok = Delete(ho);
  Log("DeleteObject(", Name(ho), ")->", ok);
  return ok;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  const Dc* dc = FindDc(hdc);
  // Stays NULL for an unknown DC or any other type.
  HGDIOBJ object = nullptr;
  if (dc != nullptr) {
    switch (type) {
      case OBJ_PEN:
        object = dc->pen;
        break;
      case OBJ_BRUSH:
        object = dc->brush;
        break;
      case OBJ_FONT:
        object = dc->font;
        break;
      case OBJ_BITMAP:
        object = dc->bitmap;
        break;
      default:
        break;
    }
  }
  Log("GetCurrentObject(", Name(hdc), ",", type, ")->", Name(object));
  return object;
}

int WINAPI SaveDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  int depth = 0;
  if (dc != nullptr) {
    const OwnAllocation own;
    Dc state = *dc;
    // The copy brought the whole stack with it. Without this, each saved state would carry all the
    // earlier ones and the stack would double with every save.
    state.saved.clear();
    dc->saved.push_back(std::move(state));
    depth = static_cast<int>(dc->saved.size());
  }
  Log("SaveDC(", Name(hdc), ")->", depth);
  return depth;
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  Dc* dc = FindDc(hdc);
  const int depth = dc != nullptr ? static_cast<int>(dc->saved.size()) : 0;
  // The state numbered as SaveDC answered, counted from 1.
  const int wanted = nSavedDC < 0 ? depth + 1 + nSavedDC : nSavedDC;
  // With three saved states, -1 means state 3 and -3 means state 1, while -4 gives 0 and is
  // refused. A refused call changes nothing.
  const BOOL ok = dc != nullptr && nSavedDC != 0 && wanted >= 1 && wanted <= depth;
  if (ok) {
    const OwnAllocation own;
    // The chosen state lives inside the DC about to be overwritten, so it and the states below it
    // are taken out first. Restoring state 2 of 3 leaves one on the stack; states 2 and 3 are
    // gone.
    std::vector<Dc> below(dc->saved.begin(), dc->saved.begin() + (wanted - 1));
    Dc state = std::move(dc->saved[wanted - 1]);
    state.saved = std::move(below);
    *dc = std::move(state);
  }
  Log("RestoreDC(", Name(hdc), ",", nSavedDC, ")", Failed(ok));
  return ok;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetPoint("SetViewportOrgEx", &Dc::origin, hdc, x, y, lppt);
}

BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt) {
  Dc* dc = FindDc(hdc);
  const BOOL ok = dc != nullptr && lppt != nullptr;
  if (ok) *lppt = dc->origin;
  if (ok) {
    Log("GetViewportOrgEx(", Name(hdc), ")->", lppt->x, ",", lppt->y);
  } else {
    Log("GetViewportOrgEx(", Name(hdc), ")->0");
  }
  return ok;
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(hdc);
  int kind = ERROR;
  if (dc) {
    // An inverted pair is the same rectangle, as GDI orders the edges.
    const int64_t l = DeviceX(*dc, std::min(left, right)), r = DeviceX(*dc, std::max(left, right));
    const int64_t t = DeviceY(*dc, std::min(top, bottom)), b = DeviceY(*dc, std::max(top, bottom));
    if (dc->clipped) {
      dc->clip_left = std::max(dc->clip_left, l);
      dc->clip_top = std::max(dc->clip_top, t);
      dc->clip_right = std::min(dc->clip_right, r);
      dc->clip_bottom = std::min(dc->clip_bottom, b);
    } else {
      dc->clipped = true;
      dc->clip_left = l;
      dc->clip_top = t;
      dc->clip_right = r;
      dc->clip_bottom = b;
    }
    const bool empty = dc->clip_left >= dc->clip_right || dc->clip_top >= dc->clip_bottom;
    kind = empty ? NULLREGION : SIMPLEREGION;
  }
  const RECT asked{left, top, right, bottom};
  Log("IntersectClipRect(", Name(hdc), ",", Rect(&asked), ")->", kind);
  return kind;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  HDC dc = nullptr;
  // NULL is fine, but a handle that is not a live DC makes the call fail.
  if (!hdc || FindDc(hdc)) {
    // The remaining fields take Dc's defaults. Until a bitmap is selected, drawing goes to the
    // shared 1x1 stock one.
    dc = static_cast<HDC>(
        Add(Layer().dcs, Kind::Dc,
            Dc{Stock(Kind::Pen), Stock(Kind::Brush), Stock(Kind::Font), Stock(Kind::Bitmap)}));
  }
  Log("CreateCompatibleDC(", Name(hdc), ")->", Name(dc));
  return dc;
}

BOOL WINAPI DeleteDC(HDC hdc) {
  // The saved states go with the DC. Objects selected in it are not deleted, but nothing here
  // holds them any longer, so DeleteObject can now succeed on them.
  const BOOL ok = Layer().dcs.erase(reinterpret_cast<uintptr_t>(hdc)) > 0;
  Log("DeleteDC(", Name(hdc), ")->", ok);
  return ok;
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits,
                                HANDLE hSection, DWORD offset) {
  // usage and offset only matter for palettes and file mappings, which a
  // 32 bpp DIB in plain memory has neither of.
  (void)usage;
  (void)offset;
  HBITMAP bitmap = MakeDib(pbmi, hSection);
  // The address holds until the bitmap is deleted, as its pixels are never resized or moved. On
  // failure the caller's pointer is set to NULL.
  if (ppvBits) *ppvBits = bitmap ? Find(Layer().bitmaps, bitmap)->pixels.data() : nullptr;
  if (pbmi) {
    Log("CreateDIBSection(", Name(hdc), ",", pbmi->bmiHeader.biWidth, ",", pbmi->bmiHeader.biHeight,
        ",", pbmi->bmiHeader.biBitCount, ")->", Name(bitmap));
  } else {
    Log("CreateDIBSection(", Name(hdc), ",null)->0");
  }
  return bitmap;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  Dc* dc = FindDc(hDC);
  const Brush* brush = Find(Layer().brushes, hbr);
  const BOOL ok = dc && lprc && brush;
  if (ok) {
    raster::Fill(SurfaceOf(*dc), DeviceX(*dc, lprc->left), DeviceY(*dc, lprc->top),
                 DeviceX(*dc, lprc->right), DeviceY(*dc, lprc->bottom),
                 SwapRedBlue(brush->color & 0xffffff));
  }
  Log("FillRect(", Name(hDC), ",", Rect(lprc), ",", Name(hbr), ")", Failed(ok));
  return ok;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetPoint("MoveToEx", &Dc::position, hdc, x, y, lppt);
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  Dc* dc = FindDc(hdc);
  if (dc) {
    const Pen& pen = *Find(Layer().pens, dc->pen);
    raster::Line(SurfaceOf(*dc), DeviceX(*dc, dc->position.x), DeviceY(*dc, dc->position.y),
                 DeviceX(*dc, x), DeviceY(*dc, y), SwapRedBlue(pen.color & 0xffffff), pen.width);
    dc->position = POINT{x, y};
  }
  Log("LineTo(", Name(hdc), ",", x, ",", y, ")", Failed(dc != nullptr));
  return dc != nullptr;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  const BOOL ok = PaintText(hdc, x, y, lpString, c);
  // A negative count is logged as an empty string; converted to size_t as it is, it would become a
  // huge length.
  Log("TextOutA(", Name(hdc), ",", x, ",", y, ",",
      Quoted(lpString, static_cast<size_t>(std::max(c, 0))), ")", Failed(ok));
  return ok;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  COLORREF colour = CLR_INVALID;
  if (Dc* dc = FindDc(hdc)) {
    const raster::Surface s = SurfaceOf(*dc);
    const int64_t dx = DeviceX(*dc, x), dy = DeviceY(*dc, y);
    if (dx >= 0 && dx < s.width && dy >= 0 && dy < s.height) {
      colour = SwapRedBlue(
          s.pixels[static_cast<size_t>(s.top_down ? dy : s.height - 1 - dy) * s.width + dx]);
    }
  }
  Log("GetPixel(", Name(hdc), ",", x, ",", y, ")->", ColourResult(colour));
  return colour;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  Dc* dc = FindDc(hdc);
  // Stored with all its bytes, so the next call answers exactly what was set here; the fourth byte
  // is masked off only when text is drawn.
  const COLORREF previous = dc ? std::exchange(dc->text, color) : CLR_INVALID;
  Log("SetTextColor(", Name(hdc), ",", Colour(color), ")->", ColourResult(previous));
  return previous;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  Dc* dc = FindDc(hdc);
  const COLORREF previous = dc ? std::exchange(dc->background, color) : CLR_INVALID;
  Log("SetBkColor(", Name(hdc), ",", Colour(color), ")->", ColourResult(previous));
  return previous;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  Dc* dc = FindDc(hdc);
  const bool valid = mode == TRANSPARENT || mode == OPAQUE;
  // 0 can stand for failure because the valid modes are 1 and 2. An invalid mode leaves the old
  // one in force.
  const int previous = dc && valid ? std::exchange(dc->bk_mode, mode) : 0;
  Log("SetBkMode(", Name(hdc), ",", mode, ")->", previous);
  return previous;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  Dc* dc = FindDc(hdc);
  const UINT previous = dc ? std::exchange(dc->align, align) : GDI_ERROR;
  Log("SetTextAlign(", Name(hdc), ",", align, ")->",
      previous == GDI_ERROR ? "GDI_ERROR" : std::to_string(previous));
  return previous;
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  // The right and bottom edges are outside: from 0 to 10, 9 is in and 10 is not. An empty
  // rectangle thus contains no point, and neither does NULL.
  const BOOL inside =
      lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
  Log("PtInRect(", Rect(lprc), ",", pt.x, ",", pt.y, ")->", inside);
  return inside;
}

}  // extern "C"

// ---- debug interface ----

namespace gdi {

// The live log, not a copy: later calls append to it, and Reset empties it.
const std::vector<std::string>& CallLog() { return Layer().log; }

void ClearCallLog() { Layer().log.clear(); }

bool SetLogging(bool on) { return std::exchange(Layer().logging, on); }

int LiveCount(Kind kind) {
  State& st = Layer();
  switch (kind) {
    case Kind::Dc:
      return static_cast<int>(st.dcs.size());
    case Kind::Pen:
      // The stock object is always in its table, hence the 1 taken off here and below; DCs have
      // none.
      return static_cast<int>(st.pens.size()) - 1;
    case Kind::Brush:
      return static_cast<int>(st.brushes.size()) - 1;
    case Kind::Font:
      return static_cast<int>(st.fonts.size()) - 1;
    case Kind::Bitmap:
      return static_cast<int>(st.bitmaps.size()) - 1;
  }
  return 0;
}

std::vector<LiveObject> LiveObjects() {
  State& st = Layer();
  std::vector<LiveObject> objects;
  // Going by map order, objects come out kind by kind with rising serials. The result holds
  // handles only, so a caller may delete objects while walking it.
  auto add = [&](const auto& table, Kind kind) {
    for (const auto& [value, object] : table) {
      if ((value >> kTagBits) == 0) continue;  // stock
      objects.push_back(LiveObject{reinterpret_cast<HGDIOBJ>(value), kind});
    }
  };
  add(st.dcs, Kind::Dc);
  add(st.pens, Kind::Pen);
  add(st.brushes, Kind::Brush);
  add(st.fonts, Kind::Font);
  add(st.bitmaps, Kind::Bitmap);
  return objects;
}

void SetOwnAllocationHooks(void (*before)(), void (*after)()) {
  own_allocation_before = before;
  own_allocation_after = after;
}

int LiveObjectCount() {
  // DCs are left out and have to be asked for with LiveCount.
  return LiveCount(Kind::Pen) + LiveCount(Kind::Brush) + LiveCount(Kind::Font) +
         LiveCount(Kind::Bitmap);
}

const uint32_t* Pixels(HDC hdc, int* width, int* height) {
  Dc* dc = FindDc(hdc);
  if (!dc) return nullptr;
  // A DC with nothing selected yet gives the 1x1 stock bitmap. For an unknown DC, width and height
  // are left untouched.
  const raster::Surface s = SurfaceOf(*dc);
  if (width) *width = s.width;
  if (height) *height = s.height;
  return s.pixels;
}

void Reset() {
  State& st = Layer();
  const bool logging = st.logging;
  // A fresh state brings back the stock objects and drops everything else, even objects still
  // selected, which DeleteObject would refuse. The logging switch is carried over, and the
  // allocation hooks are kept outside State, so they stay set.
  st = State();
  st.logging = logging;
}

}  // namespace gdi
