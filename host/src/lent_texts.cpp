#include "sehost/lent_texts.h"

#include <cstring>

#include "sehost/pages.h"

namespace host {

LentTexts::~LentTexts() {
  for (Slot& slot : m_slots) {
    if (slot.base != nullptr) UnmapPages(slot.base, slot.text_bytes + PageSize());
  }
}

// Room in the slot for `size` bytes before its guard page.
bool LentTexts::Fit(Slot& slot, size_t size) {
  const size_t page = PageSize();
  const size_t wanted = (size + page - 1) / page * page;
  if (slot.base != nullptr && slot.text_bytes >= wanted) return AllowPages(slot.base, slot.text_bytes);
  if (slot.base != nullptr) UnmapPages(slot.base, slot.text_bytes + page);
  slot.base = static_cast<unsigned char*>(MapPages(std::nullopt, wanted + page));
  slot.text_bytes = slot.base != nullptr ? wanted : 0;
  return slot.base != nullptr && ForbidPages(slot.base + wanted, page);
}

const char* LentTexts::Lend(const std::string& text, int32_t pin) {
  return static_cast<const char*>(LendBytes(text.c_str(), text.size() + 1, pin));
}

void* LentTexts::LendBytes(const void* bytes, size_t size, int32_t pin) {
  // The next slot not lent now: a copy still on loan keeps its bytes.
  int free_slot = -1;
  for (int k = 0; k < SLOTS && free_slot < 0; ++k) {
    if (!m_slots[(m_next + k) % SLOTS].lent) free_slot = (m_next + k) % SLOTS;
  }
  if (free_slot < 0) return nullptr;
  Slot& slot = m_slots[free_slot];
  m_next = (free_slot + 1) % SLOTS;
  if (!Fit(slot, size)) return nullptr;
  unsigned char* copy = slot.base + slot.text_bytes - size;
  std::memcpy(copy, bytes, size);
  slot.text = copy;
  slot.pin = pin;
  slot.lent = true;
  ++m_count;
  return copy;
}

void LentTexts::TakeBack() {
  for (Slot& slot : m_slots) {
    if (!slot.lent) continue;
    ForbidPages(slot.base, slot.text_bytes);
    slot.lent = false;
  }
}

void LentTexts::TakeBack(const void* copy) {
  for (Slot& slot : m_slots) {
    if (!slot.lent || slot.text != copy) continue;
    ForbidPages(slot.base, slot.text_bytes);
    slot.lent = false;
  }
}

bool LentTexts::NameAddress(uintptr_t address, int32_t* pin, bool* after_return,
                            bool* past_end) const {
  for (const Slot& slot : m_slots) {
    if (slot.base == nullptr) continue;
    const auto start = reinterpret_cast<uintptr_t>(slot.base);
    const uintptr_t guard = start + slot.text_bytes;
    if (address < start || address >= guard + PageSize()) continue;
    *pin = slot.pin;
    *after_return = !slot.lent && address < guard;
    *past_end = address >= guard;
    return true;
  }
  return false;
}

}  // namespace host
