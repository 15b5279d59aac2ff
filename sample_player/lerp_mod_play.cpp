// Interpolating play that follows the rate input at every sample: the
// position is carried as a double during the call, and floor comes from the
// conversion under round-toward-minus-infinity; the interpolation itself runs
// under the host's rounding, as in the fixed-increment routines. Each change
// of the rounding control stalls the floating-point unit, so it changes
// twice a stretch of up to a block of samples.
#include <algorithm>

#include "fixed_point.h"
#include "frame.h"
#include "interpolate.h"
#include "rounding.h"

namespace korvath {

namespace {

constexpr double FRACTION_BITS_31 = 2147483648.0;  // the carried fraction keeps 31 bits
constexpr double INDEX_LIMIT = 2147483648.0;       // positions must stay in the 32-bit index range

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
  // Exact in double: 24 + 3 + 24 significant bits.
  const double scale = double(m_root_ratio) * double(RATIO_PER_VALUE) * double(m_record_factor);
  double* const weights = m_span.Weights();
  int32_t* const at = m_span.Indices();
  const int32_t room = m_span.Capacity();

  SetRoundingControl(MXCSR_ROUND_DOWN);
  double pos = double(m_position) + double(m_fraction >> 1) * (1.0 / FRACTION_BITS_31);
  int32_t i = ConvertToInt(pos);
  // In stretches of at most `room` samples: first, rounding down, the
  // positions one after the other, up to a sample whose next position leaves
  // 0 .. end - 1; then, under the host's rounding, the interpolation of those
  // samples four at a time, which no longer waits on the additions; then
  // what that next position means: a wrap, a hold or play on.
  // Tried and slower:
  // - stretches of 32 and of 256 samples: 60 % and 5 to 10 % slower than one of 1024;
  // - the value pairs gathered in the first pass, read in order by the second: 7 % (stereo 24 %);
  // - one loop for both passes, the chain on the x87 unit under its own rounding: half speed.
  int32_t k = 0;
  for (;;) {
    const int32_t limit = std::min(n - k, room);
    // Entry m is sample m's floor and weight; entry `made` the next one's.
    at[0] = i;
    weights[0] = pos - i;
    double p = pos;
    const int32_t made = PositionChain(rate + k, scale, limit, uint32_t(end), &p, weights, at);
    const int32_t j = at[made];
    SetRoundingControl(m_host_rounding);
    InterpolateAt<Stereo>(l, r, left + k, right + k, at, weights, made);
    k += made;
    if (uint32_t(j) < uint32_t(end)) {
      pos = p;
      i = j;
    } else if (p >= -INDEX_LIMIT && p < INDEX_LIMIT) {
      // p - j is exact, and so is its floor by truncation.
      const uint32_t fraction = uint32_t(TruncateToInt((p - j) * FRACTION_BITS_31)) * 2;
      if (j < 0) {
        StorePosition(WrapBackward(ToFixed(j, fraction), LoopLength()));
        return k;
      }
      if (j > end || fraction >= m_loop_fraction) {
        StorePosition(WrapForward(uint64_t(ToFixed(j, fraction)), uint64_t(LoopLength())));
        return k;
      }
      // At the last whole value, short of the loop's fraction: still inside.
      pos = p;
      i = j;
    } else {
      // A step that leaves the index range (an infinite, NaN or huge rate)
      // counts as 0: the position holds, floor plus weight, which is exact.
      i = at[made - 1];
      pos = i + weights[made - 1];
    }
    if (k == n) break;
    SetRoundingControl(MXCSR_ROUND_DOWN);
  }

  // Round half to even from the floor, which truncation gives exactly for
  // a weight in [0, 1).
  const double scaled = (pos - i) * FRACTION_BITS_31;
  int64_t fraction = TruncateToInt(scaled);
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
  return 0;
}

template <bool Stereo>
void Module::ProcessLerpMod(int32_t start, int32_t count) {
  if (!BeginCall(start, count)) return;
  RunSegments(start, count, [&](int32_t s, int32_t n) { return PlayLerpMod<Stereo>(s, n); });
}

void Module::ProcessLerpModMono(int32_t start, int32_t count) { ProcessLerpMod<false>(start, count); }
void Module::ProcessLerpModStereo(int32_t start, int32_t count) { ProcessLerpMod<true>(start, count); }

}  // namespace korvath
