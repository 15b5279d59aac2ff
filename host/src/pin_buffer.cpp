/*
 * Holds float samples either on the heap, with ZONE floats before and after them, or in mapped
 * pages that end at a forbidden page, where a read or write past the capacity faults at once. The
 * constructor picks the storage, a move hands it over and leaves the source empty, and a resize
 * changes only the reported size.
 */
#include "sehost/pin_buffer.h"

#include <new>
#include <utility>

#include "sehost/pages.h"

namespace host {

PinBuffer::PinBuffer(size_t capacity, bool guard_page) : m_size(capacity), m_capacity(capacity) {
  if (!guard_page) {
    m_heap.assign(ZONE + capacity + ZONE, 0.0f);
    m_data = m_heap.data() + ZONE;
    return;
  }
  // The zone before and the samples in whole pages, then one page nobody
  // may touch; the samples end where it begins.
  const size_t page = PageSize();
  const size_t bytes = (ZONE + capacity) * sizeof(float);
  // Rounded up to whole pages: with 4096-byte pages, 5000 bytes take 8192.
  const size_t usable = (bytes + page - 1) / page * page;
  m_mapped_size = usable + page;
  m_mapped = MapPages(std::nullopt, m_mapped_size);
  if (m_mapped == nullptr) throw std::bad_alloc();
  unsigned char* base = static_cast<unsigned char*>(m_mapped);
  if (!ForbidPages(base + usable, page)) {
    Release();
    throw std::bad_alloc();
  }
  m_guarded = true;
  m_guard_bytes = page;
  // Counted back from the forbidden page, so the slack left by rounding lies before the zone, not
  // between the samples and the page.
  m_data = reinterpret_cast<float*>(base + usable) - capacity;
}

PinBuffer::PinBuffer(PinBuffer&& other) noexcept { *this = std::move(other); }

PinBuffer& PinBuffer::operator=(PinBuffer&& other) noexcept {
  if (this == &other) return *this;
  // The old mapping has to go before its address is overwritten.
  Release();
  m_heap = std::move(other.m_heap);
  m_mapped = std::exchange(other.m_mapped, nullptr);
  m_mapped_size = std::exchange(other.m_mapped_size, 0);
  m_data = std::exchange(other.m_data, nullptr);
  m_size = std::exchange(other.m_size, 0);
  m_capacity = std::exchange(other.m_capacity, 0);
  m_guarded = std::exchange(other.m_guarded, false);
  m_guard_bytes = std::exchange(other.m_guard_bytes, 0);
  return *this;
}

PinBuffer::~PinBuffer() { Release(); }

void PinBuffer::Release() {
  if (m_mapped != nullptr) UnmapPages(m_mapped, m_mapped_size);
  m_mapped = nullptr;
}

bool PinBuffer::Resize(size_t size) {
  if (size > m_capacity) return false;
  m_size = size;
  return true;
}

}  // namespace host
