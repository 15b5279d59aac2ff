// The POSIX half of the allocation counter: this program's own malloc and
// its kin, handing on to the C library's, which every library it loads
// allocates through (ELF resolves them to the program first). Under a
// sanitizer, whose allocator must stay in charge, nothing is replaced.
#include <cerrno>
#include <cstddef>

#include "alloc_hook.h"
#include "alloc_hook_parts.h"

namespace modrun {
namespace alloc_hook {

#if defined(SE_SANITIZED)

bool Available(std::string* why) {
  *why = "not counted under a sanitizer, whose allocator stays in charge";
  return false;
}

bool Watch(const void*, std::string* why) { return Available(why); }

#else

bool Available(std::string*) { return true; }

bool Watch(const void*, std::string*) { return true; }

#endif

}  // namespace alloc_hook
}  // namespace modrun

#if !defined(SE_SANITIZED)

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);

}  // extern "C"

namespace {

using namespace modrun::alloc_hook;

// The C library's own rule for posix_memalign and aligned_alloc: a power of
// two and a multiple of a pointer's size.
bool AlignmentAllowed(size_t alignment) {
  return alignment != 0 && alignment % sizeof(void*) == 0 && (alignment & (alignment - 1)) == 0;
}

// A block of `size` fresh bytes from `real`, counted as `function`.
template <typename Real>
void* Fetch(const char* function, size_t size, Real real) {
  Note(function, size);
  if (FailNow()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = real();
  Fresh(block, size, function, true);
  return block;
}

void* Aligned(const char* function, size_t alignment, size_t size) {
  return Fetch(function, size, [&] { return __libc_memalign(alignment, size); });
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  return Fetch("malloc", size, [&] { return __libc_malloc(size); });
}

void* calloc(size_t count, size_t size) {
  Note("calloc", count * size);
  if (FailNow()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = __libc_calloc(count, size);
  Fresh(block, count * size, "calloc", false);
  return block;
}

void* realloc(void* block, size_t size) {
  Note("realloc", size);
  if (FailNow()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* now = __libc_realloc(block, size);
  if (size == 0 && block != nullptr) Gone(block);  // freed, as the C library does it
  Moved(block, now, size, "realloc", true);
  return now;
}

void free(void* block) {
  if (block != nullptr) Note("free", 0);
  Gone(block);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) { return Aligned("memalign", alignment, size); }

void* aligned_alloc(size_t alignment, size_t size) {
  return Aligned("aligned_alloc", alignment, size);
}

void* valloc(size_t size) {
  return Fetch("valloc", size, [&] { return __libc_valloc(size); });
}

void* pvalloc(size_t size) {
  return Fetch("pvalloc", size, [&] { return __libc_pvalloc(size); });
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (!AlignmentAllowed(alignment)) {
    Note("posix_memalign", size);
    return EINVAL;
  }
  void* got = Aligned("posix_memalign", alignment, size);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}

}  // extern "C"

#endif
