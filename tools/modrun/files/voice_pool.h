// A sample player as a polyphonic sampler: a pool of player instances, each
// in a patch of its own, one for every sounding note. A note holds its
// voice's gate, its key sets the rate against the zone's root key, and the
// velocity scales the voice's level in the stereo mix.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_setup.h"
#include "sehost/sample_store.h"

namespace modrun {

// One sample over a range of keys and velocities.
struct Zone {
  int32_t slot = 0;  // in the store: the value "Sample #" takes
  int lokey = 0, hikey = 127;
  int lovel = 1, hivel = 127;
  double root = 60.0;        // the key that plays the sample at its own pitch
  double semitones = 0.0;    // added to every key: transpose and tune
  double gain = 1.0;         // the zone's level
  double veltrack = 1.0;     // how much velocity moves the level, 0..1 (negative turns it round)
  int32_t mode = 3;          // "Playback Mode": End 3, Repeat 4, Osc 5
  double pass_frames = 0.0;  // one pass of the sample at its own pitch, in output frames
};

enum class VelocityCurve { Linear, Square, Fixed };

struct PoolSettings {
  size_t voices = 0;
  double bend_range = 2.0;  // semitones at full bend
  VelocityCurve curve = VelocityCurve::Linear;
  double gain = 1.0;  // of the whole mix
  uint32_t sample_rate = 44100;
  int32_t block_size = 1024;
};

// What happened to the notes, for the summary.
struct PoolCounts {
  uint64_t notes = 0;     // voices started
  uint64_t stolen = 0;    // of them, on a voice that still sounded
  uint64_t unmapped = 0;  // note-ons that no zone covers
  size_t most = 0;        // voices sounding at once, at most
};

class VoicePool {
 public:
  // The player instances, made and opened once, each with the values set,
  // "Active" ON and the store on its link. RunError naming the library when
  // it lacks a pin this needs.
  VoicePool(const host::ModuleLibrary& library, const std::vector<host::PinDescription>& pins,
            const std::vector<PinValue>& values, host::SampleStore& store, std::vector<Zone> zones,
            const PoolSettings& settings);
  ~VoicePool();
  VoicePool(const VoicePool&) = delete;
  VoicePool& operator=(const VoicePool&) = delete;

  // A channel message `offset` samples into the next block (0 .. block
  // size - 1); messages come in the order of their time.
  void Message(uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2);
  // Every held or sustained note ends at `offset` into the next block: the
  // song is over.
  void ReleaseAll(uint32_t offset);
  // The next block of every voice that sounds, mixed into `left` and
  // `right` (block size each, overwritten).
  void RunBlock(float* left, float* right);
  // Whether any voice still sounds.
  bool Sounding() const;
  const PoolCounts& Counts() const { return m_counts; }

 private:
  struct Voice;
  struct Pins {
    host::PinId link, gate, rate, sample, mode, active, left, right;
    int32_t active_on = 1, active_off = 0;
  };

  void NoteOn(int channel, int key, int velocity, uint32_t offset);
  void NoteOff(int channel, int key, uint32_t offset);
  void Controller(int channel, int number, int value, uint32_t offset);
  void Bend(int channel, int value, uint32_t offset);
  void Start(Voice& voice, const Zone& zone, int channel, int key, int velocity, uint32_t offset);
  void Release(Voice& voice, uint32_t offset);
  void Cut(Voice& voice, uint32_t offset);
  void SetRate(Voice& voice, uint32_t offset);
  Voice& Choose();
  float Level(const Zone& zone, int velocity) const;
  void Check(bool done, const Voice& voice, const char* what) const;

  std::vector<Zone> m_zones;
  PoolSettings m_settings;
  Pins m_pins;
  std::vector<Voice> m_voices;
  std::array<double, 16> m_bend{};  // per channel: semitones
  std::array<bool, 16> m_pedal{};   // per channel: sustain down
  uint64_t m_clock = 0;             // the song clock of the next block
  PoolCounts m_counts;
};

}  // namespace modrun
