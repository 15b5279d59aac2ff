// Texts and records the host lends a module for a while (the answer to
// GUIHOSTOP_GET_PIN_TEXT for one call, a text pin's variable until the
// pin's next value, an event record for its call), each a copy that ends
// flush against an inaccessible page and is made inaccessible itself once
// its loan ends: a module that reads past one, or keeps its pointer and
// reads it later, faults on the spot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class LentTexts {
 public:
  // Copies kept in turn: a pointer kept past its call finds its copy
  // forbidden until as many texts have been lent since.
  static constexpr int SLOTS = 32;

  LentTexts() = default;
  LentTexts(const LentTexts&) = delete;
  LentTexts& operator=(const LentTexts&) = delete;
  ~LentTexts();

  // A copy of `text`, lent from now on; null when no pages could be had, or
  // every slot is lent. `pin` is what it is the text of, for NameAddress.
  const char* Lend(const std::string& text, int32_t pin);
  // The same for `size` bytes of any kind.
  void* LendBytes(const void* bytes, size_t size, int32_t pin);
  // Every copy lent is taken back (the outermost call returned), or only `copy`.
  void TakeBack();
  void TakeBack(const void* copy);

  // What `address` is, when it lies in a copy or its guard page: false for
  // any other address. Fills *pin, *after_return (the copy was taken back)
  // and *past_end (in the guard page after it). Formats nothing: callable
  // from a crash report.
  bool NameAddress(uintptr_t address, int32_t* pin, bool* after_return, bool* past_end) const;
  // Texts lent so far.
  uint64_t Count() const { return m_count; }

 private:
  struct Slot {
    unsigned char* base = nullptr;  // the mapping: text pages, then one guard page
    size_t text_bytes = 0;          // of whole pages before the guard
    const void* text = nullptr;     // where the copy starts
    int32_t pin = -1;
    bool lent = false;              // readable now
  };
  bool Fit(Slot& slot, size_t size);

  Slot m_slots[SLOTS];
  int m_next = 0;
  uint64_t m_count = 0;
};

}  // namespace host
