// The face the editors write their labels in, plain, at a character height
// (a negative lfHeight): the text that the drawing layer is held to Wine with.
#pragma once

#include <cstring>

#include "SEGdi.h"

inline HFONT CreateTerminalFont(LONG height) {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof lf);
  lf.lfHeight = height;
  std::strcpy(lf.lfFaceName, "Terminal");
  return CreateFontIndirectA(&lf);
}
