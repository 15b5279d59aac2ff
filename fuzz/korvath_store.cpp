#include "korvath_store.h"

#include <cmath>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

// Finite values: mostly a pattern (a ramp that repeats, from two numbers of
// the input), sometimes any finite float.
float Value(FuzzedDataProvider& in, int32_t i, float base, float step, int32_t period) {
  if (in.ConsumeIntegralInRange(0, 7) != 0) return base + step * static_cast<float>(i % period);
  return in.ConsumeFloatingPoint<float>();
}

}  // namespace

FuzzedStore::FuzzedStore() {
  std::string error;
  m_store = host::SampleStore::Create(&error);
  FUZZ_CHECK(m_store != nullptr, "no sample store: %s", error.c_str());
}

void FuzzedStore::Include(float value) {
  m_lowest = std::fmin(m_lowest, value);
  m_highest = std::fmax(m_highest, value);
}

void FuzzedStore::Fill(FuzzedDataProvider& in) {
  const int32_t slot = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 3)
                                        : in.ConsumeIntegralInRange(0, SAMPLE_RECORD_COUNT - 1);
  const int32_t length =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 8) : in.ConsumeIntegralInRange(1, MAX_LENGTH);
  const bool stereo = in.ConsumeBool();
  // The pattern stays within +-2^20 * 600, far from overflowing.
  const float base = in.ConsumeFloatingPointInRange(-1048576.0f, 1048576.0f);
  const float step = in.ConsumeFloatingPointInRange(-1048576.0f, 1048576.0f);
  const int32_t period = in.ConsumeIntegralInRange(1, MAX_LENGTH);

  host::SampleContent content;
  content.left.resize(length);
  for (int32_t i = 0; i < length; ++i) content.left[i] = Value(in, i, base, step, period);
  content.left_after = Value(in, length, base, step, period);
  if (stereo) {
    content.right.resize(length);
    for (int32_t i = 0; i < length; ++i) content.right[i] = -Value(in, i, base, step, period);
    content.right_after = -Value(in, length, base, step, period);
  }
  const uint32_t fractions[] = {0, 0x80000000u, 1, UINT32_MAX, in.ConsumeIntegral<uint32_t>()};
  content.loop_fraction = fractions[in.ConsumeIntegralInRange(0, 4)];
  // Any float, infinite and NaN included: it multiplies the rate inputs.
  const float factors[] = {in.ConsumeFloatingPointInRange(-4.0f, 4.0f),
                           in.ConsumeFloatingPoint<float>(), NAN, INFINITY, -INFINITY};
  content.rate_factor = factors[in.ConsumeIntegralInRange(0, 4)];

  for (const float v : content.left) Include(v);
  for (const float v : content.right) Include(v);
  Include(content.left_after);
  if (stereo) Include(content.right_after);
  FUZZ_CHECK(m_store->Fill(slot, content), "the store refused content: %s",
             m_store->Error().c_str());
}

void FuzzedStore::Empty(FuzzedDataProvider& in) {
  m_store->Empty(in.ConsumeIntegralInRange(0, SAMPLE_RECORD_COUNT - 1));
}

void FuzzedStore::CheckOutputs(const host::Patch& patch, host::PinId left,
                               host::PinId right) const {
  // a + t(b - a) in double lands within a few units in the last place of the
  // larger of a and b (beside a huge value, that can be far below a small
  // one), and is rounded once more when it is written as a float.
  const double slack = std::ldexp(std::fmax(std::fabs(m_lowest), std::fabs(m_highest)), -49);
  const float lowest = std::nextafter(static_cast<float>(m_lowest - slack), -INFINITY);
  const float highest = static_cast<float>(m_highest + slack);
  for (const host::PinId pin : {left, right}) {
    const std::vector<float>& samples = patch.Output(pin);
    for (size_t k = 0; k < samples.size(); ++k) {
      const float v = samples[k];
      FUZZ_CHECK(std::isfinite(v) && v >= lowest && v <= highest,
                 "output pin %d, sample %zu: %g, outside the store's values %g .. %g", pin.number,
                 k, v, m_lowest, m_highest);
    }
  }
}
