// The wrapper installed while the gate streams: it cuts the stretch at every
// gate edge, so the playing routine inside always sees one gate level.
#include "module.h"

namespace korvath {

void Module::ProcessGateSplit(int32_t start, int32_t count) {
  void* const object = static_cast<SEModule_base*>(this);
  const float* gate = m_gate_buf + start;
  float prev = m_prev_gate_sample;
  int32_t from = 0;
  for (int32_t k = 0; k < count; ++k) {
    const float cur = gate[k];
    const bool was_held = prev > 0.0f;
    if (was_held != (cur > 0.0f)) {
      if (k > from) m_inner_routine.entry(object, start + from, k - from);
      m_gate_level = was_held ? 0.0f : 1.0f;
      from = k;
    }
    prev = cur;
  }
  m_prev_gate_sample = prev;
  if (count > from) m_inner_routine.entry(object, start + from, count - from);
}

}  // namespace korvath
