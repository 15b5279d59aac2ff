// What the routines are measured against, each on the same data and over the
// same pass of PASS_BLOCKS blocks as the routine it stands beside.
#pragma once

#include <samplerate.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SEEvents.h"

#include "scenes.h"

namespace bench {

// Two output blocks written straight from the record per block: the limit of
// copy play. Mono copies the one channel twice.
void MemcpyPass(const float* left_in, const float* right_in, float* left, float* right);

// Zeros into both output blocks: the limit of a silent block.
void MemsetPass(float* left, float* right);

// The plain loops of the routines' arithmetic: 32.32 position, weight from
// the fraction's top 23 bits, a + t * (b - a) in double, rounded once.
// The increment in 32.32 as the module forms it from a record factor at
// ratios of 1.
int64_t FixedIncrement(float factor);
void ScalarLerpPass(const float* left_in, const float* right_in, bool stereo, int64_t increment,
                    float* left, float* right);
// A double position moved by rate x scale at every sample, floor per sample.
void ScalarModulatedPass(const float* left_in, const float* right_in, bool stereo,
                         const float* rate, double scale, float* left, float* right);

// Modulated play's two passes, each alone, on the scene's rate stream and
// values: the chain of position sums (p = p + rate x scale, each stored) and
// the module's own interpolation kernel at floors and weights worked out
// beforehand.
// Their sum is the floor of a routine that works out a stretch's positions
// first and then interpolates them, switching the rounding between the two.
// Also the module's own first pass alone: the chain with each floor, weight
// and end test.
class ModulatedPasses {
 public:
  ModulatedPasses(const float* rate, double scale);

  void Chain();            // a pass, block by block into one block's room
  void ChainWithFloors();  // the same through the module's kernel, rounding down
  void Interpolate(const float* left_in, const float* right_in, bool stereo, float* left,
                   float* right);

 private:
  const float* m_rate;  // PASS_SAMPLES samples
  double m_scale;
  std::vector<double> m_block_positions;  // one block's room
  std::vector<double> m_block_weights;    // the same for the kernel, and the entry after it
  std::vector<int32_t> m_block_indices;
  std::vector<double> m_weights;  // the whole pass's, for the interpolation alone
  std::vector<int32_t> m_indices;
};

// libsamplerate's linear converter over the same values: mono with its
// output copied to the second block, stereo interleaved (its own layout, its
// fastest), the ratio per block the block's mean increment.
// The increments of a pass's blocks: all alike, or each block's mean of the
// modulated increment (10 x the rate samples).
std::vector<double> FixedIncrements(double increment);
std::vector<double> MeanIncrements(const float* rate);

class LinearConverter {
 public:
  LinearConverter(const float* left_in, const float* right_in, bool stereo);
  ~LinearConverter();
  LinearConverter(const LinearConverter&) = delete;
  LinearConverter& operator=(const LinearConverter&) = delete;

  bool ok() const { return m_state != nullptr; }
  const std::string& error() const { return m_error; }

  // A pass with the given increment for each of its blocks; false if a
  // block came out short.
  bool Pass(const std::vector<double>& increments);
  const float* Left() const { return m_left.data(); }

 private:
  SRC_STATE* m_state = nullptr;
  std::string m_error;
  bool m_stereo;
  std::vector<float> m_input;  // the record's values, interleaved for stereo
  std::vector<float> m_left;   // output: one block, interleaved for stereo
  std::vector<float> m_right;  // mono: the copy
};

// What a note-on cannot do without: a table read and the host call, entered
// like an event, through a pointer to `Entry` with the anchor as the object.
struct NoteAnchor {
  explicit NoteAnchor(SEModuleInstance* record);
  static void SE_CDECL Entry(void* object, SEModuleEvent* event);

  SEModuleInstance* record;  // the host tells its callers apart by it
  std::array<int32_t, 128> table;
};

}  // namespace bench
