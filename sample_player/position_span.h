// Room for the positions of a stretch of modulated play, as floors and
// weights, worked out before the stretch is interpolated: the rounding
// control then changes twice a stretch instead of twice a sample. Sized from the block size,
// outside processing; play takes stretches of at most Capacity() samples, so a call longer than the
// block size runs in several.
#pragma once

#include <cstdint>
#include <memory>

namespace korvath {

class PositionSpan {
 public:
  // Held in the object, so that there is always room for some.
  static constexpr int32_t SMALL = 64;
  // Beyond this a longer stretch saves nothing measurable.
  static constexpr int32_t LARGEST = 4096;

  PositionSpan() = default;
  PositionSpan(const PositionSpan&) = delete;
  PositionSpan& operator=(const PositionSpan&) = delete;

  // Room for `samples`, within SMALL .. LARGEST. Allocates, so never call it
  // from processing; if the memory cannot be had, the room stays as it was.
  void Resize(int32_t samples);

  int32_t Capacity() const { return m_capacity; }
  double* Weights() { return m_weights; }
  int32_t* Indices() { return m_indices; }

 private:
  // One more than the stretch: the position after its last sample.
  double m_small_weights[SMALL + 1];
  int32_t m_small_indices[SMALL + 1];
  std::unique_ptr<double[]> m_heap_weights;
  std::unique_ptr<int32_t[]> m_heap_indices;
  double* m_weights = m_small_weights;
  int32_t* m_indices = m_small_indices;
  int32_t m_capacity = SMALL;
};

}  // namespace korvath
