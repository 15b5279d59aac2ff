/*
 * Maps, protects and releases whole pages, through VirtualAlloc on Windows and mmap elsewhere. A
 * mapping goes back through UnmapPages with the base that MapPages gave; the size matters to
 * munmap alone, since MEM_RELEASE frees the entire reservation.
 */
#include "pages.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace host {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Readable and writable pages, at `address` exactly when one is given.
void* MapPages(std::optional<uint32_t> address, size_t size) {
#if defined(_WIN32)
  void* want = address ? reinterpret_cast<void*>(static_cast<uintptr_t>(*address)) : nullptr;
  void* got = VirtualAlloc(want, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  // VirtualAlloc rounds a wanted address down to the allocation granularity, so one that is not a
  // multiple of it comes back different and counts as a failure.
  if (got != nullptr && address && got != want) {
    VirtualFree(got, 0, MEM_RELEASE);
    return nullptr;
  }
  return got;
#else
  void* want = address ? reinterpret_cast<void*>(static_cast<uintptr_t>(*address)) : nullptr;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_FIXED_NOREPLACE)
  // Has the kernel refuse a range that is already mapped, where a plain hint would let it pick
  // another place.
  if (address) flags |= MAP_FIXED_NOREPLACE;
#endif
  void* got = mmap(want, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  // Older kernels take the address as a hint only.
  if (address && got != want) {
    munmap(got, size);
    return nullptr;
  }
  return got;
#endif
}

void UnmapPages(void* base, size_t size) {
#if defined(_WIN32)
  (void)size;
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, size);
#endif
}

bool ForbidPages(void* base, size_t size) {
#if defined(_WIN32)
  DWORD previous;
  return VirtualProtect(base, size, PAGE_NOACCESS, &previous) != 0;
#else
  return mprotect(base, size, PROT_NONE) == 0;
#endif
}

}  // namespace host
