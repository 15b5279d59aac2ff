// Processing calls with no samples to produce, for both levels that check
// that they do nothing: the module's routines and the library's process entry.
#pragma once

#include <cstdint>

namespace korvath_rows {

struct EmptyCallRow {
  int32_t start, count;
};

inline constexpr EmptyCallRow EMPTY_CALL_ROWS[] = {{0, 0}, {5, 0}, {7, 0}, {0, -1}, {7, -1}};

}  // namespace korvath_rows
