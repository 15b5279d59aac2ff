// The Windows half of the allocation counter: the module's imports of the C
// runtime's allocator, of the C++ runtime's operator new and delete (when a
// DLL serves them) and of the Windows heap functions, pointed at wrappers
// that count and hand on.
#include <cstring>
#include <cwchar>

#include "alloc_hook.h"
#include "alloc_hook_parts.h"
#include "import_patch.h"

namespace modrun {
namespace alloc_hook {

namespace {

// A moveable block comes as a handle, not an address: no bytes to fill.
constexpr UINT MOVEABLE = LMEM_MOVEABLE;   // GMEM_MOVEABLE has the same value
// Blocks asked for with this flag are promised to be zero, so HandleAlloc and HandleReAlloc test
// it together with MOVEABLE to keep the fill pattern off them.
constexpr UINT ZERO_INIT = LMEM_ZEROINIT;  // GMEM_ZEROINIT too

// --- the C runtime, from whichever DLL serves it (msvcrt, ucrtbase, an
// api-ms-win-crt set, a versioned msvcr)

void*(__cdecl* real_malloc)(size_t) = nullptr;
void*(__cdecl* real_calloc)(size_t, size_t) = nullptr;
void*(__cdecl* real_realloc)(void*, size_t) = nullptr;
void(__cdecl* real_free)(void*) = nullptr;
void*(__cdecl* real_malloc_base)(size_t) = nullptr;
void*(__cdecl* real_calloc_base)(size_t, size_t) = nullptr;
void*(__cdecl* real_realloc_base)(void*, size_t) = nullptr;
void(__cdecl* real_free_base)(void*) = nullptr;
void*(__cdecl* real_recalloc)(void*, size_t, size_t) = nullptr;
void*(__cdecl* real_expand)(void*, size_t) = nullptr;
void*(__cdecl* real_aligned_malloc)(size_t, size_t) = nullptr;
void*(__cdecl* real_aligned_offset_malloc)(size_t, size_t, size_t) = nullptr;
void*(__cdecl* real_aligned_realloc)(void*, size_t, size_t) = nullptr;
void*(__cdecl* real_aligned_offset_realloc)(void*, size_t, size_t, size_t) = nullptr;
void*(__cdecl* real_aligned_recalloc)(void*, size_t, size_t, size_t) = nullptr;
void(__cdecl* real_aligned_free)(void*) = nullptr;
size_t(__cdecl* real_aligned_msize)(void*, size_t, size_t) = nullptr;
char*(__cdecl* real_strdup)(const char*) = nullptr;
char*(__cdecl* real_strdup_plain)(const char*) = nullptr;
wchar_t*(__cdecl* real_wcsdup)(const wchar_t*) = nullptr;

// A string literal cannot be a template argument, so the names the wrapper templates take are
// arrays of static storage. The same array is the import name Watch asks for and the name the
// tally and the live blocks point to, so it has to outlive both.
constexpr char MALLOC[] = "malloc";
constexpr char MALLOC_BASE[] = "_malloc_base";
constexpr char CALLOC[] = "calloc";
constexpr char CALLOC_BASE[] = "_calloc_base";
constexpr char REALLOC[] = "realloc";
constexpr char REALLOC_BASE[] = "_realloc_base";
constexpr char FREE[] = "free";
constexpr char FREE_BASE[] = "_free_base";
constexpr char ALIGNED_FREE[] = "_aligned_free";
constexpr char STRDUP[] = "_strdup";
constexpr char STRDUP_PLAIN[] = "strdup";

// Whether the C runtime's heap holds a block at `block`, for a free of an
// address the books do not know (a block made before they began is one):
// the heap of whichever runtime DLL serves `free`. True when that cannot be
// asked.
bool RuntimeBlock(const void* block, void(__cdecl* free_entry)(void*)) {
  static intptr_t(__cdecl * heap_handle)() = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    HMODULE runtime = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(free_entry), &runtime)) {
      heap_handle = reinterpret_cast<intptr_t(__cdecl*)()>(
          reinterpret_cast<void*>(GetProcAddress(runtime, "_get_heap_handle")));
    }
  }
  if (heap_handle == nullptr) return true;
  return HeapValidate(reinterpret_cast<HANDLE>(heap_handle()), 0, block) != FALSE;
}

// The families the runtime's entries come in, each wrapper a template over
// the entry it hands on to and the name it is counted under. The module's
// blocks come with guard zones (GUARD bytes on each side); a guarded block
// goes back through the family's free, `Free`.
template <void*(__cdecl** Real)(size_t), const char* Name>
void* __cdecl Allocate(size_t size) {
  Note(Name, size);
  if (FailNow()) return nullptr;
  if (WillGuard() && size < SIZE_MAX - 2 * GUARD)
    return FreshGuarded((*Real)(size + 2 * GUARD), GUARD, size, Name, true);
  void* block = (*Real)(size);
  Fresh(block, size, Name, true);
  return block;
}
template <void*(__cdecl** Real)(size_t, size_t), const char* Name>
void* __cdecl AllocateZeroed(size_t count, size_t size) {
  Note(Name, count * size);
  if (FailNow()) return nullptr;
  const bool fits = size == 0 || count <= (SIZE_MAX - 2 * GUARD) / size;
  if (WillGuard() && fits) return FreshGuarded((*Real)(1, count * size + 2 * GUARD), GUARD,
                                               count * size, Name, false);
  void* block = (*Real)(count, size);
  Fresh(block, count * size, Name, false);
  return block;
}
template <void(__cdecl** Free)(void*), const char* Name>
void __cdecl ReleaseTo(void* block) {
  if (block != nullptr) Note(Name, 0);
  if (block != nullptr && !Tracked(reinterpret_cast<uintptr_t>(block)) &&
      !RuntimeBlock(block, *Free)) {
    // Never handed on, where the runtime would corrupt its heap or end the process.
    if (MineHere()) StrayFree(block, Name);
    return;
  }
  (*Free)(Release(block));
}
template <void*(__cdecl** Real)(void*, size_t), void(__cdecl** Free)(void*), const char* Name>
void* __cdecl Resize(void* block, size_t size) {
  size_t old_size = 0;
  if (block != nullptr && GuardedBlock(block, &old_size) && *Free != nullptr) {
    // A guarded block moves to a new one, guarded again when it may be.
    Note(Name, size);
    if (size == 0) {
      (*Free)(Release(block));
      return nullptr;
    }
    if (FailNow()) return nullptr;
    void* now = WillGuard() && size < SIZE_MAX - 2 * GUARD
                    ? FreshGuarded((*Real)(nullptr, size + 2 * GUARD), GUARD, size, Name, true)
                    : (*Real)(nullptr, size);
    if (now == nullptr) return nullptr;
    if (!GuardedBlock(now, &size)) Fresh(now, size, Name, true);
    std::memcpy(now, block, old_size < size ? old_size : size);
    (*Free)(Release(block));
    return now;
  }
  Note(Name, size);
  if (FailNow()) return nullptr;
  if (block == nullptr && WillGuard() && size < SIZE_MAX - 2 * GUARD)
    return FreshGuarded((*Real)(nullptr, size + 2 * GUARD), GUARD, size, Name, true);
  void* now = (*Real)(block, size);
  if (size == 0 && now == nullptr) Gone(block);  // freed, as the runtime does it
  Moved(block, now, size, Name, true);
  return now;
}
template <char*(__cdecl** Real)(const char*), const char* Name>
char* __cdecl Duplicate(const char* text) {
  const size_t size = text != nullptr ? std::strlen(text) + 1 : 0;
  Note(Name, size);
  if (FailNow()) return nullptr;
  char* copy = (*Real)(text);
  Fresh(copy, size, Name, false);
  return copy;
}

// `*entry`, when it is null, from the DLL that holds `sibling`: an entry a
// guarded block goes back through (or moves with), which the module may not
// import itself.
template <typename Fn, typename Sibling>
void FindEntry(Fn* entry, Sibling sibling, const char* name) {
  HMODULE runtime = nullptr;
  if (*entry != nullptr || sibling == nullptr ||
      !GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(reinterpret_cast<const void*>(sibling)), &runtime)) {
    return;
  }
  *entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(runtime, name)));
}

// Guarded blocks stay where they are: their room is the allocator's business.
bool Guarded(const void* block) {
  size_t size = 0;
  return block != nullptr && GuardedBlock(block, &size);
}

void* __cdecl CountingRecalloc(void* block, size_t count, size_t size) {
  Note("_recalloc", count * size);
  if (FailNow() || Guarded(block)) return nullptr;
  void* now = real_recalloc(block, count, size);
  Moved(block, now, count * size, "_recalloc", false);
  return now;
}
void* __cdecl CountingExpand(void* block, size_t size) {
  Note("_expand", size);
  if (Guarded(block)) return nullptr;
  void* now = real_expand(block, size);
  Moved(block, now, size, "_expand", true);
  return now;
}
// An aligned block's front zone is a whole number of its alignments, so
// that the block handed out keeps the alignment asked for; 0 when the
// alignment is none the runtime takes or the zones do not fit.
size_t AlignedFront(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return 0;
  const size_t front = alignment > GUARD ? alignment : GUARD;
  return size < SIZE_MAX - front - GUARD ? front : 0;
}
// A fresh aligned block, guarded when it may be, counted under `name`.
void* NewAligned(size_t size, size_t alignment, const char* name) {
  const size_t front = AlignedFront(size, alignment);
  if (WillGuard() && front != 0)
    return FreshGuarded(real_aligned_malloc(front + size + GUARD, alignment), front, size, name,
                        true);
  void* block = real_aligned_malloc(size, alignment);
  Fresh(block, size, name, true);
  return block;
}
void* __cdecl CountingAlignedMalloc(size_t size, size_t alignment) {
  Note("_aligned_malloc", size);
  if (FailNow()) return nullptr;
  return NewAligned(size, alignment, "_aligned_malloc");
}
void* __cdecl CountingAlignedOffsetMalloc(size_t size, size_t alignment, size_t offset) {
  Note("_aligned_offset_malloc", size);
  if (FailNow()) return nullptr;
  void* block = real_aligned_offset_malloc(size, alignment, offset);
  Fresh(block, size, "_aligned_offset_malloc", true);
  return block;
}
// A guarded aligned block moves to a new one, as a guarded malloc block does;
// `zero`: the bytes past the old size are zero (_aligned_recalloc).
void* MoveAligned(void* block, size_t old_size, size_t size, size_t alignment, bool zero,
                  const char* name) {
  Note(name, size);
  if (size == 0) {
    real_aligned_free(Release(block));
    return nullptr;
  }
  if (FailNow()) return nullptr;
  void* now = NewAligned(size, alignment, name);
  if (now == nullptr) return nullptr;
  std::memcpy(now, block, old_size < size ? old_size : size);
  if (zero && size > old_size) std::memset(static_cast<char*>(now) + old_size, 0, size - old_size);
  real_aligned_free(Release(block));
  return now;
}
void* __cdecl CountingAlignedRealloc(void* block, size_t size, size_t alignment) {
  size_t old_size = 0;
  if (block != nullptr && GuardedBlock(block, &old_size))
    return MoveAligned(block, old_size, size, alignment, false, "_aligned_realloc");
  Note("_aligned_realloc", size);
  if (FailNow()) return nullptr;
  void* now = real_aligned_realloc(block, size, alignment);
  if (size == 0 && now == nullptr) Gone(block);
  Moved(block, now, size, "_aligned_realloc", true);
  return now;
}
void* __cdecl CountingAlignedOffsetRealloc(void* block, size_t size, size_t alignment,
                                           size_t offset) {
  Note("_aligned_offset_realloc", size);
  // A guarded block came from _aligned_malloc, which this may not move.
  if (FailNow() || Guarded(block)) return nullptr;
  void* now = real_aligned_offset_realloc(block, size, alignment, offset);
  if (size == 0 && now == nullptr) Gone(block);
  Moved(block, now, size, "_aligned_offset_realloc", true);
  return now;
}
void* __cdecl CountingAlignedRecalloc(void* block, size_t count, size_t size, size_t alignment) {
  size_t old_size = 0;
  if (block != nullptr && GuardedBlock(block, &old_size)) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return MoveAligned(block, old_size, count * size, alignment, true, "_aligned_recalloc");
  }
  Note("_aligned_recalloc", count * size);
  if (FailNow()) return nullptr;
  void* now = real_aligned_recalloc(block, count, size, alignment);
  Moved(block, now, count * size, "_aligned_recalloc", false);
  return now;
}
// An aligned block is no heap block where it starts, so an unknown address
// cannot be asked about; a block the module freed lately, freed again, would
// have the runtime read our guard bytes as its own and is kept back.
void __cdecl CountingAlignedFree(void* block) {
  if (block != nullptr) Note(ALIGNED_FREE, 0);
  if (block != nullptr && !Tracked(reinterpret_cast<uintptr_t>(block)) && FreedLately(block)) {
    if (MineHere()) StrayFree(block, ALIGNED_FREE);
    return;
  }
  real_aligned_free(Release(block));
}
// The runtime's size of a guarded block would be that of the zones around it.
size_t __cdecl CountingAlignedMsize(void* block, size_t alignment, size_t offset) {
  size_t size = 0;
  if (block != nullptr && GuardedBlock(block, &size)) return size;
  return real_aligned_msize(block, alignment, offset);
}
wchar_t* __cdecl CountingWcsdup(const wchar_t* text) {
  const size_t size = text != nullptr ? (std::wcslen(text) + 1) * sizeof(wchar_t) : 0;
  Note("_wcsdup", size);
  if (FailNow()) return nullptr;
  wchar_t* copy = real_wcsdup(text);
  Fresh(copy, size, "_wcsdup", false);
  return copy;
}

// --- operator new and delete, when a C++ runtime DLL serves them (a module
// linked with libstdc++ statically calls malloc beneath, counted above).
// A throwing new cannot be made to fail from here: our exception is not the
// module's runtime's. The nothrow ones answer null instead.

using NewFn = void*(__cdecl*)(size_t);
using NewNothrowFn = void*(__cdecl*)(size_t, const void*);
using NewAlignedFn = void*(__cdecl*)(size_t, size_t);
using NewAlignedNothrowFn = void*(__cdecl*)(size_t, size_t, const void*);
using DeleteSizedAlignedFn = void(__cdecl*)(void*, size_t, size_t);

// Every new has the size first; an alignment or the nothrow tag may follow.
template <typename Fn, int Id, bool Nothrow>
struct New;
// Matches any function pointer that takes the size first and collects what follows in A, so one
// Wrapper serves the plain, aligned and nothrow forms. Id is used nowhere in the body, but it
// keeps apart operators of one signature: without it new and new[] would be the same type and
// share a single `real`.
template <typename... A, int Id, bool Nothrow>
struct New<void*(__cdecl*)(size_t, A...), Id, Nothrow> {
  static inline void*(__cdecl* real)(size_t, A...) = nullptr;
  static void* __cdecl Wrapper(size_t size, A... rest) {
    Note("operator new", size);
    // Nothrow is tested first, so a throwing new never reaches FailNow and leaves the countdown as
    // it was. With the next allocation due to fail, a throwing new goes through and the failure
    // falls to the first call after it that can answer null.
    if (Nothrow && FailNow()) return nullptr;
    void* block = real(size, rest...);
    Fresh(block, size, "operator new", true);
    return block;
  }
};
// Every delete has the block first; the size, the alignment or the nothrow
// tag after it change nothing of what is counted.
template <int Id>
struct Delete {
  // One signature, the longest, for all the deletes. Under __cdecl the caller removes the
  // arguments, so the wrapper may declare more than a shorter form was given; it passes the extra
  // ones on unread, and the real delete takes those it knows. Id again gives each name a `real` of
  // its own.
  static inline DeleteSizedAlignedFn real = nullptr;
  static void __cdecl Wrapper(void* block, size_t second, size_t third) {
    if (block != nullptr) Note("operator delete", 0);
    Gone(block);
    real(block, second, third);
  }
};

// --- the Windows heap, for a runtime linked into the module and for calls of its own

LPVOID(WINAPI* real_heap_alloc)(HANDLE, DWORD, SIZE_T) = nullptr;
LPVOID(WINAPI* real_heap_realloc)(HANDLE, DWORD, LPVOID, SIZE_T) = nullptr;
BOOL(WINAPI* real_heap_free)(HANDLE, DWORD, LPVOID) = nullptr;
BOOL(WINAPI* real_heap_destroy)(HANDLE) = nullptr;
// LocalAlloc's and GlobalAlloc's families: the same calls on the same handles.
HANDLE(WINAPI* real_local_alloc)(UINT, SIZE_T) = nullptr;
HANDLE(WINAPI* real_local_realloc)(HANDLE, SIZE_T, UINT) = nullptr;
HANDLE(WINAPI* real_local_free)(HANDLE) = nullptr;
HANDLE(WINAPI* real_global_alloc)(UINT, SIZE_T) = nullptr;
HANDLE(WINAPI* real_global_realloc)(HANDLE, SIZE_T, UINT) = nullptr;
HANDLE(WINAPI* real_global_free)(HANDLE) = nullptr;
LPVOID(WINAPI* real_virtual_alloc)(LPVOID, SIZE_T, DWORD, DWORD) = nullptr;
BOOL(WINAPI* real_virtual_free)(LPVOID, SIZE_T, DWORD) = nullptr;

SIZE_T(WINAPI* real_heap_size)(HANDLE, DWORD, LPCVOID) = nullptr;

// A guarded block of `size` bytes from `heap`; null when the heap has no room.
LPVOID GuardedHeapBlock(HANDLE heap, DWORD flags, SIZE_T size, const char* function) {
  return FreshGuarded(real_heap_alloc(heap, flags, size + 2 * GUARD), GUARD, size, function,
                      (flags & HEAP_ZERO_MEMORY) == 0, reinterpret_cast<uintptr_t>(heap));
}
// Whether the module hands `heap` an address of no block of its own or of
// the books: a second free, or one of garbage, which the heap would take as
// a block and corrupt itself over (Windows ends the process, Wine mostly
// goes on). It is kept as the fault and not handed on.
bool StrayHeapBlock(HANDLE heap, LPCVOID block, const char* function) {
  if (block == nullptr || Tracked(reinterpret_cast<uintptr_t>(block)) ||
      HeapValidate(heap, 0, block)) {
    return false;
  }
  if (MineHere()) StrayFree(block, function);
  return MineHere();
}

LPVOID WINAPI CountingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  Note("HeapAlloc", size);
  if (FailNow()) return nullptr;
  if (WillGuard() && size < SIZE_MAX - 2 * GUARD)
    return GuardedHeapBlock(heap, flags, size, "HeapAlloc");
  LPVOID block = real_heap_alloc(heap, flags, size);
  Fresh(block, size, "HeapAlloc", (flags & HEAP_ZERO_MEMORY) == 0,
        reinterpret_cast<uintptr_t>(heap));
  return block;
}
LPVOID WINAPI CountingHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
  Note("HeapReAlloc", size);
  if (StrayHeapBlock(heap, block, "HeapReAlloc")) return nullptr;
  size_t old_size = 0;
  if (block != nullptr && GuardedBlock(block, &old_size)) {
    // A guarded block moves to a new one, guarded again when it may be; in
    // place it cannot grow, which the heap may always answer.
    if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) != 0 || FailNow()) return nullptr;
    LPVOID now = WillGuard() && size < SIZE_MAX - 2 * GUARD
                     ? GuardedHeapBlock(heap, flags, size, "HeapReAlloc")
                     : real_heap_alloc(heap, flags, size);
    if (now == nullptr) return nullptr;
    size_t now_size = 0;
    if (!GuardedBlock(now, &now_size)) {
      Fresh(now, size, "HeapReAlloc", (flags & HEAP_ZERO_MEMORY) == 0,
            reinterpret_cast<uintptr_t>(heap));
    }
    std::memcpy(now, block, old_size < size ? old_size : size);
    real_heap_free(heap, 0, Release(block));
    return now;
  }
  if (FailNow()) return nullptr;
  LPVOID now = real_heap_realloc(heap, flags, block, size);
  Moved(block, now, size, "HeapReAlloc", (flags & HEAP_ZERO_MEMORY) == 0,
        reinterpret_cast<uintptr_t>(heap));
  return now;
}
BOOL WINAPI CountingHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  if (block != nullptr) Note("HeapFree", 0);
  if (StrayHeapBlock(heap, block, "HeapFree")) return FALSE;
  return real_heap_free(heap, flags, Release(block));
}
// The heap's size of a guarded block would take in its zones, or fail.
SIZE_T WINAPI CountingHeapSize(HANDLE heap, DWORD flags, LPCVOID block) {
  size_t size = 0;
  if (block != nullptr && GuardedBlock(block, &size)) return size;
  return real_heap_size(heap, flags, block);
}
// A heap of the module's own goes with all its blocks.
BOOL WINAPI CountingHeapDestroy(HANDLE heap) {
  Note("HeapDestroy", 0);
  ForgetHeap(reinterpret_cast<uintptr_t>(heap));
  return real_heap_destroy(heap);
}
constexpr char LOCAL_ALLOC[] = "LocalAlloc";
constexpr char LOCAL_REALLOC[] = "LocalReAlloc";
constexpr char LOCAL_FREE[] = "LocalFree";
constexpr char GLOBAL_ALLOC[] = "GlobalAlloc";
constexpr char GLOBAL_REALLOC[] = "GlobalReAlloc";
constexpr char GLOBAL_FREE[] = "GlobalFree";

template <HANDLE(WINAPI** Real)(UINT, SIZE_T), const char* Name>
HANDLE WINAPI HandleAlloc(UINT flags, SIZE_T size) {
  Note(Name, size);
  if (FailNow()) return nullptr;
  HANDLE block = (*Real)(flags, size);
  // Filled only when neither flag is set: a fixed block's handle is its address, while a moveable
  // one's is not the address of its bytes. LPTR, which is fixed and zeroed, is kept but not
  // filled. The handle serves as the key either way, since the same value comes back to be freed.
  Fresh(block, size, Name, (flags & (MOVEABLE | ZERO_INIT)) == 0);
  return block;
}
template <HANDLE(WINAPI** Real)(HANDLE, SIZE_T, UINT), const char* Name>
HANDLE WINAPI HandleReAlloc(HANDLE block, SIZE_T size, UINT flags) {
  Note(Name, size);
  if (FailNow()) return nullptr;
  HANDLE now = (*Real)(block, size, flags);
  Moved(block, now, size, Name, (flags & (MOVEABLE | ZERO_INIT)) == 0);
  return now;
}
template <HANDLE(WINAPI** Real)(HANDLE), const char* Name>
HANDLE WINAPI HandleFree(HANDLE block) {
  if (block != nullptr) Note(Name, 0);
  Gone(block);
  // The system's answer goes back untouched: null on success, the handle itself on failure.
  return (*Real)(block);
}

// Pages come zeroed from the system; a commit into a region already held
// makes no new block.
LPVOID WINAPI CountingVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection) {
  Note("VirtualAlloc", size);
  if (FailNow()) return nullptr;
  LPVOID region = real_virtual_alloc(address, size, type, protection);
  // A module may reserve 1 MB and then commit 64 KB at its start, and both calls return the same
  // address. Without the Tracked test the second would replace the entry with one of 64 KB and a
  // newer serial, and the held bytes would come out too small.
  if (region != nullptr && !Tracked(reinterpret_cast<uintptr_t>(region)))
    Fresh(region, size, "VirtualAlloc", false);
  return region;
}
BOOL WINAPI CountingVirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  Note("VirtualFree", 0);
  // Only MEM_RELEASE gives the region back. MEM_DECOMMIT drops pages but keeps the addresses
  // reserved, so the block stays in the books.
  if ((type & MEM_RELEASE) != 0) Gone(address);
  return real_virtual_free(address, size, type);
}

// The C++ runtime's operator new and delete, by their i686 names.
bool HookOperators(HMODULE library) {
  using Plain = New<NewFn, 0, false>;
  using PlainArray = New<NewFn, 1, false>;
  using Nothrow = New<NewNothrowFn, 2, true>;
  using NothrowArray = New<NewNothrowFn, 3, true>;
  using Aligned = New<NewAlignedFn, 4, false>;
  using AlignedArray = New<NewAlignedFn, 5, false>;
  using AlignedNothrow = New<NewAlignedNothrowFn, 6, true>;
  using AlignedNothrowArray = New<NewAlignedNothrowFn, 7, true>;
  // In these names nw is new, na is new[] and j is unsigned int, which is size_t on 32-bit targets
  // only; with another size_t the names would be spelled otherwise and not be found.
  bool any = HookImport(library, nullptr, "_Znwj", &Plain::Wrapper, &Plain::real);
  // HookImport stands before `|| any` on purpose: the other way round, the first success would
  // short-circuit the rest and leave their imports unhooked. The calls in Watch keep the same
  // order.
  any = HookImport(library, nullptr, "_Znaj", &PlainArray::Wrapper, &PlainArray::real) || any;
  // The nothrow tag is a reference in C++, passed as a pointer in this ABI, so the wrapper takes
  // it as const void* and needs no type of the module's runtime.
  any =
      HookImport(library, nullptr, "_ZnwjRKSt9nothrow_t", &Nothrow::Wrapper, &Nothrow::real) || any;
  any = HookImport(library, nullptr, "_ZnajRKSt9nothrow_t", &NothrowArray::Wrapper,
                   &NothrowArray::real) ||
        any;
  any = HookImport(library, nullptr, "_ZnwjSt11align_val_t", &Aligned::Wrapper, &Aligned::real) ||
        any;
  any = HookImport(library, nullptr, "_ZnajSt11align_val_t", &AlignedArray::Wrapper,
                   &AlignedArray::real) ||
        any;
  any = HookImport(library, nullptr, "_ZnwjSt11align_val_tRKSt9nothrow_t", &AlignedNothrow::Wrapper,
                   &AlignedNothrow::real) ||
        any;
  any = HookImport(library, nullptr, "_ZnajSt11align_val_tRKSt9nothrow_t",
                   &AlignedNothrowArray::Wrapper, &AlignedNothrowArray::real) ||
        any;
  // The three arrays go by one index: name k is served by Delete<k>, through its Wrapper and its
  // `real`. A new name needs an entry at the same place in each, an Id not used before, and a
  // higher bound in the loop below.
  static const char* const DELETES[] = {"_ZdlPv",
                                        "_ZdaPv",
                                        "_ZdlPvj",
                                        "_ZdaPvj",
                                        "_ZdlPvSt11align_val_t",
                                        "_ZdaPvSt11align_val_t",
                                        "_ZdlPvjSt11align_val_t",
                                        "_ZdaPvjSt11align_val_t",
                                        "_ZdlPvRKSt9nothrow_t",
                                        "_ZdaPvRKSt9nothrow_t"};
  static constexpr DeleteSizedAlignedFn* REALS[] = {
      &Delete<0>::real, &Delete<1>::real, &Delete<2>::real, &Delete<3>::real, &Delete<4>::real,
      &Delete<5>::real, &Delete<6>::real, &Delete<7>::real, &Delete<8>::real, &Delete<9>::real};
  static constexpr DeleteSizedAlignedFn WRAPPERS[] = {
      &Delete<0>::Wrapper, &Delete<1>::Wrapper, &Delete<2>::Wrapper, &Delete<3>::Wrapper,
      &Delete<4>::Wrapper, &Delete<5>::Wrapper, &Delete<6>::Wrapper, &Delete<7>::Wrapper,
      &Delete<8>::Wrapper, &Delete<9>::Wrapper};
  for (int k = 0; k < 10; ++k)
    any = HookImport(library, nullptr, DELETES[k], WRAPPERS[k], REALS[k]) || any;
  // False is no error by itself: a module with its C++ runtime linked in imports none of these,
  // and Watch merely adds the answer to its own.
  return any;
}

}  // namespace

bool Available(std::string*) { return true; }

bool Watch(const void* address, std::string* why) {
  HMODULE library = LibraryHolding(address);
  if (library == nullptr) {
    *why = "the library's image cannot be found";
    return false;
  }
  bool any = HookImport(library, nullptr, MALLOC, &Allocate<&real_malloc, MALLOC>, &real_malloc);
  any = HookImport(library, nullptr, CALLOC, &AllocateZeroed<&real_calloc, CALLOC>, &real_calloc) ||
        any;
  any =
      HookImport(library, nullptr, REALLOC, &Resize<&real_realloc, &real_free, REALLOC>,
                 &real_realloc) || any;
  any = HookImport(library, nullptr, FREE, &ReleaseTo<&real_free, FREE>, &real_free) || any;
  any = HookImport(library, nullptr, MALLOC_BASE, &Allocate<&real_malloc_base, MALLOC_BASE>,
                   &real_malloc_base) ||
        any;
  any = HookImport(library, nullptr, CALLOC_BASE, &AllocateZeroed<&real_calloc_base, CALLOC_BASE>,
                   &real_calloc_base) ||
        any;
  any = HookImport(library, nullptr, REALLOC_BASE, &Resize<&real_realloc_base, &real_free_base, REALLOC_BASE>,
                   &real_realloc_base) ||
        any;
  any = HookImport(library, nullptr, FREE_BASE, &ReleaseTo<&real_free_base, FREE_BASE>,
                   &real_free_base) ||
        any;
  any = HookImport(library, nullptr, "_recalloc", &CountingRecalloc, &real_recalloc) || any;
  any = HookImport(library, nullptr, "_expand", &CountingExpand, &real_expand) || any;
  any = HookImport(library, nullptr, "_aligned_malloc", &CountingAlignedMalloc,
                   &real_aligned_malloc) ||
        any;
  any = HookImport(library, nullptr, "_aligned_offset_malloc", &CountingAlignedOffsetMalloc,
                   &real_aligned_offset_malloc) ||
        any;
  any = HookImport(library, nullptr, "_aligned_realloc", &CountingAlignedRealloc,
                   &real_aligned_realloc) ||
        any;
  any = HookImport(library, nullptr, "_aligned_offset_realloc", &CountingAlignedOffsetRealloc,
                   &real_aligned_offset_realloc) ||
        any;
  any = HookImport(library, nullptr, "_aligned_recalloc", &CountingAlignedRecalloc,
                   &real_aligned_recalloc) ||
        any;
  any = HookImport(library, nullptr, ALIGNED_FREE, &CountingAlignedFree,
                   &real_aligned_free) ||
        any;
  any = HookImport(library, nullptr, "_aligned_msize", &CountingAlignedMsize,
                   &real_aligned_msize) ||
        any;
  any = HookImport(library, nullptr, STRDUP, &Duplicate<&real_strdup, STRDUP>, &real_strdup) || any;
  any = HookImport(library, nullptr, STRDUP_PLAIN, &Duplicate<&real_strdup_plain, STRDUP_PLAIN>,
                   &real_strdup_plain) ||
        any;
  any = HookImport(library, nullptr, "_wcsdup", &CountingWcsdup, &real_wcsdup) || any;
  any = HookOperators(library) || any;
  // The heap below the runtime, for a runtime linked in, and for a module's own calls.
  any = HookImport(library, nullptr, "HeapAlloc", &CountingHeapAlloc, &real_heap_alloc) || any;
  any =
      HookImport(library, nullptr, "HeapReAlloc", &CountingHeapReAlloc, &real_heap_realloc) || any;
  any = HookImport(library, nullptr, "HeapFree", &CountingHeapFree, &real_heap_free) || any;
  any = HookImport(library, nullptr, "HeapSize", &CountingHeapSize, &real_heap_size) || any;
  any =
      HookImport(library, nullptr, "HeapDestroy", &CountingHeapDestroy, &real_heap_destroy) || any;
  any = HookImport(library, nullptr, LOCAL_ALLOC, &HandleAlloc<&real_local_alloc, LOCAL_ALLOC>,
                   &real_local_alloc) ||
        any;
  any = HookImport(library, nullptr, LOCAL_REALLOC,
                   &HandleReAlloc<&real_local_realloc, LOCAL_REALLOC>, &real_local_realloc) ||
        any;
  any = HookImport(library, nullptr, LOCAL_FREE, &HandleFree<&real_local_free, LOCAL_FREE>,
                   &real_local_free) ||
        any;
  any = HookImport(library, nullptr, GLOBAL_ALLOC, &HandleAlloc<&real_global_alloc, GLOBAL_ALLOC>,
                   &real_global_alloc) ||
        any;
  any = HookImport(library, nullptr, GLOBAL_REALLOC,
                   &HandleReAlloc<&real_global_realloc, GLOBAL_REALLOC>, &real_global_realloc) ||
        any;
  any = HookImport(library, nullptr, GLOBAL_FREE, &HandleFree<&real_global_free, GLOBAL_FREE>,
                   &real_global_free) ||
        any;
  any = HookImport(library, nullptr, "VirtualAlloc", &CountingVirtualAlloc, &real_virtual_alloc) ||
        any;
  any =
      HookImport(library, nullptr, "VirtualFree", &CountingVirtualFree, &real_virtual_free) || any;
  // A guarded block goes back through its family's free, which the module
  // may not import itself.
  FindEntry(&real_free, real_malloc != nullptr ? reinterpret_cast<const void*>(real_malloc)
                                               : reinterpret_cast<const void*>(real_calloc),
            FREE);
  FindEntry(&real_free_base, real_malloc_base, FREE_BASE);
  FindEntry(&real_aligned_free, real_aligned_malloc, ALIGNED_FREE);
  FindEntry(&real_aligned_malloc, real_aligned_realloc, "_aligned_malloc");
  FindEntry(&real_aligned_free, real_aligned_realloc, ALIGNED_FREE);
  // The heap's own, for a module that frees or moves through one and not the other.
  if (real_heap_alloc == nullptr) real_heap_alloc = &HeapAlloc;
  if (real_heap_free == nullptr) real_heap_free = &HeapFree;
  if (real_heap_size == nullptr) real_heap_size = &HeapSize;
  if (!any) *why = "the library imports no allocator that could be counted";
  return any;
}

}  // namespace alloc_hook
}  // namespace modrun
