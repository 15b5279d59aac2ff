// The allocation counter's own books, which both platforms' wrappers keep
// (alloc_hook_posix.cpp, alloc_hook_win32.cpp): the count, the failure
// asked for, and the module's live blocks.
#include "alloc_hook.h"

#include <cstring>

#include "alloc_hook_parts.h"

namespace modrun {
namespace alloc_hook {

namespace {

// Touched from inside the allocator: plain statics, nothing that allocates.
bool counting = false;
Tally tally;

bool inside = false;
uint32_t inside_tag = 0;
int suspended = 0;
int fill = -1;
int64_t fail_countdown = -1;
bool failure_happened = false;

// The module's live blocks, by address: open addressing with linear probing,
// in static memory, since the allocator cannot allocate for itself.
struct Slot {
  uintptr_t key;  // 0: free
  size_t size;
  const char* function;
  uint32_t tag;
  uintptr_t heap;  // Windows: the heap of a HeapAlloc block
  uint64_t serial;
};
constexpr int TABLE_BITS = 16;
constexpr uint32_t TABLE_SIZE = 1u << TABLE_BITS;
constexpr uint32_t TABLE_MASK = TABLE_SIZE - 1;
constexpr uint32_t TABLE_LIMIT = TABLE_SIZE / 4 * 3;
Slot table[TABLE_SIZE];
bool overflowed = false;
uint64_t made = 0;
uint32_t live = 0;

uint32_t Home(uintptr_t key) {
  return static_cast<uint32_t>(static_cast<uint32_t>(key >> 3) * 2654435761u) >> (32 - TABLE_BITS);
}

Slot* Find(uintptr_t key) {
  if (live == 0 || key == 0) return nullptr;
  for (uint32_t i = Home(key);; i = (i + 1) & TABLE_MASK) {
    if (table[i].key == key) return &table[i];
    if (table[i].key == 0) return nullptr;
  }
}

void Insert(uintptr_t key, size_t size, const char* function, uint32_t tag, uintptr_t heap) {
  uint32_t i = Home(key);
  while (table[i].key != 0 && table[i].key != key) i = (i + 1) & TABLE_MASK;
  if (table[i].key == 0) {
    if (live >= TABLE_LIMIT) {
      overflowed = true;
      return;
    }
    ++live;
  }
  table[i] = Slot{key, size, function, tag, heap, made++};
}

// Backward-shift deletion: no tombstones, so lookups stay short.
void RemoveAt(uint32_t hole) {
  for (uint32_t j = (hole + 1) & TABLE_MASK; table[j].key != 0; j = (j + 1) & TABLE_MASK) {
    const uint32_t home = Home(table[j].key);
    const bool stays = j > hole ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    table[hole] = table[j];
    hole = j;
  }
  table[hole].key = 0;
  --live;
}

void Remove(uintptr_t key) {
  Slot* slot = Find(key);
  if (slot != nullptr) RemoveAt(static_cast<uint32_t>(slot - table));
}

}  // namespace

void Note(const char* function, size_t size) {
  if (!counting) return;
  if (tally.calls++ == 0) {
    tally.first_function = function;
    tally.first_size = size;
  }
}

bool Mine() { return inside && suspended == 0; }

bool FailNow() {
  if (fail_countdown < 0 || !Mine()) return false;
  if (fail_countdown > 0) {
    --fail_countdown;
    return false;
  }
  fail_countdown = -1;
  failure_happened = true;
  return true;
}

void Fresh(void* block, size_t size, const char* function, bool fillable, uintptr_t heap) {
  if (block == nullptr || !Mine()) return;
  Insert(reinterpret_cast<uintptr_t>(block), size, function, inside_tag, heap);
  if (fillable && fill >= 0) std::memset(block, fill, size);
}

void Gone(const void* block) {
  if (block != nullptr) Remove(reinterpret_cast<uintptr_t>(block));
}

void Moved(const void* old, void* now, size_t size, const char* function, bool fillable,
           uintptr_t heap) {
  if (now == nullptr) return;  // failed: the old block stands as it was
  const Slot* slot = Find(reinterpret_cast<uintptr_t>(old));
  const bool tracked = slot != nullptr;
  const size_t old_size = tracked ? slot->size : 0;
  if (tracked) RemoveAt(static_cast<uint32_t>(slot - table));
  if (!tracked && !Mine()) return;
  Insert(reinterpret_cast<uintptr_t>(now), size, function, inside_tag, heap);
  // Only what is known to be new: the tail of a block we know the size of.
  if (fillable && fill >= 0 && Mine() && (tracked || old == nullptr) && size > old_size) {
    std::memset(static_cast<char*>(now) + old_size, fill, size - old_size);
  }
}

bool Tracked(uintptr_t address) { return Find(address) != nullptr; }

void ForgetHeap(uintptr_t heap) {
  for (uint32_t i = 0; i < TABLE_SIZE; ++i) {
    while (table[i].key != 0 && table[i].heap == heap) RemoveAt(i);
  }
}

void SetCounting(bool on) { counting = on; }

Tally Take() {
  const Tally taken = tally;
  tally = Tally{};
  return taken;
}

void SetInside(bool on, uint32_t tag) {
  inside = on;
  inside_tag = tag;
}

void SuspendInside() { ++suspended; }
void ResumeInside() { --suspended; }

void SetFill(int pattern) { fill = pattern < 0 ? -1 : pattern & 0xFF; }

uint64_t Made() { return made; }

Held HeldSince(uint64_t mark) {
  Held held;
  held.complete = !overflowed;
  for (const Slot& slot : table) {
    if (slot.key == 0 || slot.serial < mark) continue;
    ++held.blocks;
    held.bytes += slot.size;
    if (held.largest.function == nullptr || slot.size > held.largest.size)
      held.largest = Block{slot.size, slot.function, slot.tag};
  }
  return held;
}

void FailAllocation(int64_t n) {
  fail_countdown = n < 0 ? -1 : n;
  failure_happened = false;
}

bool FailureHappened() { return failure_happened; }

}  // namespace alloc_hook
}  // namespace modrun
