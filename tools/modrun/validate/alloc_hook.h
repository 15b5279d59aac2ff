// Counting a module's calls into the heap while a flag is up, and keeping
// track of the blocks it holds. On Linux this program supplies malloc and
// its kin itself, handing on to the C library's own, so every library it
// loads allocates through it; on Windows the module's imports of the C
// runtime's allocator (and of the C++ runtime's operator new, when a DLL
// serves it) and of the Windows heap functions are pointed at wrappers.
// Under a sanitizer, whose allocator must stay in charge, nothing is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace modrun {
namespace alloc_hook {

// False, with the reason, in a build that cannot count.
bool Available(std::string* why);

// Makes the calls of the library that holds `address` countable. False, with
// the reason, when they cannot be reached.
bool Watch(const void* address, std::string* why);

// Counting is off at first.
void SetCounting(bool on);

struct Tally {
  uint64_t calls = 0;
  const char* first_function = nullptr;  // the first call counted, e.g. "malloc"
  size_t first_size = 0;                 // the bytes it asked for; 0 for free
};

// What was counted since the last Take, and a fresh start.
Tally Take();

// --------------------------------------------------------------- the module's blocks

// Whether the module's own code runs now (in a call, not in a request to the
// host), and a tag for the call: blocks made meanwhile are the module's,
// kept with the tag until they are freed. Off at first.
void SetInside(bool inside, uint32_t tag);
// Around work of the host's that the module's code calls (the Linux drawing
// layer's own tables): what it allocates is not the module's.
void SuspendInside();
void ResumeInside();

// The module's fresh blocks get every byte set to `pattern` (a calloc's and
// the system's zeroed ones stay zero); negative: left as the allocator gives
// them, the default.
void SetFill(int pattern);

struct Block {
  size_t size = 0;
  const char* function = nullptr;  // "malloc", "HeapAlloc", ...
  uint32_t tag = 0;                // of the call that made it
};

struct Held {
  uint64_t blocks = 0;
  uint64_t bytes = 0;
  Block largest;         // of the blocks counted
  bool complete = true;  // false once more blocks were alive than could be kept
};

// Blocks made so far: a mark for HeldSince.
uint64_t Made();
// The module's blocks alive now that were made after `mark`.
Held HeldSince(uint64_t mark);

// The module's `n`th allocation from now fails (0: the next one), as it
// would with the memory exhausted; negative: none does.
void FailAllocation(int64_t n);
// Whether the failure asked for has happened.
bool FailureHappened();

// --------------------------------------------------------------- guard zones and frees

// The module's blocks come with guard zones before and after them; a byte
// changed there, or a free of an address that is no live block, is kept
// (the first only) and that free is not handed on, so the run goes on.
struct HeapFault {
  enum class Kind { None, Overrun, Twice, Stray };
  Kind kind = Kind::None;
  size_t size = 0;                 // Overrun, Twice: the block's
  const char* function = nullptr;  // Overrun, Twice: what made it; Stray: the free
  uint32_t made_tag = 0;           // of the call that made it
  uint32_t freed_tag = 0;          // Twice: of the call that freed it first
  ptrdiff_t offset = 0;            // Overrun: of the first damaged byte (negative: before)
  bool at_free = false;            // Overrun: seen when it was freed
  uintptr_t address = 0;           // Stray, Twice: what was freed
};
// Looks at the guards of the module's live blocks (all of them, up to a
// bound a call; the rest in turn).
void CheckGuards();
// The first fault, once, when it is new since the last take.
bool TakeNewFault(HeapFault* found);
const HeapFault& FirstFault();
// The block among those the module freed lately (and nothing allocated over
// since) that holds `address`: its size, what made it, the tags of the calls
// that made and freed it. False when there is none.
bool FreedBlockHolding(const void* address, HeapFault* block);

}  // namespace alloc_hook
}  // namespace modrun
