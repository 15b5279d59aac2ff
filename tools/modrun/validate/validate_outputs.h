// What a module gave over a run, kept for comparing two runs that had the
// same inputs: every float output's samples and the MIDI it sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "validate_run.h"

namespace modrun {
namespace validate {

struct Outputs {
  std::vector<std::vector<float>> samples;  // by float output, as the driver lists them
  std::vector<host::MidiMessage> midi;
};

// A patch that is driven block by block from draws of its own, so that
// another one made with the same options and draws gets the same inputs.
class Replay {
 public:
  // `activity` says what the start-up does, for a crash or hang report.
  Replay(Context& c, const host::PatchOptions& options, const Rng& draws,
         const std::string& activity);
  bool Ok() const { return m_patch != nullptr && m_problem.empty(); }
  const std::string& Problem() const { return m_problem; }
  host::Patch& Patch() { return *m_patch; }

  // One block of the driver's changes, its outputs kept.
  bool Block();
  // The close, and the MIDI the module sent over the run; the patch stays
  // for the pin names.
  bool Finish(Context& c);
  const Outputs& Got() const { return m_got; }

 private:
  Rng m_draws;
  // The driver first, so that its sample store outlives the patch's close.
  std::unique_ptr<Driver> m_driver;
  std::unique_ptr<host::Patch> m_patch;
  Outputs m_got;
  std::string m_problem;
};

// The first difference between `got` and `expected`, said as "audio pin 1
// "Out" gives 0.25 at clock 130, against 0.5 <expected_name>"; empty when
// they are the same to the bit.
std::string Difference(host::Patch& patch, const Outputs& got, const Outputs& expected,
                       const std::string& expected_name);

uint64_t Samples(const Outputs& outputs);

// A sample as messages give it ("0.25", "nan"), a MIDI word ("0x403c90"),
// and whether two samples are the same to the bit (NaNs included).
std::string SampleText(float sample);
std::string WordText(int32_t word);
bool SameBits(float a, float b);

// Whether a fresh instance with the same options and draws, run for
// `blocks` blocks, gives `first` again. A check that found two runs apart
// says nothing of its own rule when the module differs from itself.
bool ReplayAgrees(Context& c, const host::PatchOptions& options, const Rng& draws, int32_t blocks,
                  const Outputs& first);

// The row of a comparing check whose runs came apart while the module does
// not reproduce itself: the reproducible check tells of it.
constexpr const char* NOT_REPRODUCIBLE =
    "not judged: the module does not give the same outputs twice from the same inputs (see "
    "reproducible)";

}  // namespace validate
}  // namespace modrun
