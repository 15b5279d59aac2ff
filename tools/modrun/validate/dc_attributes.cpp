#include "dc_attributes.h"

#include <cstdio>

namespace modrun {
namespace gdi_watch {

namespace {

std::string Colour(COLORREF colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(GetRValue(colour)),
                static_cast<unsigned>(GetGValue(colour)), static_cast<unsigned>(GetBValue(colour)));
  return text;
}

std::string Mode(int mode) {
  return mode == TRANSPARENT ? "transparent" : mode == OPAQUE ? "opaque" : std::to_string(mode);
}

void Add(std::string* text, const std::string& what, const std::string& before,
         const std::string& after) {
  if (before == after) return;
  *text += (text->empty() ? "left " : "; left ") + what + " " + before + " -> " + after +
           " in the host's DC";
}

}  // namespace

DcAttributes ReadAttributes(HDC dc) {
  DcAttributes a;
#if defined(_WIN32)
  a.text_colour = GetTextColor(dc);
  a.background_colour = GetBkColor(dc);
  a.background_mode = GetBkMode(dc);
  a.text_align = GetTextAlign(dc);
  a.rop2 = GetROP2(dc);
  a.map_mode = GetMapMode(dc);
#else
  // The drawing layer has setters only, each answering what it replaces.
  a.text_colour = SetTextColor(dc, 0);
  SetTextColor(dc, a.text_colour);
  a.background_colour = SetBkColor(dc, 0);
  SetBkColor(dc, a.background_colour);
  a.background_mode = SetBkMode(dc, OPAQUE);
  SetBkMode(dc, a.background_mode);
  a.text_align = SetTextAlign(dc, 0);
  SetTextAlign(dc, a.text_align);
#endif
  GetViewportOrgEx(dc, &a.viewport);
  return a;
}

std::string AttributeChanges(const DcAttributes& b, const DcAttributes& a) {
  std::string text;
  Add(&text, "the text colour", Colour(b.text_colour), Colour(a.text_colour));
  Add(&text, "the background colour", Colour(b.background_colour), Colour(a.background_colour));
  Add(&text, "the background mode", Mode(b.background_mode), Mode(a.background_mode));
  Add(&text, "the text alignment", std::to_string(b.text_align), std::to_string(a.text_align));
#if defined(_WIN32)
  Add(&text, "the drawing mode (ROP2)", std::to_string(b.rop2), std::to_string(a.rop2));
  Add(&text, "the mapping mode", std::to_string(b.map_mode), std::to_string(a.map_mode));
#endif
  Add(&text, "the viewport origin",
      std::to_string(b.viewport.x) + "," + std::to_string(b.viewport.y),
      std::to_string(a.viewport.x) + "," + std::to_string(a.viewport.y));
  return text;
}

}  // namespace gdi_watch
}  // namespace modrun
