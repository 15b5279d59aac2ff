#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "sehost/pages.h"

namespace host {

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void* MapPages(std::optional<uint32_t> address, size_t size) {
  void* want = address ? reinterpret_cast<void*>(static_cast<uintptr_t>(*address)) : nullptr;
  void* got = VirtualAlloc(want, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (got != nullptr && address && got != want) {
    VirtualFree(got, 0, MEM_RELEASE);
    return nullptr;
  }
  return got;
}

// MEM_RELEASE demands a size of 0 and the base of the reservation, so the caller's size goes
// unused.
void UnmapPages(void* base, size_t) { VirtualFree(base, 0, MEM_RELEASE); }

bool ForbidPages(void* base, size_t size) {
  DWORD previous;
  return VirtualProtect(base, size, PAGE_NOACCESS, &previous) != 0;
}

bool AllowPages(void* base, size_t size) {
  DWORD previous;
  return VirtualProtect(base, size, PAGE_READWRITE, &previous) != 0;
}

bool GuardPages(void* base, size_t size) {
  DWORD previous;
  // The first touch raises a guard exception and clears PAGE_GUARD; after that the page reads and
  // writes normally.
  return VirtualProtect(base, size, PAGE_READWRITE | PAGE_GUARD, &previous) != 0;
}

}  // namespace host
