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

constexpr double CARRIED_FRACTION_SCALE = 2147483648.0;  // 2^31: the carried fraction keeps 31 bits
constexpr double INDEX_LIMIT = 2147483648.0;  // positions must stay in the 32-bit index range

}  // namespace

// Preconditions: the position lies in [0, length), as every routine leaves
// it, so the first sample reads at most SAMPLE_GUARD_VALUES past the last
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
  const int32_t end = m_play_end;
  // Exact in double: 24 + 3 + 24 significant bits.
  const double scale = double(m_root_ratio) * double(RATIO_PER_VALUE) * double(m_record_factor);
  double* const weights = m_span.Weights();
  int32_t* const at = m_span.Indices();
  const int32_t room = m_span.Capacity();

  SetRoundingControl(MXCSR_ROUND_DOWN);
  double pos = double(m_position) + double(m_fraction >> 1) * (1.0 / CARRIED_FRACTION_SCALE);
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
    } else if (!(p >= -INDEX_LIMIT && p < INDEX_LIMIT)) {
      // A step that leaves the index range (an infinite, NaN or huge rate)
      // counts as 0: the position holds, floor plus weight, which is exact.
      i = at[made - 1];
      pos = i + weights[made - 1];
    } else if (WrapsAt(j, p)) {
      return k;
    } else {
      pos = p;
      i = j;
    }
    if (k == n) break;
    SetRoundingControl(MXCSR_ROUND_DOWN);
  }
  CarryPosition(i, pos);
  return 0;
}

// Whether the position p, whose floor j left 0 .. m_play_end - 1, has met
// an end of the loop; if so the wrapped position is stored.
bool Module::WrapsAt(int32_t j, double p) {
  // p - j is exact, and so is its floor by truncation.
  const uint32_t fraction = uint32_t(TruncateToInt((p - j) * CARRIED_FRACTION_SCALE)) * 2;
  if (j < 0) {
    StorePosition(WrapBackward(ToFixed(j, fraction), LoopLength()));
    return true;
  }
  if (j > m_play_end || fraction >= m_loop_fraction) {
    StorePosition(WrapForward(uint64_t(ToFixed(j, fraction)), uint64_t(LoopLength())));
    return true;
  }
  // At the last whole value, short of the loop's fraction: still inside.
  return false;
}

// The position at the end of a call, i + a weight in [0, 1), into the
// 32.32 position with the fraction's 31 bits rounded half to even.
void Module::CarryPosition(int32_t i, double pos) {
  const int64_t fraction = RoundHalfEven((pos - i) * CARRIED_FRACTION_SCALE);
  if (fraction < int64_t(CARRIED_FRACTION_SCALE)) {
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

template <bool Stereo>
void Module::ProcessLerpMod(int32_t start, int32_t count) {
  if (!BeginCall(start, count)) return;
  RunSegments(start, count, [&](int32_t s, int32_t n) { return PlayLerpMod<Stereo>(s, n); });
}

void Module::ProcessLerpModMono(int32_t start, int32_t count) {
  ProcessLerpMod<false>(start, count);
}
void Module::ProcessLerpModStereo(int32_t start, int32_t count) {
  ProcessLerpMod<true>(start, count);
}

}  // namespace korvath
