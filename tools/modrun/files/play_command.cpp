// modrun play: a standard MIDI file played by a pool of sample players, one
// per sounding note, through a MIDI module first when asked, into a stereo
// sound file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "cli.h"
#include "commands.h"
#include "file_jobs.h"
#include "module_setup.h"
#include "output_file.h"
#include "progress.h"
#include "sample_loading.h"
#include "sehost/sample_store.h"
#include "sfz_file.h"
#include "sound_file.h"
#include "voice_pool.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun play LIB --in SONG.mid (--sample ZONE ... | --sfz FILE) --out OUT.wav\n"
    "                   [--root KEY] [--voices N] [--bend-range SEMITONES]\n"
    "                   [--velocity-curve linear|square|fixed] [--gain DB]\n"
    "                   [--channel N[,M...]]\n"
    "                   [--through MIDILIB [--through-set PIN=VALUE ...] [--force]]\n"
    "                   [--set PIN=VALUE ...] [--sample-rate HZ] [--quiet]\n"
    "\n"
    "Plays a standard MIDI file with the sample player in LIB as a sampler: each\n"
    "note takes a player instance from a pool, holds its gate while the note is\n"
    "held (or the sustain pedal holds it), and sets its rate so that the key plays\n"
    "at its pitch against the sample's root key, pitch bend included. Velocity\n"
    "scales the note's level; the voices are mixed to stereo, and the sound plays\n"
    "out after the last note (End mode to the sample's end, Repeat mode to the end\n"
    "after the gate falls, Osc mode one more pass).\n"
    "\n"
    "  --in SONG.mid       the standard MIDI file; - reads standard input\n"
    "  --sample ZONE       [KEYS[:ROOT[:VELOCITIES]]=]FILE[:loop=F]: a mono or stereo\n"
    "                      sound file for the keys LO-HI (or one key; default all),\n"
    "                      played at its own pitch at ROOT (default --root), for\n"
    "                      velocities LO-HI (default 1-127); keys are numbers or\n"
    "                      names (c4 is 60). \"36-59:48=low.wav\". F as for render.\n"
    "                      Where several cover a note, all of them play it\n"
    "  --sfz FILE          an .sfz instrument instead: its regions' sample, lokey,\n"
    "                      hikey, key, pitch_keycenter, lovel, hivel, loop_mode,\n"
    "                      loop_start, loop_end, transpose, tune, volume and\n"
    "                      amp_veltrack are read; other opcodes are named in a\n"
    "                      warning and left out\n"
    "  --out OUT.wav       where the result goes, written whole or not at all; the\n"
    "                      name gives the format, as for render\n"
    "  --root KEY          the root key of --sample files that give none (default 60)\n"
    "  --voices N          player instances in the pool (default 128): when all\n"
    "                      sound, a new note takes the one released longest ago,\n"
    "                      else the one started first\n"
    "  --bend-range S      semitones of a full pitch bend (default 2)\n"
    "  --velocity-curve C  level from velocity: linear (default), square, fixed\n"
    "  --gain DB           level of the whole mix (default 0)\n"
    "  --channel N[,M...]  only these MIDI channels, 1..16 (default all; channel 10\n"
    "                      plays as any other)\n"
    "  --through MIDILIB   the MIDI goes through this MIDI module first (each track\n"
    "                      through a fresh instance, as `modrun midi` runs it)\n"
    "  --through-set PIN=VALUE  a pin of the MIDI module (Tamsel: \"shape=...\")\n"
    "  --force             run even when the MIDI module reads a --through-set text\n"
    "                      otherwise than it was written: warnings then\n"
    "  --set PIN=VALUE     a pin of the player, as for render (\"Playback Mode=Repeat\"\n"
    "                      is the mode of --sample files)\n"
    "  --sample-rate HZ    sample rate of the run and the result (default 44100)\n"
    "  --quiet             no summary and no progress bar\n"
    "\n"
    "Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

constexpr double LOOP_UNITS = 4294967296.0;
constexpr int32_t MODE_END = 3, MODE_REPEAT = 4, MODE_OSC = 5;
constexpr size_t MAX_VOICES = 4096;

// ------------------------------------------------------------ zones

int Key(const std::string& text, const std::string& what) {
  int key = 0;
  if (!ParseKey(text, &key))
    throw UsageError(what + ": " + Quote(text) + " is no key (0..127, c4)");
  return key;
}

std::pair<int, int> KeyRange(const std::string& text, const std::string& what, bool velocities) {
  const size_t dash = text.find('-', 1);
  const std::string lo = text.substr(0, dash);
  const std::string hi = dash == std::string::npos ? lo : text.substr(dash + 1);
  std::pair<int, int> range;
  if (velocities) {
    range = {static_cast<int>(ParseInteger(lo, what + ": velocity", 1, 127)),
             static_cast<int>(ParseInteger(hi, what + ": velocity", 1, 127))};
  } else {
    range = {Key(lo, what), Key(hi, what)};
  }
  if (range.first > range.second) throw UsageError(what + ": " + Quote(text) + " runs backwards");
  return range;
}

// A sample file for a zone, and what is cut from it.
struct SampleUse {
  std::string path;
  double loop = 0.0;
  int64_t end = -1;  // the last value kept; -1: all
  bool operator<(const SampleUse& o) const {
    return std::tie(path, loop, end) < std::tie(o.path, o.loop, o.end);
  }
};

struct SampleZone {
  Zone zone;
  SampleUse use;
};

SampleZone ParseSampleZone(const std::string& zone_text, int root, int32_t mode) {
  const std::string what = "--sample " + Quote(zone_text);
  SampleZone z;
  z.zone.root = root;
  z.zone.mode = mode;
  std::string file = zone_text;
  const size_t equals = zone_text.find('=');
  if (equals != std::string::npos && equals > 0 &&
      zone_text.find_first_not_of("0123456789abcdefgABCDEFG#-:", 0) >= equals) {
    const std::string keys = zone_text.substr(0, equals);
    file = zone_text.substr(equals + 1);
    std::vector<std::string> parts;
    for (size_t start = 0; start <= keys.size();) {
      const size_t colon = std::min(keys.find(':', start), keys.size());
      parts.push_back(keys.substr(start, colon - start));
      start = colon + 1;
    }
    if (parts.size() > 3) throw UsageError(what + ": KEYS:ROOT:VELOCITIES at most");
    std::tie(z.zone.lokey, z.zone.hikey) = KeyRange(parts[0], what, false);
    if (parts.size() > 1) z.zone.root = Key(parts[1], what);
    if (parts.size() > 2) std::tie(z.zone.lovel, z.zone.hivel) = KeyRange(parts[2], what, true);
  }
  const std::string marker = ":loop=";
  const size_t at = file.rfind(marker);
  if (at != std::string::npos) {
    z.use.loop = ParseNumber(file.substr(at + marker.size()), what + ": loop");
    if (z.use.loop < 0.0 || z.use.loop >= 1.0)
      throw UsageError(what + ": loop must lie in 0 <= F < 1");
    file.resize(at);
  }
  if (file.empty()) throw UsageError(what + " names no file");
  z.use.path = file;
  return z;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::vector<SampleZone> SfzZones(const std::string& path, int32_t default_mode,
                                 std::vector<std::string>* warnings) {
  const SfzInstrument instrument = ReadSfzFile(path, warnings);
  if (instrument.regions.empty()) throw RunError(path + " holds no region");
  std::vector<SampleZone> zones;
  size_t loop_starts = 0;
  for (const SfzRegion& r : instrument.regions) {
    SampleZone z;
    z.zone.lokey = r.lokey;
    z.zone.hikey = r.hikey;
    z.zone.lovel = r.lovel;
    z.zone.hivel = r.hivel;
    z.zone.root = r.keycenter;
    z.zone.semitones = r.transpose + r.tune / 100.0;
    z.zone.gain = std::pow(10.0, r.volume / 20.0);
    z.zone.veltrack = r.amp_veltrack / 100.0;
    z.zone.mode = default_mode;
    if (r.loop_mode_given) {
      // The player plays to its end after the gate falls in End mode: a
      // one-shot, whichever of the two is asked for.
      z.zone.mode = r.loop_mode == LoopMode::Continuous ? MODE_OSC
                    : r.loop_mode == LoopMode::Sustain  ? MODE_REPEAT
                                                        : MODE_END;
    }
    z.use.path = (r.sample.empty() || r.sample[0] == '/' ? "" : Directory(path)) + r.sample;
    // The loop runs over the whole record: what lies past its end never
    // plays while held, so it is cut; a later start cannot be had.
    if (z.zone.mode != MODE_END && r.loop_end >= 0) z.use.end = r.loop_end;
    if (z.zone.mode != MODE_END && r.loop_start > 0) ++loop_starts;
    zones.push_back(z);
  }
  if (loop_starts > 0) {
    warnings->push_back(path + ": " + std::to_string(loop_starts) +
                        " regions loop from a later loop_start; they loop from their first value");
  }
  return zones;
}

// A sample cut after its loop's end, copied into the store.
host::SampleContent Content(const std::string& path, const Sound& sound, const SampleUse& use,
                            uint32_t sample_rate) {
  if (sound.channels < 1 || sound.channels > 2) {
    throw RunError(path + " has " + std::to_string(sound.channels) +
                   " channels; a sample is mono or stereo");
  }
  size_t frames = sound.Frames();
  if (use.end >= 0) frames = std::min(frames, static_cast<size_t>(use.end) + 1);
  if (frames < 2) throw RunError(path + " is too short: a sample needs two frames");
  host::SampleContent content;
  for (size_t i = 0; i < frames; ++i) {
    content.left.push_back(sound.samples[i * sound.channels]);
    if (sound.channels == 2) content.right.push_back(sound.samples[i * 2 + 1]);
  }
  content.left_after = content.left.front();
  content.right_after = content.right.empty() ? 0.0f : content.right.front();
  content.rate_factor = static_cast<float>(double(sound.sample_rate) / double(sample_rate));
  content.loop_fraction =
      static_cast<uint32_t>(std::min(std::round(use.loop * LOOP_UNITS), LOOP_UNITS - 1.0));
  return content;
}

// Every zone's sample in a slot of the store, each file and cut once.
std::vector<Zone> FillStore(const std::vector<SampleZone>& given_zones, host::SampleStore& store,
                            uint32_t sample_rate, std::vector<std::string>* warnings) {
  std::map<SampleUse, std::pair<int32_t, double>> slots;  // slot, pass frames
  std::vector<Zone> zones;
  for (const SampleZone& given : given_zones) {
    auto found = slots.find(given.use);
    if (found == slots.end()) {
      if (slots.size() == static_cast<size_t>(SAMPLE_RECORD_COUNT)) {
        throw RunError("the zones need more than " + std::to_string(SAMPLE_RECORD_COUNT) +
                       " samples, which the store holds at most");
      }
      const int32_t slot = static_cast<int32_t>(slots.size());
      double pass = 0.0;
      if (given.use.end < 0) {
        // Whole: read straight into the slot, held once.
        const LoadedSample loaded = LoadSample(
            store, slot, SampleFile{given.use.path, given.use.loop}, sample_rate, warnings);
        pass = double(loaded.length) / loaded.rate_factor;
      } else {
        const Sound sound = ReadSound(given.use.path, warnings);
        const host::SampleContent content = Content(given.use.path, sound, given.use, sample_rate);
        if (!store.Fill(slot, content)) throw RunError("the sample store: " + store.Error());
        pass = double(content.left.size()) / content.rate_factor;
      }
      found = slots.emplace(given.use, std::make_pair(slot, pass)).first;
    }
    Zone zone = given.zone;
    zone.slot = found->second.first;
    zone.pass_frames = found->second.second;
    zones.push_back(zone);
  }
  return zones;
}

// ------------------------------------------------------------ the song

struct TimedMessage {
  uint64_t clock;
  uint8_t bytes[3];
};

struct Timeline {
  std::vector<TimedMessage> messages;  // by clock, then track, then file order
  uint64_t end = 0;                    // the last End of Track
};

Timeline SongTimeline(const MidiSong& song, uint32_t sample_rate, uint16_t channels) {
  Timeline timeline;
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    const TempoMap map = TrackTempoMap(song, t, sample_rate);
    timeline.end = std::max(timeline.end, map.ClockOf(song.tracks[t].end_tick));
    for (const MidiEvent& event : song.tracks[t].events) {
      if (!IsChannelMessage(event) || (channels & (1u << (event.bytes[0] & 0x0F))) == 0) continue;
      TimedMessage m{map.ClockOf(event.tick), {event.bytes[0], 0, 0}};
      for (size_t i = 1; i < 3 && i < event.bytes.size(); ++i) m.bytes[i] = event.bytes[i];
      timeline.messages.push_back(m);
    }
  }
  std::stable_sort(timeline.messages.begin(), timeline.messages.end(),
                   [](const TimedMessage& a, const TimedMessage& b) { return a.clock < b.clock; });
  if (!timeline.messages.empty()) {
    timeline.end = std::max(timeline.end, timeline.messages.back().clock);
  }
  return timeline;
}

// Frames into the file, with the silence at the end left out: a run of
// silent frames is written only once sound follows it.
class TrimmedWriter {
 public:
  TrimmedWriter(SoundWriter& writer, uint64_t keep) : m_writer(writer), m_keep(keep) {}

  void Write(const float* frames, size_t count) {
    size_t last = count;  // one past the last frame with sound
    while (last > 0 && frames[2 * last - 2] == 0.0f && frames[2 * last - 1] == 0.0f) --last;
    if (last > 0) {
      FlushSilence(m_silent);
      m_writer.Write(frames, last);
      m_written += last;
      m_silent = 0;
    }
    m_silent += count - last;
    // What lies before the song's end is kept, sound or not.
    if (m_written < m_keep) {
      const uint64_t fill = std::min<uint64_t>(m_silent, m_keep - m_written);
      FlushSilence(fill);
      m_silent -= fill;
    }
  }
  uint64_t Written() const { return m_written; }

 private:
  void FlushSilence(uint64_t frames) {
    static const float ZEROS[2 * 1024] = {};
    while (frames > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, 1024));
      m_writer.Write(ZEROS, n);
      m_written += n;
      frames -= n;
    }
  }

  SoundWriter& m_writer;
  uint64_t m_keep;
  uint64_t m_written = 0;
  uint64_t m_silent = 0;
};

uint16_t ParseChannels(const std::string& text) {
  uint16_t mask = 0;
  for (size_t start = 0; start <= text.size();) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const int64_t channel = ParseInteger(text.substr(start, comma - start), "--channel", 1, 16);
    mask = static_cast<uint16_t>(mask | 1u << (channel - 1));
    start = comma + 1;
  }
  return mask;
}

// A --set for a pin that only the MIDI module has was meant for it.
void RefuseSettingsMeantForThrough(const PlayJob& job,
                                   const std::vector<host::PinDescription>& pins) {
  const std::vector<host::PinDescription> through = ReadPins(*LoadModule(job.through));
  const auto named = [](const std::vector<host::PinDescription>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const host::PinDescription& pin) { return pin.name == name; });
  };
  for (const std::string& setting : job.settings) {
    const std::string name = setting.substr(0, setting.find('='));
    if (!named(pins, name) && named(through, name)) {
      throw UsageError("--set " + Quote(setting) + ": the player has no pin " + Quote(name) +
                       "; --through-set sets the pins of " + job.through);
    }
  }
}

}  // namespace

PlayResult RunPlay(const PlayJob& job) {
  std::vector<std::pair<std::string, std::string>> inputs{{"LIB", job.library}, {"--in", job.in}};
  for (const std::string& zone_text : job.samples) {
    inputs.push_back({"--sample", ParseSampleZone(zone_text, job.root, MODE_END).use.path});
  }
  if (!job.sfz.empty()) inputs.push_back({"--sfz", job.sfz});
  RefuseInputAsOutput("--out", job.out, inputs);
  const SoundFormat format = OutputFormat(job.out, "--out");

  PlayResult result;
  std::vector<std::string> warnings;
  MidiSong song = ReadMidiFile(job.in, &warnings);
  if (!job.through.empty()) {
    MidiJob through;
    through.library = job.through;
    through.in = job.in;
    through.settings = job.through_settings;
    through.sample_rate = job.sample_rate;
    through.force = job.force;
    through.command = "play";
    MidiResult routed = RunMidiSong(through, std::move(song), std::move(warnings));
    song = std::move(routed.out);
    warnings = std::move(routed.warnings);
  }
  result.warnings = std::move(warnings);

  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(job.library);
  const std::vector<host::PinDescription> pins = ReadPins(*library);
  if (!job.through.empty()) RefuseSettingsMeantForThrough(job, pins);
  const std::vector<PinValue> values = ResolvePinValues(job.settings, pins, &result.warnings);
  int32_t mode = MODE_END;
  if (const std::optional<int32_t> pin = FindPin(pins, "Playback Mode", DT_ENUM, DR_IN)) {
    for (const PinValue& value : values) {
      if (value.pin == *pin) mode = value.integer;
    }
  }

  std::vector<SampleZone> given_zones;
  if (!job.sfz.empty()) {
    given_zones = SfzZones(job.sfz, mode, &result.warnings);
  } else {
    for (const std::string& zone_text : job.samples)
      given_zones.push_back(ParseSampleZone(zone_text, job.root, mode));
  }
  std::string error;
  std::unique_ptr<host::SampleStore> store = host::SampleStore::Create(&error);
  if (!store) throw RunError("the sample store: " + error);
  std::vector<Zone> zones = FillStore(given_zones, *store, job.sample_rate, &result.warnings);
  result.zones = zones.size();

  const Timeline timeline = SongTimeline(song, job.sample_rate, job.channels);
  PoolSettings settings;
  settings.voices = job.voices;
  settings.bend_range = job.bend_range;
  settings.curve = job.curve;
  settings.gain = std::pow(10.0, job.gain_db / 20.0);
  settings.sample_rate = job.sample_rate;
  settings.block_size = BLOCK_SIZE;
  {
    VoicePool pool(*library, pins, values, *store, std::move(zones), settings);
    SoundWriter writer(job.out, format, job.sample_rate, 2);
    TrimmedWriter trimmed(writer, timeline.end);
    Progress progress("playing " + job.out, job.progress ? timeline.end : 0);
    std::vector<float> left(BLOCK_SIZE), right(BLOCK_SIZE), frames(2 * BLOCK_SIZE);
    size_t next = 0;
    bool ended = false;
    for (uint64_t start = 0;; start += BLOCK_SIZE) {
      const uint64_t stop = start + BLOCK_SIZE;
      for (; next < timeline.messages.size() && timeline.messages[next].clock < stop; ++next) {
        const TimedMessage& m = timeline.messages[next];
        pool.Message(static_cast<uint32_t>(m.clock - start), m.bytes[0], m.bytes[1], m.bytes[2]);
      }
      if (!ended && timeline.end < stop) {
        pool.ReleaseAll(static_cast<uint32_t>(timeline.end - start));
        ended = true;
      }
      pool.RunBlock(left.data(), right.data());
      for (size_t i = 0; i < static_cast<size_t>(BLOCK_SIZE); ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
        result.peak = std::max(result.peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
      }
      trimmed.Write(frames.data(), BLOCK_SIZE);
      if (double(trimmed.Written()) * 2 * sizeof(float) > double(format.max_bytes)) {
        throw RunError("--out " + Quote(job.out) + ": the sound grows past what a " +
                       format.description + " holds");
      }
      progress.Update(std::min(stop, timeline.end));
      if (ended && !pool.Sounding()) break;
    }
    writer.Close();
    result.wrote = writer.Wrote();
    result.frames = trimmed.Written();
    result.counts = pool.Counts();
  }
  result.sample_rate = job.sample_rate;
  result.format = format.description;
  result.seconds = double(timeline.end) / job.sample_rate;
  if (result.counts.unmapped > 0) {
    result.warnings.push_back(
        std::to_string(result.counts.unmapped) +
        " note-ons lie outside every sample's keys and velocities: not played");
  }
  if (format.clips && result.peak > 1.0f) {
    result.warnings.push_back("the peak of " + std::to_string(result.peak) +
                              " lies beyond full scale: clipped in the " + format.description +
                              " (--gain lowers it)");
  }
  return result;
}

namespace {

PlayJob ParsePlayJob(const Args& args) {
  PlayJob job;
  job.library = args.Positionals()[0];
  job.in = args.Require("in");
  job.out = args.Require("out");
  job.samples = args.All("sample");
  job.sfz = args.Get("sfz");
  if (job.samples.empty() == job.sfz.empty()) {
    throw UsageError("play needs --sample ZONE or --sfz FILE, not both (see modrun play --help)");
  }
  if (args.Has("root")) job.root = Key(args.Get("root"), "--root");
  if (args.Has("voices")) {
    job.voices = static_cast<size_t>(
        ParseInteger(args.Get("voices"), "--voices", 1, static_cast<int64_t>(MAX_VOICES)));
  }
  if (args.Has("bend-range")) {
    job.bend_range = ParseNumber(args.Get("bend-range"), "--bend-range");
    if (job.bend_range < 0.0 || job.bend_range > 96.0)
      throw UsageError("--bend-range lies in 0..96 semitones");
  }
  if (args.Has("velocity-curve")) {
    const std::string curve = args.Get("velocity-curve");
    if (curve == "linear") {
      job.curve = VelocityCurve::Linear;
    } else if (curve == "square") {
      job.curve = VelocityCurve::Square;
    } else if (curve == "fixed") {
      job.curve = VelocityCurve::Fixed;
    } else {
      throw UsageError("--velocity-curve " + Quote(curve) + " is none of linear, square, fixed");
    }
  }
  if (args.Has("gain")) {
    job.gain_db = ParseNumber(args.Get("gain"), "--gain");
    if (job.gain_db < -120.0 || job.gain_db > 40.0) throw UsageError("--gain lies in -120..40 dB");
  }
  if (args.Has("channel")) job.channels = ParseChannels(args.Get("channel"));
  job.through = args.Get("through");
  job.through_settings = args.All("through-set");
  job.force = args.Has("force");
  if (job.through.empty() && !job.through_settings.empty()) {
    throw UsageError("--through-set needs --through MIDILIB");
  }
  if (args.Has("sample-rate")) {
    job.sample_rate = static_cast<uint32_t>(
        ParseInteger(args.Get("sample-rate"), "--sample-rate", 1, MAX_SAMPLE_RATE));
  }
  job.settings = args.All("set");
  job.progress = !args.Has("quiet");
  return job;
}

void PrintSummary(const PlayJob& job, const PlayResult& r) {
  std::FILE* summary = job.out == "-" ? stderr : stdout;
  std::fprintf(summary,
               "%s: %zu zones; %llu notes (%llu on a voice still sounding), at most %zu of %zu "
               "voices at once\n",
               job.sfz.empty() ? "samples" : job.sfz.c_str(), r.zones,
               static_cast<unsigned long long>(r.counts.notes),
               static_cast<unsigned long long>(r.counts.stolen), r.counts.most, job.voices);
  std::fprintf(
      summary, "%s: %llu frames (%.3f s; the song %.3f s) at %u Hz, stereo %s; peak %.3f\n",
      r.wrote.c_str(), static_cast<unsigned long long>(r.frames), double(r.frames) / r.sample_rate,
      r.seconds, r.sample_rate, r.format.c_str(), r.peak);
}

}  // namespace

int PlayCommand(const std::vector<std::string>& arguments) {
  const Args args("play", arguments,
                  {{"in", Takes::ONE_VALUE},
                   {"out", Takes::ONE_VALUE},
                   {"sample", Takes::VALUES},
                   {"sfz", Takes::ONE_VALUE},
                   {"root", Takes::ONE_VALUE},
                   {"voices", Takes::ONE_VALUE},
                   {"bend-range", Takes::ONE_VALUE},
                   {"velocity-curve", Takes::ONE_VALUE},
                   {"gain", Takes::ONE_VALUE},
                   {"channel", Takes::ONE_VALUE},
                   {"through", Takes::ONE_VALUE},
                   {"through-set", Takes::VALUES},
                   {"force", Takes::NOTHING},
                   {"set", Takes::VALUES},
                   {"sample-rate", Takes::ONE_VALUE},
                   {"quiet", Takes::NOTHING}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  const PlayJob job = ParsePlayJob(args);
  const PlayResult r = RunPlay(job);
  for (const std::string& warning : r.warnings) Warn(warning);
  if (!args.Has("quiet")) PrintSummary(job, r);
  return 0;
}

}  // namespace modrun
