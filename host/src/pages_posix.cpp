#include <sys/mman.h>
#include <unistd.h>

#include "sehost/pages.h"

namespace host {

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

void* MapPages(std::optional<uint32_t> address, size_t size) {
  void* want = address ? reinterpret_cast<void*>(static_cast<uintptr_t>(*address)) : nullptr;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_FIXED_NOREPLACE)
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
}

void UnmapPages(void* base, size_t size) { munmap(base, size); }

bool ForbidPages(void* base, size_t size) { return mprotect(base, size, PROT_NONE) == 0; }

bool AllowPages(void* base, size_t size) {
  return mprotect(base, size, PROT_READ | PROT_WRITE) == 0;
}

// No guard pages here: forbidden ones fault on every touch, not only the first.
bool GuardPages(void* base, size_t size) { return ForbidPages(base, size); }

}  // namespace host
