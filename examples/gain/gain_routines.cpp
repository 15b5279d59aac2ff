// The processing routines: each writes exactly its stretch of "Out", and
// none allocates, locks or tests a setting.
#include <algorithm>

#include "gain_module.h"

namespace gain {

namespace {

float Limited(float value) { return std::clamp(value, -OUTPUT_LIMIT, OUTPUT_LIMIT); }

}  // namespace

void GainModule::ProcessBothStreaming(int32_t buffer_offset, int32_t sample_count) {
  const float* in = m_in + buffer_offset;
  const float* gain = m_gain + buffer_offset;
  float* out = m_out + buffer_offset;
  for (int32_t s = 0; s < sample_count; ++s) out[s] = Limited(in[s] * gain[s]);
}

void GainModule::ProcessInStreaming(int32_t buffer_offset, int32_t sample_count) {
  const float* in = m_in + buffer_offset;
  float* out = m_out + buffer_offset;
  const float gain = m_gain_value;
  for (int32_t s = 0; s < sample_count; ++s) out[s] = Limited(in[s] * gain);
}

void GainModule::ProcessGainStreaming(int32_t buffer_offset, int32_t sample_count) {
  const float* gain = m_gain + buffer_offset;
  float* out = m_out + buffer_offset;
  const float in = m_in_value;
  for (int32_t s = 0; s < sample_count; ++s) out[s] = Limited(in * gain[s]);
}

void GainModule::ProcessStatic(int32_t buffer_offset, int32_t sample_count) {
  if (sample_count <= 0) return;
  if (buffer_offset == 0) m_clock = static_cast<uint32_t>(SampleClock());
  const float held = Limited(m_in_value * m_gain_value);
  float* out = m_out + buffer_offset;
  for (int32_t s = 0; s < sample_count; ++s) out[s] = held;
  m_clock += static_cast<uint32_t>(sample_count);
  // A whole block of the held value first, so that every reader of the
  // buffer finds it there; then "Out" is static and there is nothing to do.
  m_hold_countdown = m_hold_countdown > sample_count ? m_hold_countdown - sample_count : 0;
  if (m_hold_countdown > 0) return;
  // Reported once, and only after it streamed: an output that never moved stays static.
  if (m_out_status == PIN_STATUS_STREAMING) ReportOut(PIN_STATUS_CHANGED);
  // Still filled above: a host may call once more after the request.
  CallHost(HOSTOP_SLEEP);
}

void GainModule::ProcessWithoutPins(int32_t, int32_t) { CallHost(HOSTOP_SLEEP); }

}  // namespace gain
