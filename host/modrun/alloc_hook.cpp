/*
 * Tallies heap calls made while a flag is up, in one of three ways chosen at compile time. Every
 * counted route has the same shape: a wrapper tells Note about the call, then hands the arguments
 * on to the real allocator and returns its answer. Note writes the shared tally only between
 * SetCounting(true) and SetCounting(false), and Take hands that tally over and clears it. On
 * Windows, Watch must have patched the library's imports before its calls reach the wrappers; on
 * Linux the wrappers are the program's own malloc family.
 */
#include "alloc_hook.h"

#include "sanitized.h"

#if defined(_WIN32)
#include "import_patch.h"
#elif !defined(MODRUN_SANITIZED)
#include <cerrno>
#endif

namespace modrun {
namespace alloc_hook {

namespace {

// Touched from inside the allocator: plain statics, nothing that allocates.
bool counting = false;
// Note adds to it, and Take reads and empties it.
Tally tally;

#if !defined(MODRUN_SANITIZED)
// The first counted call also leaves its name and size, told by the old value of calls being 0.
// After malloc(16) and then free(p), the tally is 2 calls, "malloc" and 16. The function must be a
// string literal, since its pointer is kept and not its text.
void Note(const char* function, size_t size) {
  if (!counting) return;
  if (tally.calls++ == 0) {
    tally.first_function = function;
    tally.first_size = size;
  }
}
#endif

}  // namespace

// Leaves the tally as it stands, so a count can be paused, resumed and read afterwards.
void SetCounting(bool on) { counting = on; }

Tally Take() {
  const Tally taken = tally;
  tally = Tally{};
  return taken;
}

#if defined(MODRUN_SANITIZED)

bool Available(std::string* why) {
  *why = "not counted under a sanitizer, whose allocator stays in charge";
  return false;
}

bool Watch(const void*, std::string* why) { return Available(why); }

#elif defined(_WIN32)

namespace {

// What the library's import held before Hook put a wrapper in its place. One stays null while no
// import of that name has been found.
void*(__cdecl* real_malloc)(size_t) = nullptr;
void*(__cdecl* real_calloc)(size_t, size_t) = nullptr;
void*(__cdecl* real_realloc)(void*, size_t) = nullptr;
void(__cdecl* real_free)(void*) = nullptr;
LPVOID(WINAPI* real_heap_alloc)(HANDLE, DWORD, SIZE_T) = nullptr;
LPVOID(WINAPI* real_heap_realloc)(HANDLE, DWORD, LPVOID, SIZE_T) = nullptr;

void* __cdecl CountingMalloc(size_t size) {
  Note("malloc", size);
  return real_malloc(size);
}
void* __cdecl CountingCalloc(size_t count, size_t size) {
  Note("calloc", count * size);
  return real_calloc(count, size);
}
void* __cdecl CountingRealloc(void* block, size_t size) {
  Note("realloc", size);
  return real_realloc(block, size);
}
void __cdecl CountingFree(void* block) {
  // Freeing null does nothing to the heap, so it is not counted.
  if (block != nullptr) Note("free", 0);
  real_free(block);
}
LPVOID WINAPI CountingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  Note("HeapAlloc", size);
  return real_heap_alloc(heap, flags, size);
}
LPVOID WINAPI CountingHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
  Note("HeapReAlloc", size);
  return real_heap_realloc(heap, flags, block, size);
}

// Points one import at its wrapper and keeps what it pointed at, for the
// wrapper to hand on to. True when the library imports it.
template <typename Fn>
bool Hook(HMODULE library, const char* dll, const char* name, Fn wrapper, Fn* real) {
  void* previous = PatchImport(library, dll, name, reinterpret_cast<void*>(wrapper));
  if (previous != nullptr) *real = reinterpret_cast<Fn>(previous);
  return previous != nullptr;
}

}  // namespace

bool Available(std::string*) { return true; }

bool Watch(const void* address, std::string* why) {
  HMODULE library = LibraryHolding(address);
  if (library == nullptr) {
    *why = "the library's image cannot be found";
    return false;
  }
  // The C runtime's allocator from whichever DLL serves it (msvcrt, ucrtbase,
  // an api-ms-win-crt set), and the heap below it for a runtime linked in.
  bool any = Hook(library, nullptr, "malloc", &CountingMalloc, &real_malloc);
  // Hook stands to the left of || so that it runs even when an earlier import was found. The other
  // way round, the first success would skip patching the rest.
  any = Hook(library, nullptr, "calloc", &CountingCalloc, &real_calloc) || any;
  any = Hook(library, nullptr, "realloc", &CountingRealloc, &real_realloc) || any;
  any = Hook(library, nullptr, "free", &CountingFree, &real_free) || any;
  any = Hook(library, "kernel32.dll", "HeapAlloc", &CountingHeapAlloc, &real_heap_alloc) || any;
  any =
      Hook(library, "kernel32.dll", "HeapReAlloc", &CountingHeapReAlloc, &real_heap_realloc) || any;
  // One import found is enough for success, so the reason is written only when all six are absent.
  if (!any) *why = "the library imports no allocator that could be counted";
  return any;
}

#else  // Linux: this program's allocator serves every library it loads

bool Available(std::string*) { return true; }

bool Watch(const void*, std::string*) { return true; }

#endif

}  // namespace alloc_hook
}  // namespace modrun

#if !defined(_WIN32) && !defined(MODRUN_SANITIZED)

extern "C" {

// The C library's own entry points. The functions below must hand on to these, since calling
// malloc from here would come straight back to the wrapper.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
  // Note is in an unnamed namespace, which this qualified name can reach only from the same source
  // file.
  modrun::alloc_hook::Note("malloc", size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  modrun::alloc_hook::Note("calloc", count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  modrun::alloc_hook::Note("realloc", size);
  return __libc_realloc(block, size);
}

void free(void* block) {
  if (block != nullptr) modrun::alloc_hook::Note("free", 0);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
  modrun::alloc_hook::Note("memalign", size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  modrun::alloc_hook::Note("aligned_alloc", size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  // Counted before the alignment is checked, so a refused request is in the tally too.
  modrun::alloc_hook::Note("posix_memalign", size);
  // The C library's own rule: a power of two and a multiple of a pointer's size.
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    // In a 64-bit build 24 is a multiple of 8, but 24 & 23 is 16, so it is refused; 32 & 31 is 0
    // and passes.
    return EINVAL;
  }
  // Failure is told by the returned code, and the caller's pointer is left as it was.
  void* got = __libc_memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}

}  // extern "C"

#endif
