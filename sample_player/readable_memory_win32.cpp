#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "readable_memory.h"

namespace korvath {

namespace {

constexpr DWORD READABLE = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

Readability AskReadable(uint64_t begin, uint64_t bytes) {
  const uint64_t end = begin + bytes;
  if (end < begin || end > uint64_t(UINTPTR_MAX) + 1) return Readability::NOT_READABLE;
  // The range may span several regions; each must be committed and readable.
  for (uint64_t at = begin; at < end;) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(uintptr_t(at)), &region, sizeof region) == 0) {
      return Readability::NOT_READABLE;
    }
    if (region.State != MEM_COMMIT || (region.Protect & READABLE) == 0 ||
        (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
      return Readability::NOT_READABLE;
    }
    at = uint64_t(reinterpret_cast<uintptr_t>(region.BaseAddress)) + region.RegionSize;
  }
  return Readability::READABLE;
}

}  // namespace korvath
