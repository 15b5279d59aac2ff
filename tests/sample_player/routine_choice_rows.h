// Which routine each combination of inputs calls for, for both levels that
// check it: the module object, where the routine has a name, and the real
// library in the host, where only the process entry shows.
#pragma once

#include <cstdint>
#include <cstring>

namespace korvath_rows {

enum class Record { MONO, STEREO, EMPTY };

struct RoutineChoiceRow {
  const char* routine;  // the playing routine, or "Silence"
  Record record;
  bool rate_streams;
  float rate;  // 0.1: an increment of exactly 1
  int16_t accuracy;
  bool gate_streams;  // then the splitter runs `routine`
};

// clang-format off
inline constexpr RoutineChoiceRow ROUTINE_CHOICE_ROWS[] = {
    // routine          record           rate streams  rate    accuracy  gate streams
    {"CopyMono",      Record::MONO,    false,        0.1f,   1,        false},
    {"CopyStereo",    Record::STEREO,  false,        -0.1f,  0,        false},
    {"LerpMono",      Record::MONO,    false,        0.05f,  1,        false},
    {"LerpStereo",    Record::STEREO,  false,        0.3f,   0,        false},
    {"LerpStereo",    Record::STEREO,  false,        0.3f,   1,        false},
    {"LerpMono",      Record::MONO,    true,         0.1f,   0,        false},
    {"LerpStereo",    Record::STEREO,  true,         0.1f,   0,        false},
    {"LerpModMono",   Record::MONO,    true,         0.1f,   1,        false},
    {"LerpModStereo", Record::STEREO,  true,         0.05f,  7,        false},
    {"LerpModStereo", Record::STEREO,  true,         0.05f,  3,        false},
    {"CopyMono",      Record::MONO,    false,        0.1f,   0,        true},
    {"CopyMono",      Record::MONO,    false,        0.1f,   1,        true},
    {"CopyStereo",    Record::STEREO,  false,        0.1f,   0,        true},
    {"LerpMono",      Record::MONO,    false,        0.05f,  1,        true},
    {"LerpStereo",    Record::STEREO,  false,        0.05f,  1,        true},
    {"LerpMono",      Record::MONO,    true,         0.1f,   0,        true},
    {"LerpModStereo", Record::STEREO,  true,         0.1f,   1,        true},
    {"Silence",       Record::EMPTY,   false,        0.1f,   1,        false},
    {"Silence",       Record::EMPTY,   true,         0.1f,   1,        true},
};
// clang-format on

// The routine whose entry the host's record holds.
inline const char* Installed(const RoutineChoiceRow& row) {
  const bool plays = std::strcmp(row.routine, "Silence") != 0;
  return row.gate_streams && plays ? "GateSplit" : row.routine;
}

}  // namespace korvath_rows
