// A float pin's sample buffer as the host lends it to a module: one block of
// samples with spare samples on both sides, so that a module that strays a
// little past either end touches memory the host owns and can look at, not
// the host's heap. With a guard page, the last sample of a full block lies
// flush against an inaccessible page instead, so that any read past the
// end faults on the spot.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

class PinBuffer {
 public:
  static constexpr size_t ZONE = 64;  // spare samples before the block, and after it

  PinBuffer() = default;
  // Room for `capacity` samples, all 0, the block that long at first.
  PinBuffer(size_t capacity, bool guard_page);
  PinBuffer(PinBuffer&& other) noexcept;
  PinBuffer& operator=(PinBuffer&& other) noexcept;
  PinBuffer(const PinBuffer&) = delete;
  PinBuffer& operator=(const PinBuffer&) = delete;
  ~PinBuffer();

  // The block: what the module's member points at.
  float* data() { return m_data; }
  const float* data() const { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  float& operator[](size_t k) { return m_data[k]; }
  const float& operator[](size_t k) const { return m_data[k]; }
  float* begin() { return m_data; }
  float* end() { return m_data + m_size; }
  const float* begin() const { return m_data; }
  const float* end() const { return m_data + m_size; }
  float back() const { return m_data[m_size - 1]; }

  size_t Capacity() const { return m_capacity; }
  // A shorter or longer block in the same place; false beyond the capacity.
  bool Resize(size_t size);

  // The spare samples right before the block, ZONE of them.
  float* Before() { return m_data - ZONE; }
  const float* Before() const { return m_data - ZONE; }
  // The spare samples right after the block: the rest of the capacity, then
  // ZONE more unless a guard page ends the capacity.
  float* After() { return m_data + m_size; }
  const float* After() const { return m_data + m_size; }
  size_t AfterSize() const { return m_capacity - m_size + (m_guarded ? 0 : ZONE); }
  // Where the inaccessible page starts, or null; and its size.
  const void* GuardPage() const { return m_guarded ? m_data + m_capacity : nullptr; }
  size_t GuardBytes() const { return m_guard_bytes; }

 private:
  void Release();

  std::vector<float> m_heap;
  void* m_mapped = nullptr;
  size_t m_mapped_size = 0;
  float* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
  bool m_guarded = false;
  size_t m_guard_bytes = 0;
};

}  // namespace host
