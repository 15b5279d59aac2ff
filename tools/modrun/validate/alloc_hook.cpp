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
// The thread that calls the module: another thread's frees are not judged.
thread_local bool calling_thread = false;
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
  uintptr_t base;  // the allocator's block around the guard zones; 0: unguarded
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

// The guarded blocks alive, for the check after every call: their keys,
// densely, so that the check costs what the module holds.
uintptr_t guarded[TABLE_SIZE];
uint32_t guarded_count = 0;
uint32_t guarded_next = 0;  // where the next check starts, when it cannot see all
// Blocks the module freed lately, to tell a second free from a stray one.
constexpr uint32_t FREED_RING = 256;
struct Freed {
  uintptr_t key;
  size_t size;
  const char* function;
  uint32_t made_tag;
  uint32_t freed_tag;
};
Freed freed[FREED_RING];
uint32_t freed_next = 0;
HeapFault fault;
bool fault_new = false;

void GuardedAdd(uintptr_t key) { guarded[guarded_count++] = key; }

void GuardedRemove(uintptr_t key) {
  for (uint32_t k = guarded_count; k-- > 0;) {
    if (guarded[k] != key) continue;
    guarded[k] = guarded[--guarded_count];
    return;
  }
}

void Insert(uintptr_t key, size_t size, const char* function, uint32_t tag, uintptr_t heap,
            uintptr_t base = 0) {
  uint32_t i = Home(key);
  while (table[i].key != 0 && table[i].key != key) i = (i + 1) & TABLE_MASK;
  if (table[i].key == 0) {
    if (live >= TABLE_LIMIT) {
      overflowed = true;
      return;
    }
    ++live;
  }
  table[i] = Slot{key, size, function, tag, heap, made++, base};
  Covers(key, size);
  if (base != 0) GuardedAdd(key);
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

void Forget(uint32_t at) {
  const Slot& slot = table[at];
  if (slot.base != 0) GuardedRemove(slot.key);
  freed[freed_next++ % FREED_RING] =
      Freed{slot.key, slot.size, slot.function, slot.tag, inside ? inside_tag : 0};
  RemoveAt(at);
}

void Record(const HeapFault& found) {
  if (fault.kind != HeapFault::Kind::None) return;
  fault = found;
  fault_new = true;
}

// The first damaged byte of a guarded block's zones: its offset from the
// block's start (negative: before it); false when both are whole.
bool Damaged(const Slot& slot, ptrdiff_t* offset) {
  const auto* front = reinterpret_cast<const unsigned char*>(slot.base);
  const auto* start = reinterpret_cast<const unsigned char*>(slot.key);
  for (const unsigned char* p = start; p-- > front;) {
    if (*p != GUARD_BYTE) {
      *offset = p - start;
      return true;
    }
  }
  for (size_t k = 0; k < GUARD; ++k) {
    if (start[slot.size + k] != GUARD_BYTE) {
      *offset = static_cast<ptrdiff_t>(slot.size + k);
      return true;
    }
  }
  return false;
}

HeapFault FaultOf(HeapFault::Kind kind, const Slot& slot, ptrdiff_t offset) {
  HeapFault found;
  found.kind = kind;
  found.size = slot.size;
  found.function = slot.function;
  found.made_tag = slot.tag;
  found.offset = offset;
  return found;
}

void Remove(uintptr_t key) {
  Slot* slot = Find(key);
  if (slot != nullptr) Forget(static_cast<uint32_t>(slot - table));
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

bool MineHere() { return Mine() && calling_thread; }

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
  Reused(block);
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
  if (tracked) Forget(static_cast<uint32_t>(slot - table));
  if (!tracked && !Mine()) return;
  Reused(now);
  Insert(reinterpret_cast<uintptr_t>(now), size, function, inside_tag, heap);
  // Only what is known to be new: the tail of a block we know the size of.
  if (fillable && fill >= 0 && Mine() && (tracked || old == nullptr) && size > old_size) {
    std::memset(static_cast<char*>(now) + old_size, fill, size - old_size);
  }
}

bool Tracked(uintptr_t address) { return Find(address) != nullptr; }

bool WillGuard() { return Mine() && live < TABLE_LIMIT; }

void* FreshGuarded(void* base, size_t front, size_t size, const char* function, bool fillable,
                   uintptr_t heap) {
  if (base == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(base);
  std::memset(bytes, GUARD_BYTE, front);
  std::memset(bytes + front + size, GUARD_BYTE, GUARD);
  void* block = bytes + front;
  Reused(block);
  Insert(reinterpret_cast<uintptr_t>(block), size, function, inside_tag, heap,
         reinterpret_cast<uintptr_t>(base));
  if (fillable && fill >= 0) std::memset(block, fill, size);
  return block;
}

bool GuardedBlock(const void* block, size_t* size) {
  const Slot* slot = Find(reinterpret_cast<uintptr_t>(block));
  if (slot == nullptr || slot->base == 0) return false;
  *size = slot->size;
  return true;
}

void* Release(const void* block) {
  Slot* slot = Find(reinterpret_cast<uintptr_t>(block));
  if (slot == nullptr) return const_cast<void*>(block);
  void* base = slot->base != 0 ? reinterpret_cast<void*>(slot->base) : const_cast<void*>(block);
  ptrdiff_t offset = 0;
  if (slot->base != 0 && Damaged(*slot, &offset)) {
    HeapFault found = FaultOf(HeapFault::Kind::Overrun, *slot, offset);
    found.at_free = true;
    Record(found);
  }
  // Freed memory holds no trace of what it held: a read of it after the
  // free (a text, a state) then shows, where the allocator would have left
  // the bytes as they were. The last byte ends a text read there.
  if (slot->size > 0) {
    std::memset(const_cast<void*>(block), FREED_BYTE, slot->size);
    static_cast<unsigned char*>(const_cast<void*>(block))[slot->size - 1] = 0;
  }
  Forget(static_cast<uint32_t>(slot - table));
  return base;
}

void StrayFree(const void* block, const char* function) {
  HeapFault found;
  found.kind = HeapFault::Kind::Stray;
  found.address = reinterpret_cast<uintptr_t>(block);
  found.function = function;
  for (uint32_t k = 0; k < FREED_RING; ++k) {
    const Freed& f = freed[k];
    if (f.key != found.address || f.key == 0) continue;
    found.kind = HeapFault::Kind::Twice;
    found.size = f.size;
    found.function = f.function;
    found.made_tag = f.made_tag;
    found.freed_tag = f.freed_tag;
  }
  Record(found);
}

bool FreedLately(const void* block) {
  for (const Freed& f : freed) {
    if (f.key != 0 && f.key == reinterpret_cast<uintptr_t>(block)) return true;
  }
  return false;
}

void Reused(const void* block) {
  for (Freed& f : freed) {
    if (f.key == reinterpret_cast<uintptr_t>(block)) f.key = 0;
  }
}

// A block made over freed ones: they are no longer freed memory.
void Covers(uintptr_t start, size_t size) {
  for (Freed& f : freed) {
    if (f.key != 0 && f.key < start + size && start < f.key + (f.size > 0 ? f.size : 1)) f.key = 0;
  }
}

bool FreedBlockHolding(const void* address, HeapFault* block) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (const Freed& f : freed) {
    if (f.key == 0 || at < f.key || at >= f.key + f.size) continue;
    block->kind = HeapFault::Kind::Twice;
    block->size = f.size;
    block->function = f.function;
    block->made_tag = f.made_tag;
    block->freed_tag = f.freed_tag;
    block->address = at;
    return true;
  }
  return false;
}

void ForgetHeap(uintptr_t heap) {
  for (uint32_t i = 0; i < TABLE_SIZE; ++i) {
    while (table[i].key != 0 && table[i].heap == heap) Forget(i);
  }
}

void SetCounting(bool on) { counting = on; }

Tally Take() {
  const Tally taken = tally;
  tally = Tally{};
  return taken;
}

void SetInside(bool on, uint32_t tag) {
  calling_thread = true;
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

// A block's guards can only be seen this often per call; the rest wait
// their turn, checked again at their free.
constexpr uint32_t CHECKED_PER_CALL = 1024;

void CheckGuards() {
  const uint32_t count = guarded_count < CHECKED_PER_CALL ? guarded_count : CHECKED_PER_CALL;
  for (uint32_t n = 0; n < count && fault.kind == HeapFault::Kind::None; ++n) {
    const uint32_t k = (guarded_next + n) % guarded_count;
    const Slot* slot = Find(guarded[k]);
    ptrdiff_t offset = 0;
    if (slot != nullptr && Damaged(*slot, &offset))
      Record(FaultOf(HeapFault::Kind::Overrun, *slot, offset));
  }
  guarded_next = guarded_count > 0 ? (guarded_next + count) % guarded_count : 0;
}

bool TakeNewFault(HeapFault* found) {
  if (!fault_new) return false;
  fault_new = false;
  *found = fault;
  return true;
}

const HeapFault& FirstFault() { return fault; }

}  // namespace alloc_hook
}  // namespace modrun
