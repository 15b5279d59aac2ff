#include "shift_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pins.h"

namespace note_shift {

int32_t ReadShift(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  // A long reads any text a user may type; whatever it holds is clamped.
  const long shift = std::strtol(text, &end, 10);
  if (end == text) return 0;
  return static_cast<int32_t>(std::clamp<long>(shift, -SHIFT_RANGE, SHIFT_RANGE));
}

void FormatShift(int32_t shift, char (&text)[SHIFT_TEXT_SIZE]) {
  std::snprintf(text, sizeof text, "%d", static_cast<int>(shift));
}

}  // namespace note_shift
