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
  Slot& slot = m_slots[m_next];
  m_next = (m_next + 1) % SLOTS;
  if (!Fit(slot, text.size() + 1)) return nullptr;
  char* copy = reinterpret_cast<char*>(slot.base + slot.text_bytes) - (text.size() + 1);
  std::memcpy(copy, text.c_str(), text.size() + 1);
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
