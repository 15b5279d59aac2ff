// modrun play on songs and samples made here: each note's pitch, start,
// voice and sample, read back from the mix.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "demo_material.h"
#include "fixtures.h"
#include "midi_file.h"
#include "sound_file.h"

namespace modrun_test {
namespace {

constexpr int PLAY_RATE = 44100;
constexpr uint16_t TICKS = 480;  // a quarter: 0.5 s at the default tempo

struct Message {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> On(int key, int velocity, int channel = 0) {
  return {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)};
}
std::vector<uint8_t> Off(int key, int channel = 0) {
  return {uint8_t(0x80 | channel), uint8_t(key), 64};
}
std::vector<uint8_t> Control(int number, int value, int channel = 0) {
  return {uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value)};
}
std::vector<uint8_t> Bend(int value) {  // -8192 .. 8191
  const int raw = value + 8192;
  return {0xE0, uint8_t(raw & 0x7F), uint8_t(raw >> 7)};
}

modrun::MidiSong SongOf(const std::vector<std::vector<Message>>& tracks, uint16_t division = TICKS,
                        int format = -1) {
  modrun::MidiSong song;
  song.format = format >= 0 ? format : tracks.size() == 1 ? 0 : 1;
  song.division = division;
  for (const std::vector<Message>& messages : tracks) {
    modrun::MidiTrack track;
    for (const Message& m : messages) {
      track.events.push_back(modrun::MidiEvent{m.tick, m.bytes});
      track.end_tick = std::max(track.end_tick, m.tick);
    }
    song.tracks.push_back(track);
  }
  return song;
}

void WriteSong(const std::string& path, const modrun::MidiSong& song) {
  WriteBytes(path, modrun::EncodeMidi(song));
}

// A sample of one value throughout: a voice's level shows in every frame.
Sound Flat(float value, int frames = PLAY_RATE) {
  return Sound{PLAY_RATE, 1, std::vector<float>(size_t(frames), value)};
}

struct Played {
  Outcome run;
  Sound sound;
};

Played Play(const std::string& dir, const modrun::MidiSong& song, std::vector<std::string> args,
            const std::string& out_name = "out.wav") {
  WriteSong(dir + "/song.mid", song);
  const std::string out = dir + "/" + out_name;
  args.insert(args.begin(), {"play", KORVATH_PATH, "--in", dir + "/song.mid"});
  args.insert(args.end(), {"--out", out, "--quiet"});
  Played p{Modrun(args), {}};
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  if (p.run.status == 0) p.sound = ReadSound(out);
  return p;
}

size_t Frame(double seconds) { return size_t(std::llround(seconds * PLAY_RATE)); }

float LevelAt(const Sound& s, double seconds) {
  const size_t f = Frame(seconds);
  return f < s.Frames() ? s.At(f, 0) : 0.0f;
}

// ------------------------------------------------------------ pitch

// Each key of a scale plays the one-cycle sample at 440 Hz x 2^(semitones
// from the root / 12), bent or not.
TEST(Play, EachKeyOfAScalePlaysAtItsPitchWithAndWithoutBend) {
  const std::string dir = ScratchDir();
  modrun::WriteSound(dir + "/cycle.wav", modrun::demo::Cycle());
  const int scale[] = {57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81};
  struct Case {
    int bend;  // -8192 .. 8191
    const char* range;
    double semitones;  // what the bend adds
  };
  const Case cases[] = {{0, "2", 0.0}, {4096, "2", 1.0}, {-8192, "2", -2.0}, {2048, "12", 3.0}};
  for (const Case& c : cases) {
    std::vector<Message> track{{0, Bend(c.bend)}};
    for (size_t n = 0; n < std::size(scale); ++n) {
      track.push_back({uint32_t(n * TICKS), On(scale[n], 100)});
      track.push_back({uint32_t(n * TICKS + TICKS / 2), Off(scale[n])});
    }
    const Played p = Play(
        dir, SongOf({track}),
        {"--sample", dir + "/cycle.wav:loop=" + std::to_string(modrun::demo::CYCLE_LOOP_FRACTION),
         "--root", "69", "--set", "Playback Mode=Repeat", "--bend-range", c.range});
    modrun::Sound heard;
    heard.sample_rate = PLAY_RATE;
    heard.channels = 2;
    heard.samples = p.sound.samples;
    for (size_t n = 0; n < std::size(scale); ++n) {
      // While held, away from the start and the release.
      const size_t from = Frame(n * 0.5 + 0.01), to = Frame(n * 0.5 + 0.24);
      const double f =
          modrun::demo::MeanFrequency(modrun::demo::RisingCrossings(heard, 0, from, to), PLAY_RATE);
      const double expected =
          modrun::demo::CYCLE_FREQUENCY * std::exp2((scale[n] - 69 + c.semitones) / 12.0);
      EXPECT_NEAR(f, expected, expected * 1e-4)
          << "key " << scale[n] << ", bend " << c.bend << " over " << c.range;
    }
  }
}

// ------------------------------------------------------------ timing

// The first sample of each burst after silence.
std::vector<size_t> Onsets(const Sound& s) {
  std::vector<size_t> onsets;
  for (size_t i = 0; i < s.Frames(); ++i) {
    if (s.At(i, 0) != 0.0f && (i == 0 || s.At(i - 1, 0) == 0.0f)) onsets.push_back(i);
  }
  return onsets;
}

TEST(Play, NotesStartWithinOneSampleOfTheTempoMapsClock) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/click.wav", Flat(0.5f, 20));
  const std::vector<uint8_t> slower = {0xFF, 0x51, 3, 0x0B, 0x71, 0xB0};  // 750000 us a quarter
  const std::vector<uint8_t> faster = {0xFF, 0x51, 3, 0x03, 0xD0, 0x90};  // 250000
  std::vector<Message> notes;
  for (uint32_t tick : {0u, 333u, 960u, 1001u, 1777u, 2400u, 3331u}) {
    notes.push_back({tick, On(60, 127)});
    notes.push_back({tick + 40, Off(60)});
  }
  std::vector<Message> with_tempo = notes;
  with_tempo.insert(with_tempo.begin() + 4, {960, slower});
  with_tempo.insert(with_tempo.begin() + 9, {1777, faster});
  struct Case {
    const char* name;
    modrun::MidiSong song;
  };
  const Case cases[] = {
      {"tempo changes, format 0", SongOf({with_tempo})},
      {"SMPTE 25 x 40", SongOf({notes}, uint16_t(0xE728))},
      {"SMPTE 29.97 x 80", SongOf({notes}, uint16_t(0xE350))},
      {"format 1, tempo in its own track",
       SongOf({{{960, slower}, {1777, faster}}, notes}, TICKS, 1)},
  };
  for (const Case& c : cases) {
    const Played p = Play(dir, c.song, {"--sample", dir + "/click.wav", "--root", "60"});
    std::vector<size_t> expected;
    const size_t track = c.song.tracks.size() - 1;
    const modrun::TempoMap map = modrun::TrackTempoMap(c.song, track, PLAY_RATE);
    for (const modrun::MidiEvent& e : c.song.tracks[track].events) {
      if ((e.bytes[0] & 0xF0) == 0x90) expected.push_back(size_t(map.ClockOf(e.tick)));
    }
    const std::vector<size_t> onsets = Onsets(p.sound);
    ASSERT_EQ(onsets.size(), expected.size()) << c.name;
    for (size_t k = 0; k < onsets.size(); ++k) {
      EXPECT_LE(std::max(onsets[k], expected[k]) - std::min(onsets[k], expected[k]), 1u)
          << c.name << ", note " << k + 1 << ": " << onsets[k] << " against " << expected[k];
    }
  }
}

// ------------------------------------------------------------ voices

struct Probe {
  double seconds;
  float level;  // the mix there, sample value x each sounding voice's velocity / 127
};

struct VoiceCase {
  const char* name;
  const char* mode;
  const char* voices;
  std::vector<Message> events;
  std::vector<Probe> probes;
};

float Vel(std::initializer_list<int> velocities) {
  float sum = 0.0f;
  for (int v : velocities) sum += 0.25f * float(v) / 127.0f;
  return sum;
}

// A flat sample of 0.25: End mode plays it a second after the gate falls,
// Repeat mode loops it while held and ends within a pass (0.1 s) after.
TEST(Play, VoicesStealSustainAndStopAsTheMessagesSay) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/long.wav", Flat(0.25f, PLAY_RATE * 4));
  WriteWav(dir + "/short.wav", Flat(0.25f, PLAY_RATE / 10));
  const uint32_t T = TICKS / 5;  // 0.1 s
  const VoiceCase cases[] = {
      {"the released voice goes before the oldest",
       "End",
       "2",
       {{0, On(60, 127)}, {T, On(62, 64)}, {2 * T, Off(62)}, {3 * T, On(64, 32)}},
       {{0.25, Vel({127, 64})}, {0.35, Vel({127, 32})}}},
      {"with none released, the oldest goes",
       "End",
       "2",
       {{0, On(60, 127)}, {T, On(62, 64)}, {3 * T, On(64, 32)}},
       {{0.25, Vel({127, 64})}, {0.35, Vel({64, 32})}}},
      {"a chord larger than the pool keeps its last notes",
       "End",
       "2",
       {{0, On(60, 100)}, {0, On(62, 64)}, {0, On(64, 32)}},
       {{0.05, Vel({64, 32})}}},
      {"the pedal holds a note past its note-off",
       "Repeat",
       "4",
       {{0, Control(64, 127)}, {0, On(60, 127)}, {T, Off(60)}, {5 * T, Control(64, 0)}},
       {{0.3, Vel({127})}, {0.45, Vel({127})}, {0.75, 0.0f}}},
      {"all notes off releases every note",
       "Repeat",
       "4",
       {{0, On(60, 127)}, {0, On(64, 64)}, {2 * T, Control(123, 0)}, {9 * T, Off(60)}},
       {{0.15, Vel({127, 64})}, {0.45, 0.0f}}},
      {"a note-on of velocity 0 is a note-off",
       "Repeat",
       "4",
       {{0, On(60, 127)}, {0, On(64, 64)}, {2 * T, On(60, 0)}, {9 * T, Off(64)}},
       {{0.15, Vel({127, 64})}, {0.45, Vel({64})}}},
      {"all sounds off silences even End mode at once",
       "End",
       "4",
       {{0, On(60, 127)}, {T, Off(60)}, {3 * T, Control(120, 0)}, {9 * T, On(62, 64)}},
       {{0.25, Vel({127})}, {0.3 + 1.0 / PLAY_RATE, 0.0f}, {0.95, Vel({64})}}},
  };
  for (const VoiceCase& c : cases) {
    const std::string sample = std::string(c.mode) == "End" ? "/long.wav" : "/short.wav";
    const Played p = Play(dir, SongOf({c.events}),
                          {"--sample", dir + sample, "--root", "60", "--voices", c.voices, "--set",
                           std::string("Playback Mode=") + c.mode});
    for (const Probe& probe : c.probes) {
      // Keys other than the root play the flat sample at another rate, the same level.
      EXPECT_NEAR(LevelAt(p.sound, probe.seconds), probe.level, 1e-6)
          << c.name << ", at " << probe.seconds << " s";
    }
  }
}

// ------------------------------------------------------------ maps

struct MapCase {
  int key, velocity;
  float level;  // the zone's sample value x its gain x velocity / 127
};

void ExpectLevels(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<MapCase>& cases, const char* what) {
  std::vector<Message> track;
  for (size_t n = 0; n < cases.size(); ++n) {
    track.push_back({uint32_t(n * TICKS), On(cases[n].key, cases[n].velocity)});
    track.push_back({uint32_t(n * TICKS + TICKS / 4), Off(cases[n].key)});
  }
  const Played p = Play(dir, SongOf({track}), args);
  for (size_t n = 0; n < cases.size(); ++n) {
    EXPECT_NEAR(LevelAt(p.sound, n * 0.5 + 0.1), cases[n].level, 1e-6)
        << what << ": key " << cases[n].key << ", velocity " << cases[n].velocity;
  }
}

std::vector<MapCase> LayerCases() {
  // low.wav 0.1 below key 60, soft.wav 0.2 and loud.wav 0.4 from 60 up, split at velocity 64.
  return {{40, 127, 0.1f},           {59, 127, 0.1f}, {60, 63, 0.2f * 63 / 127},
          {72, 64, 0.4f * 64 / 127}, {84, 127, 0.4f}, {90, 127, 0.0f}};
}

TEST(Play, AKeyMapChoosesTheSampleByKeyAndVelocity) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/low.wav", Flat(0.1f, PLAY_RATE / 10));
  WriteWav(dir + "/soft.wav", Flat(0.2f, PLAY_RATE / 10));
  WriteWav(dir + "/loud.wav", Flat(0.4f, PLAY_RATE / 10));
  ExpectLevels(
      dir,
      {"--set", "Playback Mode=Repeat", "--sample", "0-59:48=" + dir + "/low.wav", "--sample",
       "60-84:c4:1-63=" + dir + "/soft.wav", "--sample", "60-84:60:64-127=" + dir + "/loud.wav"},
      LayerCases(), "key map");
}

TEST(Play, AnSfzInstrumentChoosesTheRegionAndNamesWhatItLeavesOut) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/low.wav", Flat(0.1f, PLAY_RATE / 10));
  WriteWav(dir + "/soft.wav", Flat(0.2f, PLAY_RATE / 10));
  WriteWav(dir + "/loud.wav", Flat(0.8f, PLAY_RATE / 10));
  WriteBytes(dir + "/kit.sfz", [] {
    const std::string text =
        "// two regions and two velocity layers\n"
        "<control> default_path=./\n"
        "<global> loop_mode=loop_sustain\n"
        "<region> sample=low.wav hikey=59 pitch_keycenter=48 ampeg_release=0.3\n"
        "<group> lokey=c4 hikey=84 pitch_keycenter=60 fil_type=lpf_2p\n"
        "<region> sample=soft.wav lovel=1 hivel=63\n"
        "<region> sample=loud.wav lovel=64 volume=-6.020599913 /* half */ cutoff=400\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  std::vector<MapCase> cases = LayerCases();
  ExpectLevels(dir, {"--sfz", dir + "/kit.sfz"}, cases, "sfz");
  // The opcodes it does not read, in one warning.
  std::vector<Message> track{{0, On(60, 100)}, {TICKS, Off(60)}};
  WriteSong(dir + "/song.mid", SongOf({track}));
  const Outcome run = Modrun({"play", KORVATH_PATH, "--in", dir + "/song.mid", "--sfz",
                              dir + "/kit.sfz", "--out", dir + "/w.wav", "--quiet"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "modrun play: warning: " + dir +
                         "/kit.sfz: not read, left out: ampeg_release, cutoff, fil_type\n");
}

// Channel 1 at velocity 127 and the percussion channel (10) at 64, each
// alone for a while and then together.
TEST(Play, ChannelsPlayAllByDefaultOrThoseNamed) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/flat.wav", Flat(0.25f, PLAY_RATE / 10));
  const std::vector<Message> track = {{0, On(60, 127, 0)},     {TICKS, Off(60, 0)},
                                      {TICKS, On(60, 64, 9)},  {2 * TICKS, On(62, 127, 0)},
                                      {3 * TICKS, Off(60, 9)}, {3 * TICKS, Off(62, 0)}};
  struct Case {
    const char* channels;  // empty: all
    float first, second, both;
  };
  const Case cases[] = {{"", Vel({127}), Vel({64}), Vel({64, 127})},
                        {"10", 0.0f, Vel({64}), Vel({64})},
                        {"1", Vel({127}), 0.0f, Vel({127})},
                        {"2,1,16", Vel({127}), 0.0f, Vel({127})}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--sample", dir + "/flat.wav", "--root",
                                     "60",       "--set",           "Playback Mode=Repeat"};
    if (*c.channels != '\0') args.insert(args.end(), {"--channel", c.channels});
    const Played p = Play(dir, SongOf({track}), args);
    EXPECT_NEAR(LevelAt(p.sound, 0.25), c.first, 1e-6) << c.channels;
    EXPECT_NEAR(LevelAt(p.sound, 0.75), c.second, 1e-6) << c.channels;
    EXPECT_NEAR(LevelAt(p.sound, 1.25), c.both, 1e-6) << c.channels;
  }
}

// Held, a loop_sustain region loops up to its loop_end and never reaches
// the louder values after it.
TEST(Play, AnSfzLoopEndsAtItsLoopEnd) {
  const std::string dir = ScratchDir();
  Sound two_parts = Flat(0.2f, 200);
  std::fill(two_parts.samples.begin() + 100, two_parts.samples.end(), 0.9f);
  WriteWav(dir + "/parts.wav", two_parts);
  const std::vector<Message> track = {{0, On(60, 127)}, {TICKS, Off(60)}};
  for (const char* end : {"", " loop_end=99"}) {
    const std::string text =
        std::string("<region> sample=parts.wav key=60 loop_mode=loop_sustain") + end + "\n";
    WriteBytes(dir + "/loop.sfz", std::vector<uint8_t>(text.begin(), text.end()));
    const Played p = Play(dir, SongOf({track}), {"--sfz", dir + "/loop.sfz"});
    float highest = 0.0f;
    for (size_t i = 0; i < Frame(0.5); ++i) highest = std::max(highest, p.sound.At(i, 0));
    EXPECT_EQ(highest, *end == '\0' ? 0.9f : 0.2f) << text;
  }
}

TEST(Play, ADamagedSfzIsOneLineAndExitStatusOne) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/a.wav", Flat(0.1f));
  WriteSong(dir + "/song.mid", SongOf({{{0, On(60, 100)}}}));
  struct Case {
    const char* text;
    const char* says;  // after "kit.sfz:"
  };
  const Case cases[] = {
      {"<region> sample=a.wav\n/* never closed\n", "2: a comment /* is never closed"},
      {"<region> sample=a.wav lokey=\n", "1: lokey has no value"},
      {"<region> sample=a.wav\n\n<region sample=a.wav\n", "3: a header < is never closed"},
      {"<region> sample=a.wav hikey=h9\n", "1: hikey=h9 is no key (0..127, c4)"},
      {"<region> sample=a.wav lovel=200\n", "1: lovel=200 is no number in 0..127"},
      {"<region> lokey=60\n", "1: the region has no sample"},
      {"<region> sample=a.wav loop_mode=forever\n", "1: loop_mode=forever is none of"},
      {"<region> sample=a.wav\nhello\n", "2: \"hello\" is neither a header nor opcode=value"},
      {"<instrument> sample=a.wav\n", "1: <instrument> is no header of an instrument"},
      {"#include \"more.sfz\"\n", "1: #include is not read"},
      {"<region> sample=a.wav lokey=70 hikey=60\n", "1: the region's lokey 70 lies above"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    WriteBytes(dir + "/kit.sfz", std::vector<uint8_t>(text.begin(), text.end()));
    const Outcome run = Modrun({"play", KORVATH_PATH, "--in", dir + "/song.mid", "--sfz",
                                dir + "/kit.sfz", "--out", dir + "/o.wav"});
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("modrun play: " + dir + "/kit.sfz:" + c.says, 0), 0u) << run.err;
    EXPECT_FALSE(Exists(dir + "/o.wav"));
  }
}

TEST(Play, BadUsageIsOneLineAndExitStatusTwo) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/a.wav", Flat(0.1f));
  WriteSong(dir + "/song.mid", SongOf({{{0, On(60, 100)}}}));
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::string a = dir + "/a.wav";
  const Case cases[] = {
      {{"--sample", a, "--sfz", dir + "/kit.sfz"},
       "play needs --sample ZONE or --sfz FILE, not both"},
      {{}, "play needs --sample ZONE or --sfz FILE"},
      {{"--sample", a, "--voices", "0"}, "--voices"},
      {{"--sample", a, "--channel", "1,17"}, "--channel"},
      {{"--sample", a, "--velocity-curve", "steep"}, "--velocity-curve \"steep\" is none of"},
      {{"--sample", "70-60=" + a}, "runs backwards"},
      {{"--sample", "x9-60=" + a}, "no such file"},
      {{"--sample", a, "--root", "h2"}, "--root: \"h2\" is no key"},
      {{"--sample", a, "--through-set", "shape=(0,0)"}, "--through-set needs --through"},
      {{"--sample", a, "--set", "Gate/Trigger=1"}, "play drives \"Gate/Trigger\""},
      {{"--sample", a, "--through", TAMSEL_PATH, "--set", "shape=(0,0)(127,127)"},
       "the player has no pin \"shape\"; --through-set sets the pins of"},
      {{"--sample", a + ":loop=1"}, "loop must lie in 0 <= F < 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"play",  KORVATH_PATH,  "--in", dir + "/song.mid",
                                     "--out", dir + "/o.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Modrun(args);
    const bool usage = std::string(c.says) != "no such file";
    EXPECT_EQ(run.status, usage ? 2 : 1) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir + "/o.wav"));
  }
}

// ------------------------------------------------------------ through a MIDI module

// The velocities `modrun curve` prints for a shape, in -> out.
std::map<int, int> CurveTable(const std::string& shape) {
  const Outcome run = Modrun({"curve", TAMSEL_PATH, "--set", "shape=" + shape});
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<int, int> table;
  std::string text = run.out.substr(run.out.find('\n') + 1);
  std::replace(text.begin(), text.end(), '>', ' ');
  std::replace(text.begin(), text.end(), '-', ' ');
  std::istringstream words(text);
  for (int in = 0, out = 0; words >> in >> out;) table[in] = out;
  return table;
}

TEST(Play, ThroughTamselSoundsAsTheCurvesVelocitiesFedByHand) {
  const std::string dir = ScratchDir();
  modrun::WriteSound(dir + "/pluck.wav", modrun::demo::Pluck());
  const std::string shape = "(0,0)(40,80)(127,127)";
  const std::map<int, int> curve = CurveTable(shape);
  ASSERT_EQ(curve.size(), 128u);
  std::vector<Message> in, by_hand;
  const int keys[] = {48, 52, 55, 60, 64, 67, 72};
  const int velocities[] = {1, 20, 40, 64, 90, 110, 127};
  for (size_t n = 0; n < std::size(keys); ++n) {
    const uint32_t tick = uint32_t(n * TICKS / 3);
    in.push_back({tick, On(keys[n], velocities[n])});
    by_hand.push_back({tick, On(keys[n], curve.at(velocities[n]))});
  }
  const std::vector<std::string> args = {"--sample", dir + "/pluck.wav", "--root", "57"};
  std::vector<std::string> through = args;
  through.insert(through.end(), {"--through", TAMSEL_PATH, "--through-set", "shape=" + shape});
  const Played curved = Play(dir, SongOf({in}), through, "through.wav");
  const Played hand = Play(dir, SongOf({by_hand}), args, "hand.wav");
  const Played plain = Play(dir, SongOf({in}), args, "plain.wav");
  EXPECT_EQ(FileBytes(dir + "/through.wav"), FileBytes(dir + "/hand.wav"));
  EXPECT_NE(FileBytes(dir + "/through.wav"), FileBytes(dir + "/plain.wav"));
}

// ------------------------------------------------------------ the project's own song

TEST(Play, TheDemoPhraseRendersTheSameBytesEveryTime) {
  const std::string dir = ScratchDir();
  modrun::WriteSound(dir + "/pluck.wav", modrun::demo::Pluck());
  const modrun::MidiSong phrase = modrun::demo::Phrase();
  const std::vector<std::string> args = {"--sample", dir + "/pluck.wav", "--root",
                                         "57",       "--voices",         "8"};
  const Played first = Play(dir, phrase, args, "first.wav");
  const Played second = Play(dir, phrase, args, "second.wav");
  EXPECT_EQ(FileBytes(dir + "/first.wav"), FileBytes(dir + "/second.wav"));
  // It plays: from the first note to past the song's end, the tail included.
  const modrun::TempoMap map = modrun::TrackTempoMap(phrase, 1, PLAY_RATE);
  ASSERT_FALSE(first.sound.samples.empty());
  EXPECT_GE(first.sound.Frames(), map.ClockOf(phrase.tracks[1].end_tick));
  EXPECT_GT(*std::max_element(first.sound.samples.begin(), first.sound.samples.end()), 0.1f);
}

}  // namespace
}  // namespace modrun_test
