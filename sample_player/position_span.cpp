#include "position_span.h"

#include <algorithm>
#include <new>

namespace korvath {

void PositionSpan::Resize(int32_t samples) {
  const int32_t wanted = std::clamp(samples, SMALL, LARGEST);
  if (wanted == m_capacity) return;
  if (wanted == SMALL) {
    m_weights = m_small_weights;
    m_indices = m_small_indices;
    m_heap_weights.reset();
    m_heap_indices.reset();
    m_capacity = SMALL;
    return;
  }
  // Zeroed here, so that no page of the room is first touched, and faulted
  // in, by a processing routine.
  std::unique_ptr<double[]> weights(new (std::nothrow) double[size_t(wanted) + 1]());
  std::unique_ptr<int32_t[]> indices(new (std::nothrow) int32_t[size_t(wanted) + 1]());
  if (weights == nullptr || indices == nullptr) return;
  m_heap_weights = std::move(weights);
  m_heap_indices = std::move(indices);
  m_weights = m_heap_weights.get();
  m_indices = m_heap_indices.get();
  m_capacity = wanted;
}

}  // namespace korvath
