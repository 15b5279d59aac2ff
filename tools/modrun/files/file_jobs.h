// The file commands as jobs with results, where the demo and the tests run
// them without a command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi_file.h"
#include "panel_script.h"
#include "sehost/patch.h"
#include "voice_pool.h"

namespace modrun {

constexpr uint32_t DEFAULT_SAMPLE_RATE = 44100;
constexpr uint32_t MAX_SAMPLE_RATE = TempoMap::MAX_SAMPLE_RATE;
// Blocks of the host program's usual size; nothing here depends on it.
constexpr int32_t BLOCK_SIZE = 1024;

// --------------------------------------------------------------- midi

struct MidiJob {
  std::string library;
  std::string in;
  std::string out;
  std::vector<std::string> settings;  // --set arguments
  uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
  bool force = false;            // doubts about the --set texts warn rather than fail
  std::string command = "midi";  // the command that runs it, for messages
};

struct MidiResult {
  MidiSong in;
  MidiSong out;
  size_t tempo_changes = 0;
  double seconds = 0.0;     // the input's last event
  size_t messages_in = 0;   // channel messages sent to the module
  size_t messages_out = 0;  // messages it sent back
  size_t dropped = 0;       // words it sent back that are no MIDI message
  size_t clamped = 0;       // messages it sent back with data bytes above 127, held to 127
  // Messages it sent back at a clock where none went in, whose ticks come
  // from the clock alone; all others take the ticks of those that went in.
  size_t placed_by_clock = 0;
  size_t note_ons = 0;           // note-ons in
  size_t note_ons_changed = 0;   // the k-th note-on out differs from the k-th in, or is missing
  size_t note_ons_silenced = 0;  // sounding note-ons that came back with velocity 0
  // Velocities of the note-ons that sound (velocity > 0) on the way in, and
  // of the note-ons that came back for them; -1 when there are none.
  int velocity_in_min = -1, velocity_in_max = -1;
  int velocity_out_min = -1, velocity_out_max = -1;
  std::vector<std::string> warnings;  // one line each, for the user
  std::string wrote;                  // "wrote OUT" or "replaced OUT"
};

// RunError or UsageError when the run cannot be done whole; nothing is
// written then.
MidiResult RunMidi(const MidiJob& job);
// The output's container by its name: .rmi RIFF MIDI, .mid (.midi, .smf,
// .kar) a plain file, with a warning for the RIFF chunks left out; any
// other name keeps the input's.
void ChooseContainer(const MidiJob& job, MidiResult* result);

// A message the module sent back, at the tick it goes to.
struct PlacedMessage {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};
// Ticks for what the module sent back (`sent`, in the order of its clocks)
// for `messages` in. The k-th message at a clock where messages went in takes
// the tick of the k-th that went in there, so a message left where it came
// in keeps its tick even where several ticks share a sample; one more than
// went in there takes the last of their ticks. Only a message at a clock
// where none went in gets its tick from the clock, the first of its
// sample's; *by_clock counts those. A message never goes before one sent
// earlier. Words that are no MIDI message count in result->dropped, data
// bytes above 127 are held to 127 (result->clamped), system messages become
// escapes (F7 and the bytes), which a file can hold.
std::vector<PlacedMessage> PlaceByClock(const std::vector<host::MidiMessage>& sent,
                                        const std::vector<const MidiEvent*>& messages,
                                        const TempoMap& map, MidiResult* result, size_t* by_clock);
// The module part alone: a song given, job.in naming it in messages, nothing
// written; `warnings` are the reader's, and the run's are added.
MidiResult RunMidiSong(const MidiJob& job, MidiSong song, std::vector<std::string> warnings);

// --------------------------------------------------------------- render

struct SampleFile {
  std::string path;
  double loop = 0.0;  // the loop end's fraction of a value, 0 <= loop < 1
  // The file's channels that make the sample, from 1: one (mono) or two
  // (stereo); none: all of a mono or stereo file, a downmix of more.
  std::vector<int> channels = {};
};

struct RenderJob {
  std::string library;
  std::vector<SampleFile> samples;
  std::string out;
  std::string out_format;  // --format: wav, aiff, flac or ogg; empty: the name says
  std::optional<double> seconds;  // default: see the help text
  uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
  std::optional<double> rate;  // a static ratio
  std::string rate_text;       // as given, for messages
  std::string rate_file;       // or a streaming one
  // Gate steps (seconds, volts), or a streaming gate file; neither: held.
  std::vector<std::pair<double, double>> gate_steps;
  std::string gate_file;
  std::vector<std::string> settings;
  bool progress = true;  // a progress bar on a terminal
  // The output's sample depth as sox's --bits and --encoding name it (empty:
  // the format's own); TPDF dither on integers of 16 bits unless set here.
  std::string bits, encoding;
  std::optional<bool> dither;
};

struct RenderResult {
  uint64_t frames = 0;
  uint32_t sample_rate = 0;
  float peak_left = 0.0f, peak_right = 0.0f;
  // The first and last frame that is not silent (exactly 0 on both sides).
  std::optional<uint64_t> first_sound, last_sound;
  std::string format;  // "32-bit float WAV"
  std::vector<std::string> warnings;
  std::string wrote;  // "wrote OUT" or "replaced OUT"
};

RenderResult RunRender(const RenderJob& job);

// --------------------------------------------------------------- play

struct PlayJob {
  std::string library;
  std::string in;
  std::string out;
  std::vector<std::string> samples;  // --sample zones, or
  std::string sfz;                   // an instrument
  int root = 60;                     // of samples that give none
  // Room for the chords, pedalled runs and one-shot tails of common files
  // (a 5 s piano note on pianobooster's Frere Jacques peaks at 74); a voice
  // that does not sound costs nothing but its memory.
  size_t voices = 128;
  double bend_range = 2.0;
  VelocityCurve curve = VelocityCurve::Linear;
  double gain_db = 0.0;
  uint16_t channels = 0xFFFF;  // bit c: MIDI channel c + 1 plays
  std::string through;         // a MIDI module first, when given
  std::vector<std::string> through_settings;
  bool force = false;                 // doubts about the --through-set texts warn rather than fail
  std::vector<std::string> settings;  // the player's
  uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
  bool progress = true;
};

struct PlayResult {
  uint64_t frames = 0;  // written: the song, and what sounds after it
  uint32_t sample_rate = 0;
  double seconds = 0.0;  // the song's last event or End of Track
  size_t zones = 0;
  PoolCounts counts;
  float peak = 0.0f;
  std::string format;
  std::vector<std::string> warnings;
  std::string wrote;
};

PlayResult RunPlay(const PlayJob& job);

// --------------------------------------------------------------- paint

// PaintAfterScript, then the picture as a PNG at job.out.
PaintResult RunPaint(const PaintJob& job);

}  // namespace modrun
