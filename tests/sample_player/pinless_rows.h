// Hosts that leave the player without all of its pins, for both levels that
// check it: the module object and the real library in the host.
#pragma once

#include <cstdint>
#include <optional>

namespace korvath_rows {

struct PinlessRow {
  const char* what;
  int32_t host_version;
  std::optional<int32_t> pin_count;  // none: every pin the module describes
  bool null_callback;
};

// clang-format off
inline constexpr PinlessRow PINLESS_ROWS[] = {
    // what              version  pin count     null callback
    {"version 100266",   100266,  std::nullopt, false},
    {"version 200025",   200025,  std::nullopt, false},
    {"null callback",    200000,  std::nullopt, true},
    {"no pins",          200000,  0,            false},
    {"three pins",       200000,  3,            false},
    {"six pins",         200000,  6,            false},
};
// clang-format on

}  // namespace korvath_rows
