// The settings of a DC that a paint may change while it draws and must put
// back: the text and background colours, the background mode, the text
// alignment, the viewport origin, and on Windows the drawing mode (ROP2) and
// the mapping mode. A host draws its own work into the same DC after.
#pragma once

#include <string>

#include "SEGdi.h"

namespace modrun {
namespace gdi_watch {

struct DcAttributes {
  COLORREF text_colour = 0;
  COLORREF background_colour = 0;
  int background_mode = 0;
  UINT text_align = 0;
  POINT viewport{0, 0};
#if defined(_WIN32)
  int rop2 = 0;
  int map_mode = 0;
#endif
};

DcAttributes ReadAttributes(HDC dc);
// "left the background mode opaque -> transparent; ...", or empty.
std::string AttributeChanges(const DcAttributes& before, const DcAttributes& after);

}  // namespace gdi_watch
}  // namespace modrun
