// Counting a module's calls into the heap while a flag is up. On Linux this
// program supplies malloc and its kin itself, handing on to the C library's
// own, so every library it loads allocates through it; on Windows the
// module's imports of the C runtime's allocator are pointed at counting
// wrappers. Under a sanitizer, whose allocator must stay in charge, nothing
// is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace modrun {
namespace alloc_hook {

// False, with the reason, in a build that cannot count.
bool Available(std::string* why);

// Makes the calls of the library that holds `address` countable. False, with
// the reason, when they cannot be reached.
bool Watch(const void* address, std::string* why);

// Counting is off at first.
void SetCounting(bool on);

struct Tally {
  uint64_t calls = 0;
  const char* first_function = nullptr;  // the first call counted, e.g. "malloc"
  size_t first_size = 0;                 // the bytes it asked for; 0 for free
};

// What was counted since the last Take, and a fresh start.
Tally Take();

}  // namespace alloc_hook
}  // namespace modrun
