/*
 * Supplies the reference work that the measured routines are held against, from bare block copies
 * and clears to plain interpolation loops, libsamplerate and a minimal note event. The block
 * passes read the record from its start, carry their position from block to block and write each
 * block over the one before. The interpolating loops read the value after the one a position falls
 * on, so the record must reach one value past the last position's floor. ModulatedPasses and
 * LinearConverter do their preparation in the constructor, which keeps it out of the passes that
 * are measured.
 */
#include "anchors.h"

#include <cmath>
#include <cstring>

#include "SEHostOps.h"
#include "interpolate.h"
#include "quiet_host.h"
#include "rounding.h"
#include "sehost/pins.h"

namespace bench {

namespace {

constexpr double FIXED_ONE = 4294967296.0;

// Puts the fraction's top 23 bits into the mantissa of a float in [1, 2), then takes 1 off for a
// weight in [0, 1). For a half, 0x80000000 >> 9 is 0x400000, which reads as 1.5 and returns 0.5.
inline float Weight23(uint32_t fraction) {
  const uint32_t bits = 0x3F800000u | (fraction >> 9);
  float weight;
  std::memcpy(&weight, &bits, sizeof weight);
  return weight - 1.0f;
}

inline float Lerp(const float* values, int32_t i, double t) {
  const double a = values[i];
  return float(a + t * (double(values[i + 1]) - a));
}

}  // namespace

void MemcpyPass(const float* left_in, const float* right_in, float* left, float* right) {
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    std::memcpy(left, left_in + b * BLOCK_SIZE, sizeof(float) * BLOCK_SIZE);
    std::memcpy(right, right_in + b * BLOCK_SIZE, sizeof(float) * BLOCK_SIZE);
  }
}

void MemsetPass(float* left, float* right) {
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    std::memset(left, 0, sizeof(float) * BLOCK_SIZE);
    std::memset(right, 0, sizeof(float) * BLOCK_SIZE);
  }
}

int64_t FixedIncrement(float factor) { return int64_t(std::nearbyint(double(factor) * FIXED_ONE)); }

void ScalarLerpPass(const float* left_in, const float* right_in, bool stereo, int64_t increment,
                    float* left, float* right) {
  int64_t position = 0;
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    // The upper half of `position` is the index and the lower half the fraction. An increment of
    // 1.5 gives indices 0, 1, 3 and weights 0, 0.5, 0.
    for (int32_t k = 0; k < BLOCK_SIZE; ++k, position += increment) {
      const int32_t i = int32_t(position >> 32);
      const double t = Weight23(uint32_t(position));
      const float y = Lerp(left_in, i, t);
      left[k] = y;
      right[k] = stereo ? Lerp(right_in, i, t) : y;
    }
  }
}

void ScalarModulatedPass(const float* left_in, const float* right_in, bool stereo,
                         const float* rate, double scale, float* left, float* right) {
  double position = 0.0;
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    for (int32_t k = 0; k < BLOCK_SIZE; ++k) {
      const double whole = std::floor(position);
      const int32_t i = int32_t(whole);
      const double t = position - whole;
      const float y = Lerp(left_in, i, t);
      left[k] = y;
      right[k] = stereo ? Lerp(right_in, i, t) : y;
      // The step comes after the output, so the first sample plays position 0 and each rate value
      // moves the sample after it.
      position += double(rate[b * BLOCK_SIZE + k]) * scale;
    }
  }
}

ModulatedPasses::ModulatedPasses(const float* rate, double scale)
    : m_rate(rate),
      m_scale(scale),
      m_block_positions(size_t(BLOCK_SIZE)),
      m_block_weights(size_t(BLOCK_SIZE) + 1),
      m_block_indices(size_t(BLOCK_SIZE) + 1) {
  // The positions as the module works them out, rounding down.
  const uint32_t host = korvath::RoundingControl();
  // The mode holds for the whole loop, so the running sum is rounded down as well as the
  // conversion. It must be put back afterwards, because later code on this thread would compute
  // under it.
  korvath::SetRoundingControl(korvath::MXCSR_ROUND_DOWN);
  double p = 0.0;
  for (int32_t k = 0; k < PASS_SAMPLES; ++k) {
    m_indices.push_back(korvath::ConvertToInt(p));
    m_weights.push_back(p - m_indices.back());
    p += double(rate[k]) * scale;
  }
  korvath::SetRoundingControl(host);
}

void ModulatedPasses::Chain() {
  double* positions = m_block_positions.data();
  // A store through `positions` might alias m_scale, also a double, so a local copy spares the
  // loop reloading it.
  const double scale = m_scale;
  double p = 0.0;
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    const float* rate = m_rate + b * BLOCK_SIZE;
    for (int32_t k = 0; k < BLOCK_SIZE; ++k) {
      p += double(rate[k]) * scale;
      positions[k] = p;
    }
  }
}

void ModulatedPasses::ChainWithFloors() {
  const uint32_t host = korvath::RoundingControl();
  korvath::SetRoundingControl(korvath::MXCSR_ROUND_DOWN);
  double p = 0.0;
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    korvath::PositionChain(m_rate + b * BLOCK_SIZE, m_scale, BLOCK_SIZE, uint32_t(RECORD_LENGTH),
                           &p, m_block_weights.data(), m_block_indices.data());
  }
  korvath::SetRoundingControl(host);
}

void ModulatedPasses::Interpolate(const float* left_in, const float* right_in, bool stereo,
                                  float* left, float* right) {
  // The block size as the module sees it, a count known only when it runs.
  const int32_t count = int32_t(m_block_positions.size());
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    // Indices and weights span the whole pass and count from the record's start, so they move on
    // with the block while the input pointers stay put.
    const size_t first = size_t(b) * BLOCK_SIZE;
    if (stereo) {
      korvath::InterpolateAt<true>(left_in, right_in, left, right, m_indices.data() + first,
                                   m_weights.data() + first, count);
    } else {
      korvath::InterpolateAt<false>(left_in, right_in, left, right, m_indices.data() + first,
                                    m_weights.data() + first, count);
    }
  }
}

LinearConverter::LinearConverter(const float* left_in, const float* right_in, bool stereo)
    : m_stereo(stereo) {
  const int channels = stereo ? 2 : 1;
  int error = 0;
  m_state = src_new(SRC_LINEAR, channels, &error);
  if (m_state == nullptr) {
    m_error = src_strerror(error);
    return;
  }
  // The bound is inclusive: RECORD_LENGTH + 1 values per channel are read, in stereo laid out as
  // left 0, right 0, left 1, right 1.
  for (int32_t i = 0; i <= RECORD_LENGTH; ++i) {
    m_input.push_back(left_in[i]);
    if (stereo) m_input.push_back(right_in[i]);
  }
  m_left.assign(size_t(BLOCK_SIZE * channels), 0.0f);
  m_right.assign(size_t(BLOCK_SIZE), 0.0f);
}

LinearConverter::~LinearConverter() {
  if (m_state != nullptr) src_delete(m_state);
}

std::vector<double> FixedIncrements(double increment) {
  return std::vector<double>(PASS_BLOCKS, increment);
}

std::vector<double> MeanIncrements(const float* rate) {
  std::vector<double> means;
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    double sum = 0.0;
    for (int32_t k = 0; k < BLOCK_SIZE; ++k)
      sum += host::VOLTS_PER_SAMPLE_UNIT * double(rate[b * BLOCK_SIZE + k]);
    means.push_back(sum / BLOCK_SIZE);
  }
  return means;
}

bool LinearConverter::Pass(const std::vector<double>& increments) {
  const int channels = m_stereo ? 2 : 1;
  // Drops the state left by the previous pass, so each pass starts from the same condition at
  // frame 0.
  src_reset(m_state);
  long used = 0;
  for (int32_t b = 0; b < PASS_BLOCKS; ++b) {
    SRC_DATA data{};
    // `used` counts frames, not floats: after 100 frames the stereo input starts at float 200.
    data.data_in = m_input.data() + used * channels;
    data.input_frames = long(m_input.size() / size_t(channels)) - used;
    data.data_out = m_left.data();
    data.output_frames = BLOCK_SIZE;
    // libsamplerate's ratio is output over input, the inverse of an increment: 2.0 becomes 0.5.
    data.src_ratio = 1.0 / increments[size_t(b)];
    if (src_process(m_state, &data) != 0 || data.output_frames_gen != BLOCK_SIZE) return false;
    used += data.input_frames_used;
    if (!m_stereo) std::memcpy(m_right.data(), m_left.data(), sizeof(float) * BLOCK_SIZE);
  }
  return true;
}

NoteAnchor::NoteAnchor(SEModuleInstance* host_record) : record(host_record) {
  for (size_t v = 0; v < table.size(); ++v) table[v] = int32_t(v);
}

void SE_CDECL NoteAnchor::Entry(void* object, SEModuleEvent* event) {
  const NoteAnchor* anchor = static_cast<const NoteAnchor*>(object);
  const uint32_t word = uint32_t(event->int_value);
  // Bits 16 to 23 are swapped for the table's entry and the rest kept. In 0x403C90 the index is
  // 0x40, and the constructor's table gives 0x40 back, so the word goes out unchanged. The mask
  // 0x7F keeps the index within the 128 entries.
  const uint32_t out = (word & 0xFF00FFFFu) | (uint32_t(anchor->table[(word >> 16) & 0x7F]) << 16);
  QuietHost::Callback(anchor->record, HOSTOP_SEND_MIDI, 2, int32_t(out),
                      reinterpret_cast<void*>(intptr_t(event->time_stamp)), 0.0f);
}

}  // namespace bench
