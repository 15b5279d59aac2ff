// The POSIX half of the allocation counter: this program's own malloc and
// its kin, handing on to the C library's, which every library it loads
// allocates through (ELF resolves them to the program first). Under a
// sanitizer, whose allocator must stay in charge, nothing is replaced.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
void __libc_free(void* block);

}  // extern "C"

namespace {

using namespace modrun::alloc_hook;

// The C library's own rule for posix_memalign and aligned_alloc: a power of
// two and a multiple of a pointer's size.
bool AlignmentAllowed(size_t alignment) {
  return alignment != 0 && alignment % sizeof(void*) == 0 && (alignment & (alignment - 1)) == 0;
}

// Every live block of the process that came through here, the host's too,
// so that a free from the module's code of an address that is none can be
// told: open addressing in static memory, addresses only.
constexpr int ALL_BITS = 20;
constexpr uint32_t ALL_SIZE = 1u << ALL_BITS;
constexpr uint32_t ALL_MASK = ALL_SIZE - 1;
uintptr_t all[ALL_SIZE];
uint32_t all_live = 0;
bool all_complete = true;
// Any thread allocates; the set is theirs in turn.
std::atomic_flag all_busy = ATOMIC_FLAG_INIT;

struct AllLock {
  AllLock() {
    while (all_busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~AllLock() { all_busy.clear(std::memory_order_release); }
};

uint32_t AllHome(uintptr_t key) {
  return static_cast<uint32_t>(static_cast<uint32_t>(key >> 3) * 2654435761u) >> (32 - ALL_BITS);
}

void AllAdd(const void* block) {
  const auto key = reinterpret_cast<uintptr_t>(block);
  if (key == 0) return;
  const AllLock lock;
  if (all_live >= ALL_SIZE / 4 * 3) {
    all_complete = false;
    return;
  }
  uint32_t i = AllHome(key);
  while (all[i] != 0 && all[i] != key) i = (i + 1) & ALL_MASK;
  if (all[i] == 0) ++all_live;
  all[i] = key;
}

// False when the block was not among them.
bool AllRemove(const void* block) {
  const auto key = reinterpret_cast<uintptr_t>(block);
  const AllLock lock;
  uint32_t hole = AllHome(key);
  while (all[hole] != key) {
    if (all[hole] == 0) return false;
    hole = (hole + 1) & ALL_MASK;
  }
  for (uint32_t j = (hole + 1) & ALL_MASK; all[j] != 0; j = (j + 1) & ALL_MASK) {
    const uint32_t home = AllHome(all[j]);
    const bool stays = j > hole ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    all[hole] = all[j];
    hole = j;
  }
  all[hole] = 0;
  --all_live;
  return true;
}

// The front zone for an alignment: the guard, or the alignment when wider.
size_t Front(size_t alignment) { return alignment > GUARD ? alignment : GUARD; }

// A block of `size` fresh bytes, `alignment` aligned (0: malloc's own),
// guarded when it is the module's; counted as `function`.
void* Fetch(const char* function, size_t size, size_t alignment, bool zeroed) {
  Note(function, size);
  if (FailNow()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = nullptr;
  const size_t front = Front(alignment);
  if (WillGuard() && size < SIZE_MAX - front - GUARD) {
    const size_t whole = front + size + GUARD;
    void* base = alignment == 0 ? __libc_malloc(whole) : __libc_memalign(alignment, whole);
    if (base != nullptr && zeroed) memset(static_cast<char*>(base) + front, 0, size);
    block = FreshGuarded(base, front, size, function, !zeroed);
    if (base == nullptr) errno = ENOMEM;
  } else {
    block = zeroed ? __libc_calloc(1, size)
            : alignment == 0 ? __libc_malloc(size)
                             : __libc_memalign(alignment, size);
    Fresh(block, size, function, !zeroed);
  }
  AllAdd(block);
  return block;
}

// An address that is no live block is never handed on, where it would end
// the process; from the module's code it is kept as a fault.
bool Stray(void* block, const char* function) {
  if (AllRemove(block) || !all_complete) return false;
  if (MineHere()) StrayFree(block, function);
  return true;
}

// The block off the books and back to the C library.
bool Drop(void* block, const char* function) {
  if (block == nullptr) return true;
  if (Stray(block, function)) return false;
  __libc_free(Release(block));
  return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return Fetch("malloc", size, 0, false); }

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    Note("calloc", SIZE_MAX);
    errno = ENOMEM;
    return nullptr;
  }
  return Fetch("calloc", count * size, 0, true);
}

void* realloc(void* block, size_t size) {
  size_t old_size = 0;
  if (block != nullptr && GuardedBlock(block, &old_size)) {
    // A guarded block moves to a new one, guarded again when it may be.
    if (size == 0) {
      Note("realloc", 0);
      Drop(block, "realloc");
      return nullptr;
    }
    void* now = Fetch("realloc", size, 0, false);
    if (now == nullptr) return nullptr;
    memcpy(now, block, old_size < size ? old_size : size);
    Drop(block, "realloc");
    return now;
  }
  if (block == nullptr) return Fetch("realloc", size, 0, false);
  Note("realloc", size);
  if (FailNow()) {
    errno = ENOMEM;
    return nullptr;
  }
  if (Stray(block, "realloc")) return nullptr;
  void* now = __libc_realloc(block, size);
  AllAdd(now != nullptr ? now : (size == 0 ? nullptr : block));
  if (size == 0 && block != nullptr) Gone(block);  // freed, as the C library does it
  Moved(block, now, size, "realloc", true);
  return now;
}

void free(void* block) {
  if (block != nullptr) Note("free", 0);
  Drop(block, "free");
}

void* memalign(size_t alignment, size_t size) {
  return Fetch("memalign", size, alignment, false);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return Fetch("aligned_alloc", size, alignment, false);
}

void* valloc(size_t size) {
  return Fetch("valloc", size, static_cast<size_t>(sysconf(_SC_PAGESIZE)), false);
}

void* pvalloc(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return Fetch("pvalloc", (size + page - 1) / page * page, page, false);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (!AlignmentAllowed(alignment)) {
    Note("posix_memalign", size);
    return EINVAL;
  }
  void* got = Fetch("posix_memalign", size, alignment, false);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}

}  // extern "C"

#endif
