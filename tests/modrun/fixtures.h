// modrun run as a process, and the small files the tests give it: MIDI
// written with libsmf, sound with libsndfile, read back the same way.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <cstdint>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sehost/pins.h"

namespace modrun_test {

struct Outcome {
  int status;  // the exit status; -1 if modrun did not exit normally
  std::string out;
  std::string err;
  long peak_kib = 0;  // the process's largest resident size
};

// How a run's process is set up beyond its arguments.
struct RunSetup {
  std::string standard_input;  // a file; empty: none
  long file_size_limit = 0;    // bytes, as `ulimit -f` sets it; 0: none
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
  // Run as this user and group (no other groups), for a test run as root; -1: as we are.
  long user = -1, group = -1;
};

inline RunSetup InputFrom(const std::string& path) {
  RunSetup setup;
  setup.standard_input = path;
  return setup;
}
inline RunSetup FileSizeLimit(long bytes) {
  RunSetup setup;
  setup.file_size_limit = bytes;
  return setup;
}

// modrun with these arguments, without a shell between.
Outcome Modrun(const std::vector<std::string>& args, const RunSetup& setup = {});
// modrun started, not waited for; its output goes nowhere.
pid_t StartModrun(const std::vector<std::string>& args);

// A file's bytes, and bytes as a file.
std::vector<uint8_t> FileBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool Exists(const std::string& path);
// The names in a directory, but . and ..
std::vector<std::string> DirectoryNames(const std::string& dir);

// A fresh directory for one test, under the build tree.
std::string ScratchDir();

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

// ------------------------------------------------------------ MIDI files

struct Event {
  int tick;
  std::vector<uint8_t> bytes;

  bool operator==(const Event& other) const { return tick == other.tick && bytes == other.bytes; }
};

struct Track {
  std::vector<Event> events;  // End of Track included, as libsmf reads it
};

struct Song {
  int ticks_per_quarter = 480;
  std::vector<Track> tracks;
};

// Events in the order given, each at its tick; End of Track at end_tick.
void WriteMidi(const std::string& path, const Song& song, int end_tick);
Song ReadMidi(const std::string& path);

std::vector<uint8_t> Tempo(uint32_t usec_per_quarter);
bool IsNoteOn(const Event& event);

// `out` holds every event of `in` at its tick and place: the same bytes, but
// for note-ons, which keep status and note and take velocity(v) for v > 0. A
// note-on of velocity 0 ends a note; what it becomes is the module's business.
void ExpectRoundTrip(const Song& in, const Song& out, const std::function<int(int)>& velocity);

// ------------------------------------------------------------ sound files

struct Sound {
  int sample_rate = 44100;
  int channels = 1;
  std::vector<float> samples;  // interleaved

  size_t Frames() const { return samples.size() / channels; }
  float At(size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// 32-bit float WAV, or 16-bit PCM when `pcm16`.
void WriteWav(const std::string& path, const Sound& sound, bool pcm16 = false);
Sound ReadSound(const std::string& path);

// ------------------------------------------------------------ pictures

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

Picture ReadPng(const std::string& path);

// ------------------------------------------------------------ built files

// A module's pins as the reference host reads them, for what modrun should print.
std::vector<host::PinDescription> Pins(const std::string& library);

inline const char* const MODRUN_PATH = MODRUN;
inline const char* const TAMSEL_PATH = TAMSEL;
inline const char* const KORVATH_PATH = KORVATH;
inline const char* const PROBE_PATH = PROBE;
inline const char* const PROBE_NO_PANEL_PATH = PROBE_NO_PANEL;
inline const char* const BROKEN_NO_ENTRIES_PATH = BROKEN_NO_ENTRIES;
inline const char* const BROKEN_REFUSES_PATH = BROKEN_REFUSES;

}  // namespace modrun_test
