// The frame every playing routine shares: the record check, the play state
// step, the silent path and the bookkeeping of a wrap at the playing end.
#pragma once

#include "module.h"

namespace korvath {

// `play(start, n)` produces up to n samples from the current position to the
// playing end m_play_end. It answers 0 when it produced all n without reaching the
// end, or k when the k-th sample passed the end and the position has wrapped.
// Preconditions: installed only while a record is selected (ChooseRoutine).
template <typename Play>
void Module::RunSegments(int32_t start, int32_t count, Play&& play) {
  const int32_t first = m_increment < 0.0 ? m_last : 0;
  int32_t n = count;
  for (;;) {
    if (m_record->content_id == SAMPLE_EMPTY || !StepState(first)) {
      SilentPath(start, n);
      return;
    }
    const int32_t k = play(start, n);
    if (k == 0) {
      m_clock += n;
      return;
    }
    m_play_state = m_mode;
    m_clock += k;
    start += k;
    n -= k;
    if (n <= 0) return;
  }
}

}  // namespace korvath
