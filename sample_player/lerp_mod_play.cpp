// Interpolating play that follows the rate input at every sample: the
// position is carried as a double during the call, and floor comes from the
// conversion under round-toward-minus-infinity, switched once per segment;
// the interpolation itself runs under the host's rounding, as in the
// fixed-increment routines.
#include <algorithm>

#include "fixed_point.h"
#include "frame.h"
#include "interpolate.h"
#include "rounding.h"

namespace korvath {

namespace {

constexpr double FRACTION_BITS_31 = 2147483648.0;  // the carried fraction keeps 31 bits
constexpr double INDEX_LIMIT = 2147483648.0;       // positions must stay in the 32-bit index range
constexpr int32_t MOD_CHUNK = 32;                   // samples whose positions are worked out ahead

}  // namespace

// Preconditions: the position lies in [0, length), as every routine leaves
// it, so the first sample reads at most RECORD_GUARD_VALUES past the last
// value; the rounding control is the host's on entry and is again on every
// way out. Inside, the position arithmetic rounds toward minus infinity; the
// outputs are rounded as the host rounds, since rounding them down could
// take a value beside the lowest float to minus infinity.
template <bool Stereo>
int32_t Module::PlayLerpMod(int32_t start, int32_t n) {
  float* __restrict left = m_left_buf + start;
  float* __restrict right = m_right_buf + start;
  const float* rate = m_rate_buf + start;
  const float* l = m_data;
  const float* r = m_data + m_right_offset;
  const int32_t end = m_end;
  const uint32_t loop_fraction = m_loop_fraction;
  // Exact in double: 24 + 3 + 24 significant bits.
  const double scale = double(m_root_ratio) * double(RATIO_PER_VALUE) * double(m_record_factor);

  SetRoundingControl(MXCSR_ROUND_DOWN);
  double pos = double(m_position) + double(m_fraction >> 1) * (1.0 / FRACTION_BITS_31);
  int32_t i = ConvertToInt(pos);
  double weight = pos - i;
  int32_t wrapped = 0;
  // Produces sample k, then moves to the next position; answers whether it
  // wrapped there, which ends the segment.
  auto step = [&](int32_t k) {
    SetRoundingControl(m_host_rounding);
    const float y = Interpolate(l, i, weight);
    left[k] = y;
    right[k] = Stereo ? Interpolate(r, i, weight) : y;
    SetRoundingControl(MXCSR_ROUND_DOWN);
    const double next = pos + double(rate[k]) * scale;
    const int32_t j = ConvertToInt(next);
    // One unsigned test for both ends: j < 0 or j >= end.
    if (uint32_t(j) >= uint32_t(end)) {
      // A step that leaves the index range (an infinite, NaN or huge rate)
      // counts as 0: the position holds.
      if (!(next >= -INDEX_LIMIT && next < INDEX_LIMIT)) return false;
      const uint32_t fraction = uint32_t(ConvertToInt((next - j) * FRACTION_BITS_31)) * 2;
      if (j < 0) {
        StorePosition(WrapBackward(ToFixed(j, fraction), LoopLength()));
        wrapped = k + 1;
        return true;
      }
      if (j > end || fraction >= loop_fraction) {
        StorePosition(WrapForward(uint64_t(ToFixed(j, fraction)), uint64_t(LoopLength())));
        wrapped = k + 1;
        return true;
      }
      // At the last whole value, short of the loop's fraction: still inside.
    }
    pos = next;
    i = j;
    weight = next - j;
    return false;
  };

  // In chunks: first the chunk's positions, one after the other as `step`
  // adds them, up to a sample whose next position leaves 0 .. end - 1; then
  // the interpolation of those samples four at a time, which no longer waits
  // on the additions; then `step` for that one sample, which ends, wraps or
  // holds as above. Four positions at a time in double lanes would still add
  // one after the other, and ran slower: the sum spilled between rounds.
  // Interpolating the chunk before during the additions ran slower still.
  alignas(16) int32_t at[MOD_CHUNK];
  alignas(16) double positions[MOD_CHUNK];
  int32_t k = 0;
  while (k < n && wrapped == 0) {
    const int32_t limit = std::min(n - k, MOD_CHUNK);
    double p = pos;
    int32_t pi = i;
    int32_t m = 0;
    for (; m < limit; ++m) {
      at[m] = pi;
      positions[m] = p;
      const double next = p + double(rate[k + m]) * scale;
      const int32_t j = ConvertToInt(next);
      if (uint32_t(j) >= uint32_t(end)) break;
      p = next;
      pi = j;
    }
    // The weight is always the position less its index, as `step` keeps it.
    SetRoundingControl(m_host_rounding);
    InterpolateAt<Stereo>(l, r, left + k, right + k, at, positions, m);
    SetRoundingControl(MXCSR_ROUND_DOWN);
    pos = p;
    i = pi;
    weight = p - pi;
    k += m;
    if (m < limit && !step(k)) ++k;
  }

  if (wrapped == 0) {
    // Round half to even from the floor, which is exact whatever the mode.
    const double scaled = weight * FRACTION_BITS_31;
    int64_t fraction = ConvertToInt(scaled);
    const double rest = scaled - double(fraction);
    if (rest > 0.5 || (rest == 0.5 && (fraction & 1) != 0)) ++fraction;
    if (fraction < int64_t(FRACTION_BITS_31)) {
      m_position = i;
      m_fraction = uint32_t(fraction) * 2;
    } else if (i < m_last) {
      m_position = i + 1;
      m_fraction = 0;
    } else {
      // A carry past the last value would put the next read two past it:
      // keep the largest fraction instead, 2^-31 short.
      m_position = i;
      m_fraction = UINT32_MAX - 1;
    }
  }
  SetRoundingControl(m_host_rounding);
  return wrapped;
}

template <bool Stereo>
void Module::ProcessLerpMod(int32_t start, int32_t count) {
  if (!BeginCall(start, count)) return;
  RunSegments(start, count, [&](int32_t s, int32_t n) { return PlayLerpMod<Stereo>(s, n); });
}

void Module::ProcessLerpModMono(int32_t start, int32_t count) { ProcessLerpMod<false>(start, count); }
void Module::ProcessLerpModStereo(int32_t start, int32_t count) { ProcessLerpMod<true>(start, count); }

}  // namespace korvath
