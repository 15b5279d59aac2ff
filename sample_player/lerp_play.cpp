// Interpolating play with one increment per call: the position advances in
// 32.32 fixed point by one integer addition per sample.
#include "fixed_point.h"
#include "frame.h"
#include "interpolate.h"

namespace korvath {

// Preconditions: the position lies in [0, length) (index at most m_last), so
// that every sample reads at most SAMPLE_GUARD_VALUES past the last value;
// |increment| < 2^63 (SetIncrement keeps it below 2^31 value steps). The
// weight is exact, so no rounding mode enters the position.
template <bool Stereo>
int32_t Module::PlayLerp(int32_t start, int32_t n, int64_t increment, bool backward) {
  float* __restrict left = m_left_buf + start;
  float* __restrict right = m_right_buf + start;
  const float* l = m_data;
  const float* r = m_data + m_right_offset;
  auto produce = [&](int32_t k, int64_t at) {
    const int32_t i = IndexOf(at);
    const double weight = Weight23(FractionOf(at));
    const float y = Interpolate(l, i, weight);
    left[k] = y;
    right[k] = Stereo ? Interpolate(r, i, weight) : y;
  };
  int64_t pos = ToFixed(m_position, m_fraction);

  if (!backward) {
    if (StaysBelow(pos, increment, n, m_play_end)) {
      StorePosition(int64_t(
          InterpolateRun<Stereo>(l, r, left, right, uint64_t(pos), uint64_t(increment), n)));
      return 0;
    }
    // Unsigned: a position below 2^63 plus an increment below 2^63 cannot wrap.
    const uint64_t loop = uint64_t(LoopLength());
    uint64_t at = uint64_t(pos);
    for (int32_t k = 0; k < n; ++k) {
      produce(k, int64_t(at));
      at += uint64_t(increment);
      if (at >= loop) {
        StorePosition(WrapForward(at, loop));
        return k + 1;
      }
    }
    StorePosition(int64_t(at));
    return 0;
  }

  if (StaysAboveFirst(pos, increment, n)) {
    StorePosition(
        int64_t(InterpolateRun<Stereo>(l, r, left, right, uint64_t(pos), uint64_t(increment), n)));
    return 0;
  }
  const int64_t loop = LoopLength();
  for (int32_t k = 0; k < n; ++k) {
    produce(k, pos);
    pos += increment;
    if (pos < 0) {
      StorePosition(WrapBackward(pos, loop));
      return k + 1;
    }
  }
  StorePosition(pos);
  return 0;
}

template <bool Stereo>
void Module::ProcessLerp(int32_t start, int32_t count) {
  if (!BeginCall(start, count)) return;
  if (m_rate_status != 0) {
    // A one-off change is taken once; a streaming rate at every call, from
    // its first sample. The ratios are formed as the input handler forms them.
    if (m_rate_status == PIN_STATUS_CHANGED) m_rate_status = 0;
    const float rate_ratio = RATIO_PER_VALUE * m_rate_buf[start];
    const float root_ratio = RATIO_PER_VALUE * m_root_buf[start];
    SetIncrement(double(rate_ratio) * double(root_ratio) * double(m_record_factor));
  }
  const int64_t increment = m_increment_fixed;
  const bool backward = m_increment < 0.0;
  RunSegments(start, count,
              [&](int32_t s, int32_t n) { return PlayLerp<Stereo>(s, n, increment, backward); });
}

void Module::ProcessLerpMono(int32_t start, int32_t count) { ProcessLerp<false>(start, count); }
void Module::ProcessLerpStereo(int32_t start, int32_t count) { ProcessLerp<true>(start, count); }

}  // namespace korvath
