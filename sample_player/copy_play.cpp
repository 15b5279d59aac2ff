// Copy play: an increment of exactly +1 or -1 moves one value per sample, so
// whole stretches that cannot reach the playing end are plain copies.
#include <cstring>

#include "frame.h"

namespace korvath {

namespace {

// n values as they are, bits and all, with the string move: processors with
// fast strings run it at full speed for blocks this size. The C library's
// memcpy and a loop of SSE2 moves measured slower by a fifth to a third.
void CopyValues(float* to, const float* from, int32_t n) {
// AddressSanitizer checks memcpy's ranges but cannot see into the string move.
#if defined(SE_SANITIZED)
  std::memcpy(to, from, sizeof(float) * size_t(n));
#else
  asm volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
#endif
}

}  // namespace

// Reads the values from the position up to m_play_end - 1 forward, or down to 0
// backward, in each channel; the fraction is ignored and left as it is.
template <bool Stereo>
int32_t Module::PlayCopy(int32_t start, int32_t n, bool backward) {
  float* __restrict left = m_left_buf + start;
  float* __restrict right = m_right_buf + start;
  const float* l = m_data;
  const float* r = Stereo ? m_data + m_right_offset : m_data;
  const int32_t end = m_play_end;  // the loop length too: copy play never has a loop fraction
  int32_t pos = m_position;

  if (!backward) {
    if (int64_t(pos) + n < end) {
      CopyValues(left, l + pos, n);
      CopyValues(right, r + pos, n);
      m_position = pos + n;
      return 0;
    }
    for (int32_t k = 0; k < n; ++k) {
      left[k] = l[pos];
      right[k] = r[pos];
      if (++pos >= end) {
        m_position = pos - end;
        return k + 1;
      }
    }
  } else {
    if (int64_t(pos) - n > 0) {
      for (int32_t k = 0; k < n; ++k) {
        left[k] = l[pos - k];
        right[k] = r[pos - k];
      }
      m_position = pos - n;
      return 0;
    }
    for (int32_t k = 0; k < n; ++k) {
      left[k] = l[pos];
      right[k] = r[pos];
      if (--pos < 0) {
        m_position = pos + end;
        return k + 1;
      }
    }
  }
  m_position = pos;
  return 0;
}

template <bool Stereo>
void Module::ProcessCopy(int32_t start, int32_t count) {
  if (!BeginCall(start, count)) return;
  const bool backward = m_increment < 0.0;
  RunSegments(start, count, [&](int32_t s, int32_t n) { return PlayCopy<Stereo>(s, n, backward); });
}

void Module::ProcessCopyMono(int32_t start, int32_t count) { ProcessCopy<false>(start, count); }
void Module::ProcessCopyStereo(int32_t start, int32_t count) { ProcessCopy<true>(start, count); }

}  // namespace korvath
