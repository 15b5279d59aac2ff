// Runs on a time axis: the driver's changes scheduled up front at clocks
// that do not depend on how the host splits its work, so that two runs with
// the same draws can differ only in what a check varies (block size, extra
// splits, sample rate, where the clock starts).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "validate_outputs.h"
#include "validate_run.h"

namespace modrun {
namespace validate {

// MIDI notes as the runs track them: only messages whose data bytes are
// MIDI's count; a note is its channel and key (status nibble | key << 8).
bool IsNoteOn(int32_t word);
bool IsNoteOff(int32_t word);
bool ValidNote(int32_t word);
inline int32_t NoteOf(int32_t word) { return (word & 0x0F) | (word & 0x7F00); }

// Pedals (module_driver.h's PEDALS) as a run tracks them, each its pin and
// channel | controller << 8: a control change of MIDI's puts one down at 64
// and above and up below, and controller 121 puts all of its channel's up.
void TrackPedal(int32_t pin, int32_t word, std::set<std::pair<int32_t, int32_t>>* down);
// The pedals MIDI events left down, by MIDI input.
std::set<std::pair<int32_t, int32_t>> PedalsDown(const std::vector<SEModuleEvent>& events);

// The float inputs a driver gives values: every one but a link pin, whose
// bits are no sound. Audio pin numbers.
std::vector<int32_t> DrivenFloatInputs(const host::Patch& patch);

// A run's length on the axis: `wanted`, but no more than 512 blocks (every
// call is watched, and blocks of 1 sample make a call a sample), and no less
// than 2048 samples.
uint32_t AxisLength(int32_t block, uint32_t wanted);

struct AxisPlan {
  float rate = 44100.0f;
  int32_t block = 64;
  uint32_t start = 0;            // the patch's first clock
  DriverTime time;               // its origin is `start`
  uint32_t length = 0;           // samples of the time axis
  std::vector<uint32_t> splits;  // times of the axis where the host splits besides
  // Once the axis has run: a note-off for every note the inputs left on,
  // then a tail of tail_seconds and two blocks.
  bool end_notes = false;
  double tail_seconds = 0.05;
  // Before each process call the float inputs after its stretch hold NaN
  // (put back after it): what the module gives then is what it gives from
  // its stretch alone.
  bool poison_ahead = false;
};

// "block size 17, 96000 Hz" and the clock when it does not start at 0.
std::string AxisText(const AxisPlan& plan);

class AxisRun : private host::CallWatcher {
 public:
  // Start-up, the whole schedule, every block, the close. False, with
  // Problem(), when any of it failed.
  bool Run(Context& c, const AxisPlan& plan, const Rng& draws);
  const std::string& Problem() const { return m_problem; }
  // Recorded: kept after the close for names, reports and sleeps.
  host::Patch& Patch() { return *m_patch; }
  const Outputs& Got() const { return m_got; }
  const std::vector<host::PinId>& FloatOutputs() const { return m_outputs; }
  // Per sample of the run: whether any float input held a value that is not
  // finite there.
  const std::vector<uint8_t>& BadInput() const { return m_bad_input; }
  // The sample of the run at which the closing note-offs came; the run's
  // length when there were none.
  uint32_t NotesEnd() const { return m_notes_end; }

 private:
  bool Fail(const std::string& why);
  void ScanInputs();
  bool EndNotes(const AxisPlan& plan);

  // The context's watcher, told of every call; the poison laid around process calls.
  void CallBegins(const host::ModuleCall& call) override;
  void CallEnds(const host::ModuleCall& call) override;
  void RequestBegins() override { m_inner->RequestBegins(); }
  void RequestEnds() override { m_inner->RequestEnds(); }
  bool BindingBegins(int32_t pin, const void* member) override {
    return m_inner->BindingBegins(pin, member);
  }
  void BindingEnds() override { m_inner->BindingEnds(); }

  host::CallWatcher* m_inner = nullptr;
  bool m_poison = false;
  std::vector<std::vector<float>> m_kept;  // by float input: the samples poisoned

  std::unique_ptr<Driver> m_driver;  // before the patch: its store outlives the close
  std::unique_ptr<host::Patch> m_patch;
  Outputs m_got;
  std::vector<host::PinId> m_outputs;
  std::vector<uint8_t> m_bad_input;
  uint32_t m_notes_end = 0;
  std::string m_problem;
};

// Reports of a kind compared between two runs: "status 2 for audio pin 5 at
// clock 130, against ..."; empty when the same.
std::string StatusDifference(host::Patch& patch, const std::vector<host::StatusReport>& got,
                             const std::vector<host::StatusReport>& expected,
                             const std::string& expected_name);

// Whether the module gives what it gave under `plan` again, from the same
// draws: a check that found two runs apart says nothing of its own rule
// when the module differs from itself. The difference in *why when not.
bool Reproduces(Context& c, const AxisPlan& plan, const Rng& draws, const Outputs& first,
                std::string* why);

// Whether the module's outputs under `plan` come from each call's stretch of
// its inputs alone: run again with the samples after each stretch poisoned.
// A module that reads ahead of its stretch sounds different however a host
// splits, which the input reads check names.
bool ReadsOnlyItsStretch(Context& c, const AxisPlan& plan, const Rng& draws, const Outputs& first);

constexpr const char* READS_AHEAD =
    "not judged: the module reads float inputs past the stretch of the call (see input reads), "
    "so its sound cannot but depend on the host's splits";

}  // namespace validate
}  // namespace modrun
