// Instruments in the .sfz text format: regions of samples over keys and
// velocities, with the opcodes a sample player of one record a voice can
// honour. Values inherit from <control>, <global>, <master> and <group>
// down to each <region>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modrun {

enum class LoopMode { NoLoop, OneShot, Continuous, Sustain };

struct SfzRegion {
  size_t line = 0;     // where its <region> header stands
  std::string sample;  // as written, with default_path before it and '/' for '\'
  int lokey = 0, hikey = 127;
  int lovel = 1, hivel = 127;
  int keycenter = 60;           // pitch_keycenter
  int transpose = 0;            // semitones
  double tune = 0.0;            // cents
  double volume = 0.0;          // dB
  double amp_veltrack = 100.0;  // percent
  LoopMode loop_mode = LoopMode::NoLoop;
  bool loop_mode_given = false;
  int64_t loop_start = -1, loop_end = -1;  // values; -1: not given
};

struct SfzInstrument {
  std::vector<SfzRegion> regions;
};

// A key as .sfz writes it: 0..127, or a note name such as c4 (60), f#3, eb2.
// False when the text is neither.
bool ParseKey(const std::string& text, int* key);

// The text of a .sfz file; `name` begins every message. RunError "NAME:LINE:
// what is wrong" for damaged text (an opcode without a value, a value that
// does not fit its opcode, a header or comment left open, a region without
// a sample). Opcodes and headers that are not read are named in one warning.
SfzInstrument ParseSfz(const std::string& text, const std::string& name,
                       std::vector<std::string>* warnings);

// ParseSfz on a file; RunError when it cannot be read.
SfzInstrument ReadSfzFile(const std::string& path, std::vector<std::string>* warnings);

}  // namespace modrun
