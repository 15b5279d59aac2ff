// The routine installed when there is nothing to play: no record, or Active OFF.
#include <algorithm>

#include "module.h"

namespace korvath {

void Module::ProcessSilence(int32_t start, int32_t count) {
  if (count <= 0) return;
  // Stops at the run-out value: from then on every call asks to sleep, and a
  // host that never lets the module sleep cannot make it overflow.
  m_idle_countdown = m_idle_countdown > count ? m_idle_countdown - count : 0;
  if (m_idle_countdown <= 0) CallHost(HOSTOP_SLEEP);
  // A module without its pins has no buffers to fill.
  if (m_left_buf != nullptr) std::fill_n(m_left_buf + start, count, 0.0f);
  if (m_right_buf != nullptr) std::fill_n(m_right_buf + start, count, 0.0f);
}

}  // namespace korvath
