// The wrapper installed while the gate streams: it cuts the stretch at every
// gate edge, so the playing routine inside always sees one gate level.
#include <emmintrin.h>

#include <algorithm>

#include "module.h"

namespace korvath {

void Module::ProcessGateSplit(int32_t start, int32_t count) {
  void* const object = static_cast<SEModule_base*>(this);
  const float* gate = m_gate_buf + start;
  const __m128 zero = _mm_setzero_ps();
  float prev = m_prev_gate_sample;
  int32_t from = 0;
  int32_t k = 0;
  while (k < count) {
    // Whole fours held the way the sample before them was have no edge: one
    // comparison each, then the samples one by one up to the next four.
    const int held = prev > 0.0f ? 0xF : 0x0;
    const int32_t first = k;
    while (k + 4 <= count && _mm_movemask_ps(_mm_cmplt_ps(zero, _mm_loadu_ps(gate + k))) == held) {
      k += 4;
    }
    if (k > first) prev = gate[k - 1];
    for (const int32_t until = std::min(k + 4, count); k < until; ++k) {
      const float cur = gate[k];
      const bool was_held = prev > 0.0f;
      if (was_held != (cur > 0.0f)) {
        if (k > from) m_inner_routine.entry(object, start + from, k - from);
        m_gate_level = was_held ? 0.0f : 1.0f;
        from = k;
      }
      prev = cur;
    }
  }
  m_prev_gate_sample = prev;
  if (count > from) m_inner_routine.entry(object, start + from, count - from);
}

}  // namespace korvath
