// What the shared half of the allocation counter (alloc_hook.cpp) gives the
// wrappers of each platform (alloc_hook_posix.cpp, alloc_hook_win32.cpp).
// Everything here runs inside the allocator: nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modrun {
namespace alloc_hook {

// One call of `function` asking for `size` bytes (0 for a free), counted
// while counting is on.
void Note(const char* function, size_t size);
// Whether this allocation must fail, as FailAllocation asked.
bool FailNow();
// Whether the module's own code runs now: blocks made now are its own.
bool Mine();
// The same, and on the thread that calls the module.
bool MineHere();
// A block the allocator handed out; `fillable` when its bytes are not
// promised to be anything. `heap`: the Windows heap of a HeapAlloc block.
void Fresh(void* block, size_t size, const char* function, bool fillable, uintptr_t heap = 0);
// A block freed.
void Gone(const void* block);
// A block resized from `old` to `now`; the bytes past the old size are new.
void Moved(const void* old, void* now, size_t size, const char* function, bool fillable,
           uintptr_t heap = 0);
// Whether a block starts at `address` among the module's live ones.
bool Tracked(uintptr_t address);
// Every block of the module's made from `heap` is gone with it.
void ForgetHeap(uintptr_t heap);

// Guard zones: GUARD bytes of GUARD_BYTE after a guarded block, and at least
// that many before it (more to keep an alignment).
constexpr size_t GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xFD;
// What a block of the module's holds once freed.
constexpr unsigned char FREED_BYTE = 0xDD;
// Whether a block made now is guarded: the module's, with room in the books.
bool WillGuard();
// The allocator's `base` of front + size + GUARD bytes, guarded: the block
// handed to the module, `front` bytes in; null for a null base.
void* FreshGuarded(void* base, size_t front, size_t size, const char* function, bool fillable,
                   uintptr_t heap = 0);
// Whether `block` is a live guarded one, with its size.
bool GuardedBlock(const void* block, size_t* size);
// The block off the books (its guards checked first): what the allocator's
// own free must be given, the block itself when it was not guarded.
void* Release(const void* block);
// A free of an address that is no live block: a second free when the module
// freed it lately.
void StrayFree(const void* block, const char* function);
// Whether a block the module freed lately started at `block`.
bool FreedLately(const void* block);
// An address handed out again is no longer a freed one.
void Reused(const void* block);
// Nor is any freed block a new one of `size` bytes at `start` overlaps.
void Covers(uintptr_t start, size_t size);

}  // namespace alloc_hook
}  // namespace modrun
