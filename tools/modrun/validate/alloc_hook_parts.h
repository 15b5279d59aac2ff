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

}  // namespace alloc_hook
}  // namespace modrun
