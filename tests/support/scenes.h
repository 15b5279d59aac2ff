// The set-ups that the benchmark, the instruction count and the allocation
// test run alike: Korvath in each of its processing routines on one long
// record, and Tamsel with a curve.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quiet_host.h"
#include "sehost/module_library.h"
#include "sehost/sample_store.h"

namespace bench {

constexpr int32_t BLOCK_SIZE = 1024;
// A pass starts play at the record's first value and runs this many blocks.
// Even at the largest increment here, 1.5, it stays far from the record's
// end, so no block meets the end and no pass needs more than its restart.
constexpr int32_t PASS_BLOCKS = 32;
constexpr int32_t PASS_SAMPLES = PASS_BLOCKS * BLOCK_SIZE;
constexpr int32_t RECORD_LENGTH = 65536;
static_assert(PASS_SAMPLES * 3 / 2 + 2 < RECORD_LENGTH, "a pass stays short of the end");

enum class Play {
  Copy,        // increment exactly 1: copy play
  Lerp,        // a fixed increment: interpolation in 32.32
  Modulated,   // the rate streams a slow sine, 0.7 to 1.5, accuracy High
  GateEdges,   // copy play under the gate splitter, one gate edge per block
  SilentPath,  // End mode played out with the gate held: the routine's silent path
  Silence,     // Active OFF: ProcessSilence
};

struct Setup {
  const char* name;
  Play play;
  bool stereo;
  float increment;  // the record's rate factor, so the increment at ratios of 1
};

const std::vector<Setup>& Setups();

// Korvath.
namespace pin {
constexpr int32_t LINK = 0, RATE = 1, GATE = 2, SAMPLE = 3, MODE = 4, LEFT = 5, RIGHT = 6, ROOT = 7,
                  ACCURACY = 8, QUALITY = 9, ACTIVE = 10;
}  // namespace pin

// One Korvath instance with a store whose slot 0 holds RECORD_LENGTH values
// of noise per channel.
class Player {
 public:
  Player(const host::ModuleLibrary& korvath, const Setup& setup);
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }

  // The input changes, in pin order, that install the set-up's routine; the
  // silent set-ups also play until their routine is silent.
  void Apply();
  // Play from the record's first value for PASS_BLOCKS blocks. Playing
  // set-ups restart first ("Active" off and on).
  void Pass();
  // Blocks on from where play is, the streams going round their pass.
  void Blocks(int32_t count);
  // The store empties the slot, or fills it again with the same values.
  void Empty();
  void Refill();
  // New content in the slot, as the store signals it: a new selection.
  void NewContent();

  QuietHost& host() { return *m_host; }
  const Setup& setup() const { return m_setup; }
  // What the routines read: each channel has its value after the last.
  const float* LeftValues() const;
  const float* RightValues() const;
  const float* RateStream() const { return m_rate.data(); }  // PASS_SAMPLES samples

 private:
  void Block(int32_t index);

  Setup m_setup;
  std::string m_error;
  std::unique_ptr<host::SampleStore> m_store;
  std::unique_ptr<QuietHost> m_host;
  std::vector<float> m_rate;        // the modulated rate, a pass long
  std::vector<float> m_gate_rises;  // a block whose gate rises halfway
  std::vector<float> m_gate_falls;  // a block whose gate falls halfway
  int32_t m_block = 0;              // blocks played since the restart
  int32_t m_content_id = 0;         // the slot's while it is emptied
};

// Tamsel.
namespace tamsel_pin {
constexpr int32_t SHAPE = 0, MIDI_IN = 1;
}  // namespace tamsel_pin

constexpr const char* DEFAULT_CURVE = "(0,0)(127.0,127.0)";
// 23 points, as the editor writes them.
std::string Curve23();

class Curve {
 public:
  Curve(const host::ModuleLibrary& tamsel, const char* shape);
  bool ok() const { return m_host->ok(); }
  const std::string& error() const { return m_host->error(); }

  // The shape pin changes to `shape`: the table is built anew.
  void Shape(const char* shape) { m_host->SetText(tamsel_pin::SHAPE, shape); }
  void NoteOn(int32_t word) { m_host->Midi(tamsel_pin::MIDI_IN, word); }
  QuietHost& host() { return *m_host; }

 private:
  std::unique_ptr<QuietHost> m_host;
};

}  // namespace bench
