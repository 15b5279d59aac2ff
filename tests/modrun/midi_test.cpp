// modrun midi on a file written here: every event and tick comes back,
// across tempo changes, at any sample rate.
#include <algorithm>
#include <cmath>

#include "file_jobs.h"
#include "fixtures.h"

namespace modrun_test {
namespace {

constexpr int TICKS = 960;
constexpr uint32_t FASTEST = 240000;  // 250 beats a minute: a tick of 250 us
constexpr int END_TICK = 6400;

// Three tracks: tempo changes at odd ticks (two at one tick, of which the
// last counts), every note-on velocity from 0 to 127 on all channels, note
// events on the ticks around each tempo change, four controller events on
// consecutive ticks in the fastest tempo, and meta, sysex and the other
// channel messages in between, several at one tick.
Song Fixture() {
  Song song;
  song.ticks_per_quarter = TICKS;
  Track tempo;
  tempo.events = {{0, {0xFF, 0x03, 5, 't', 'e', 'm', 'p', 'o'}},
                  {0, {0xFF, 0x58, 4, 3, 2, 24, 8}},
                  {0, Tempo(500000)},
                  {1001, Tempo(FASTEST)},
                  {3001, Tempo(1621622)},
                  {5000, Tempo(500000)},
                  {6000, Tempo(300000)},
                  {6000, Tempo(400000)}};
  Track notes;
  notes.events = {{0, {0xFF, 0x03, 5, 'n', 'o', 't', 'e', 's'}},
                  {0, {0xC0, 5}},
                  {0, {0xB0, 7, 99}},
                  {0, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
                  {0, {0x90, 60, 90}},
                  {0, {0xFF, 0x01, 2, 'h', 'i'}},
                  {0, {0x91, 61, 91}}};
  for (int v = 0; v <= 127; ++v) {
    const int at = 40 * v + 7;
    const uint8_t channel = uint8_t(v % 16), note = uint8_t(20 + v % 80);
    notes.events.push_back({at, {uint8_t(0x90 | channel), note, uint8_t(v)}});
    notes.events.push_back({at + 3, {uint8_t(0x80 | channel), note, uint8_t(127 - v)}});
  }
  for (int at : {1000, 1001, 1002, 3000, 3001, 3002, 4999, 5000, 5001}) {
    notes.events.push_back({at, {0x92, 70, 100}});
    notes.events.push_back({at, {0xFF, 0x06, 1, 'm'}});
    notes.events.push_back({at, {0x82, 70, 0}});
  }
  for (int at = 1500; at < 1504; ++at) notes.events.push_back({at, {0xB3, 1, uint8_t(at % 128)}});
  notes.events.push_back({2222, {0xE4, 0x00, 0x60}});
  notes.events.push_back({2223, {0xD4, 50}});
  notes.events.push_back({2224, {0xA4, 60, 30}});
  notes.events.push_back({2225, {0x94, 60, 0}});  // a note-on of velocity 0
  Track other;
  other.events = {
      {480, {0xFF, 0x06, 3, 'a', 'b', 'c'}}, {481, {0x9F, 36, 127}}, {6100, {0x8F, 36, 64}}};
  for (Track* track : {&tempo, &notes, &other}) {
    std::stable_sort(track->events.begin(), track->events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    song.tracks.push_back(*track);
  }
  return song;
}

// The fixture as a file, and as libsmf reads it back.
struct MidiFiles {
  std::string dir, in;
  Song song;
};

MidiFiles Files() {
  MidiFiles files;
  files.dir = ScratchDir();
  files.in = files.dir + "/in.mid";
  WriteMidi(files.in, Fixture(), END_TICK);
  files.song = ReadMidi(files.in);
  return files;
}

TEST(MidiRoundTrip, TamselChangesOnlyVelocitiesOfNoteOns) {
  const MidiFiles f = Files();
  const std::string out = f.dir + "/out.mid";
  const Outcome run =
      Modrun({"midi", TAMSEL_PATH, "--in", f.in, "--out", out, "--set", "shape=(0,127)(127,0)"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Song back = ReadMidi(out);
  ExpectRoundTrip(f.song, back, [](int v) { return 127 - v; });

  // The summary counts what the files hold.
  size_t messages = 0, note_ons = 0, changed = 0;
  int low = 128, high = 0;
  for (size_t t = 0; t < f.song.tracks.size() && t < back.tracks.size(); ++t) {
    for (size_t i = 0; i < f.song.tracks[t].events.size() && i < back.tracks[t].events.size();
         ++i) {
      const Event& e = f.song.tracks[t].events[i];
      messages += e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0 ? 1 : 0;
      if (!IsNoteOn(e)) continue;
      ++note_ons;
      changed += back.tracks[t].events[i] == e ? 0 : 1;
      if (e.bytes[2] > 0)
        low = std::min<int>(low, e.bytes[2]), high = std::max<int>(high, e.bytes[2]);
    }
  }
  const std::string counts = "messages: " + std::to_string(messages) + " in, " +
                             std::to_string(messages) + " out; " + std::to_string(note_ons) +
                             " note-ons, " + std::to_string(changed) + " changed";
  EXPECT_NE(run.out.find(counts), std::string::npos) << run.out;
  const std::string range = "velocities: " + std::to_string(low) + ".." + std::to_string(high) +
                            " in, " + std::to_string(127 - high) + ".." +
                            std::to_string(127 - low) + " out";
  EXPECT_NE(run.out.find(range), std::string::npos) << run.out;
}

// The lowest rate at which a tick of the fastest tempo lasts a sample.
uint32_t RateForDistinctTicks() { return uint32_t(std::ceil(double(TICKS) * 1e6 / FASTEST)); }

class MidiRates : public ::testing::TestWithParam<uint32_t> {};

// A module that sends back what it gets gives the file back event for event.
TEST_P(MidiRates, AnEchoGivesTheFileBack) {
  const MidiFiles f = Files();
  const std::string out = f.dir + "/out.mid";
  const Outcome run = Modrun({"midi", PROBE_PATH, "--in", f.in, "--out", out, "--sample-rate",
                              std::to_string(GetParam())});
  ASSERT_EQ(run.status, 0) << run.err;
  const Song back = ReadMidi(out);
  ASSERT_EQ(back.tracks.size(), f.song.tracks.size());
  for (size_t t = 0; t < back.tracks.size(); ++t)
    EXPECT_EQ(back.tracks[t].events, f.song.tracks[t].events) << t;
}

// A module that changes velocities at the clock they came in at leaves
// every tick where it was, at any rate.
TEST_P(MidiRates, TamselsVelocitiesKeepTheirTicks) {
  const MidiFiles f = Files();
  const std::string out = f.dir + "/out.mid";
  const Outcome run = Modrun({"midi", TAMSEL_PATH, "--in", f.in, "--out", out, "--sample-rate",
                              std::to_string(GetParam()), "--set", "shape=(0,127)(127,0)"});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectRoundTrip(f.song, ReadMidi(out), [](int v) { return 127 - v; });
}

// Down to 1 Hz, where many ticks share each sample: what went in at a clock
// comes back with its own tick.
INSTANTIATE_TEST_SUITE_P(FromTheLowest, MidiRates,
                         ::testing::Values(1u, 7u, RateForDistinctTicks() / 2,
                                           RateForDistinctTicks() - 1, RateForDistinctTicks(),
                                           44100u, 192000u));

// What a module sends back, given ticks, where about nineteen ticks share
// each sample (960 ticks a quarter at 120 beats a minute, 100 Hz): messages
// went in at ticks 0, 5, 5 (clock 0) and 30, 31 (clock 2).
TEST(MidiPlacing, AtTheClockOfWhatWentInItsTicksElsewhereTheFirstTickOfTheSample) {
  const modrun::TempoMap map(TICKS, {}, 100);
  std::vector<modrun::MidiEvent> in;
  for (uint32_t tick : {0u, 5u, 5u, 30u, 31u}) in.push_back({tick, {0x90, 60, 100}});
  std::vector<const modrun::MidiEvent*> messages;
  for (const modrun::MidiEvent& event : in) messages.push_back(&event);
  ASSERT_EQ(map.ClockOf(5), 0u);
  ASSERT_EQ(map.ClockOf(30), 2u);
  ASSERT_EQ(map.ClockOf(31), 2u);
  const int32_t note = 0x643C90;  // 90 3C 64, status in the low byte
  const struct {
    const char* name;
    std::vector<host::MidiMessage> sent;  // pin, word, clock
    std::vector<uint32_t> ticks;
    size_t by_clock;
  } cases[] = {
      {"all where they went in",
       {{0, note, 0}, {0, note, 0}, {0, note, 0}, {0, note, 2}, {0, note, 2}},
       {0, 5, 5, 30, 31},
       0},
      {"fewer", {{0, note, 0}, {0, note, 2}}, {0, 30}, 0},
      {"one more: the last tick there",
       {{0, note, 0}, {0, note, 0}, {0, note, 0}, {0, note, 0}},
       {0, 5, 5, 5},
       0},
      // Tick 10 is the first whose clock is 1, tick 48 the first of clock 3.
      {"where none went in", {{0, note, 1}, {0, note, 2}, {0, note, 3}}, {10, 30, 48}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    modrun::MidiResult result;
    size_t by_clock = 0;
    const std::vector<modrun::PlacedMessage> placed =
        modrun::PlaceByClock(c.sent, messages, map, &result, &by_clock);
    std::vector<uint32_t> ticks;
    for (const modrun::PlacedMessage& p : placed) ticks.push_back(p.tick);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(by_clock, c.by_clock);
  }
  EXPECT_EQ(map.ClockOf(9), 0u);
  EXPECT_EQ(map.ClockOf(10), 1u);
  EXPECT_EQ(map.ClockOf(47), 2u);
  EXPECT_EQ(map.ClockOf(48), 3u);

  // What a file cannot hold as it was sent: a word that is no message
  // (left out), a data byte above 127 (held to 127), a system message (as
  // an escape).
  modrun::MidiResult result;
  size_t by_clock = 0;
  const std::vector<modrun::PlacedMessage> placed = modrun::PlaceByClock(
      {{0, 0x00, 0}, {0, 0xCC3C90, 0}, {0, 0xF8, 2}}, messages, map, &result, &by_clock);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(placed[1].bytes, (std::vector<uint8_t>{0xF7, 0xF8}));
  EXPECT_EQ(result.dropped, 1u);
  EXPECT_EQ(result.clamped, 1u);
}

// Without --set, Tamsel's panel writes its default curve at open, as in the
// host program: the same as giving that curve.
// midi --in A --in B --out-dir D: each into D under its own name, one
// summary line each; one that fails is said, the others go on, status 1.
TEST(MidiSeveral, EachIntoTheFolderOneLineEachStatusOneIfAnyFailed) {
  const std::string dir = ScratchDir();
  const Song song{480, {Track{{{0, {0x90, 60, 100}}, {480, {0x80, 60, 0}}}}}};
  WriteMidi(dir + "/a.mid", song, 960);
  WriteMidi(dir + "/b.midi", Song{480, {Track{{{0, {0x91, 62, 50}}}}}}, 480);
  WriteBytes(dir + "/bad.mid", {'M', 'T', 'h', 'd', 0, 0});
  const std::string out = dir + "/out";
  for (bool all_good : {false, true}) {
    SCOPED_TRACE(all_good ? "all good" : "one bad");
    std::vector<std::string> args{"midi", TAMSEL_PATH, "--in", dir + "/a.mid"};
    if (!all_good) args.insert(args.end(), {"--in", dir + "/bad.mid"});
    args.insert(args.end(),
                {"--in", dir + "/b.midi", "--out-dir", out, "--set", "shape=(0,0)(127,63.5)"});
    const Outcome run = Modrun(args);
    EXPECT_EQ(run.status, all_good ? 0 : 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), all_good ? 2u : 3u) << run.out;
    EXPECT_EQ(lines.front(), dir +
                                 "/a.mid: format 0, 1 track, 1 note-ons, 1 changed, 0 of them "
                                 "to note-offs; " +
                                 std::string(all_good ? "replaced " : "wrote ") + out + "/a.mid");
    EXPECT_EQ(lines.back().rfind(dir + "/b.midi: format 0, 1 track, 1 note-ons, 1 changed", 0), 0u)
        << lines.back();
    if (!all_good) {
      EXPECT_EQ(lines[1], dir + "/bad.mid: failed, nothing written");
      EXPECT_EQ(run.err, "modrun midi: " + dir +
                             "/bad.mid: the file ends after 6 bytes, inside "
                             "its header\n");
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(DirectoryNames(out), (std::vector<std::string>{"a.mid", "b.midi"}));
    // Each as a run of its own would write it.
    for (const char* name : {"a.mid", "b.midi"}) {
      const Outcome alone = Modrun({"midi", TAMSEL_PATH, "--in", dir + "/" + name, "--out",
                                    dir + "/alone.mid", "--set", "shape=(0,0)(127,63.5)"});
      ASSERT_EQ(alone.status, 0) << alone.err;
      EXPECT_EQ(FileBytes(out + "/" + name), FileBytes(dir + "/alone.mid")) << name;
    }
  }
  const Song a = ReadMidi(out + "/a.mid");
  ASSERT_EQ(a.tracks.size(), 1u);
  ASSERT_FALSE(a.tracks[0].events.empty());
  EXPECT_NE(a.tracks[0].events[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
}

TEST(MidiDefaults, ThePanelsDefaultCurveApplies) {
  const MidiFiles f = Files();
  const Outcome painted = Modrun({"paint", TAMSEL_PATH, "--out", f.dir + "/panel.png"});
  ASSERT_EQ(painted.status, 0) << painted.err;
  const std::string marker = "\"shape\": ";
  const size_t at = painted.out.find(marker);
  ASSERT_NE(at, std::string::npos) << painted.out;
  const std::string shape = Lines(painted.out.substr(at + marker.size()))[0];

  const Outcome plain = Modrun({"midi", TAMSEL_PATH, "--in", f.in, "--out", f.dir + "/plain.mid"});
  const Outcome given = Modrun({"midi", TAMSEL_PATH, "--in", f.in, "--out", f.dir + "/given.mid",
                                "--set", "shape=" + shape});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(given.status, 0) << given.err;
  const Song a = ReadMidi(f.dir + "/plain.mid"), b = ReadMidi(f.dir + "/given.mid");
  ASSERT_EQ(a.tracks.size(), b.tracks.size());
  size_t changed = 0;
  for (size_t t = 0; t < a.tracks.size(); ++t) {
    EXPECT_EQ(a.tracks[t].events, b.tracks[t].events);
    for (size_t i = 0; i < a.tracks[t].events.size(); ++i)
      changed += a.tracks[t].events[i] == f.song.tracks[t].events[i] ? 0 : 1;
  }
  EXPECT_GT(changed, 0u) << "the default curve changed no velocity";
}

}  // namespace
}  // namespace modrun_test
