// What the shared half of the child-process runner (child_process.cpp) gives
// its two platform halves (child_process_posix.cpp, child_process_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace modrun {
namespace child {

using Clock = std::chrono::steady_clock;

// Room for any activity line; a longer one is cut.
constexpr size_t ACTIVITY_SIZE = 512;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Appends ": <what the address belongs to>" to the zero-ended `how` when the
// fault namer knows it. Called from a crash report: formats only.
void NameFault(char* how, size_t size, uintptr_t address, bool write);

}  // namespace child
}  // namespace modrun
