// modrun midi on damaged and unusual MIDI files, built here byte by byte:
// every damage is one line and status 1 with nothing written, or, where
// players accept it, a warning and an output that says what was kept; the
// unusual but standard forms come back byte for byte.
#include <cstring>
#include <functional>

#include "cli.h"
#include "fixtures.h"
#include "midi_file.h"

namespace modrun_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Big32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Bytes Chunk(const char* type, const Bytes& data) {
  return Bytes(type, type + 4) + Big32(uint32_t(data.size())) + data;
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division, const Bytes& extra = {}) {
  return Chunk("MThd", Bytes{uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
                             uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)} +
                           extra);
}

const Bytes END{0x00, 0xFF, 0x2F, 0x00};
// A tempo of 0.25 s a quarter and a time signature.
const Bytes TEMPO_TRACK{0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x58, 0x04,
                        0x04, 0x02, 0x18, 0x08, 0x83, 0x60, 0xFF, 0x01, 0x01, 'x'};
// Notes in running status, also across a meta event, to tick 960.
const Bytes NOTES_TRACK{0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x3C, 0x00, 0x00, 0x3E,
                        0x50, 0x00, 0xFF, 0x06, 0x01, 'm',  0x83, 0x60, 0x3E, 0x00};
// A sysex, a program change and a note on another channel, to tick 480.
const Bytes OTHER_TRACK{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xC1,
                        0x05, 0x00, 0x91, 0x40, 0x7F, 0x83, 0x60, 0x81, 0x40, 0x00};

Bytes Tracks() {
  return Chunk("MTrk", TEMPO_TRACK + END) + Chunk("MTrk", NOTES_TRACK + END) +
         Chunk("MTrk", OTHER_TRACK + END);
}

Bytes WholeSong() { return Header(1, 3, 480) + Tracks(); }
const size_t HEADER_SIZE = 14;
const size_t TRACK1_END = HEADER_SIZE + 8 + TEMPO_TRACK.size() + END.size();
const size_t TRACK2_END = TRACK1_END + 8 + NOTES_TRACK.size() + END.size();

// A tempo of 0 at tick 0, then notes on ticks 0, 1 and 200000001.
Bytes TempoZero() {
  const Bytes tempo{0x00, 0xFF, 0x51, 0x03, 0, 0, 0};
  const Bytes notes{0x00, 0x90, 60, 1, 0x01, 61, 1, 0xDF, 0xAF, 0x84, 0x00, 62, 1};
  return Header(0, 1, 480) + Chunk("MTrk", tempo + notes + END);
}

Bytes Cut(size_t size) {
  Bytes song = WholeSong();
  song.resize(size);
  return song;
}

// The song with track k's length field (1 = the first track) moved by `by`.
Bytes LengthMoved(size_t track, int by) {
  Bytes song = WholeSong();
  const size_t at = std::vector<size_t>{HEADER_SIZE, TRACK1_END, TRACK2_END}[track - 1] + 4;
  uint32_t length = uint32_t(song[at]) << 24 | uint32_t(song[at + 1]) << 16 |
                    uint32_t(song[at + 2]) << 8 | song[at + 3];
  length += uint32_t(by);
  std::memcpy(&song[at], Big32(length).data(), 4);
  return song;
}

Bytes Little32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes RiffChunk(const char* type, const Bytes& data) {
  return Bytes(type, type + 4) + Little32(uint32_t(data.size())) + data +
         (data.size() % 2 ? Bytes{0} : Bytes{});
}

// RIFF MIDI around `midi`, with `around` before the data chunk; `size_by`
// moves the RIFF header's size.
Bytes Riff(const Bytes& midi, const Bytes& around = {}, int size_by = 0,
           const char* kind = "RMID") {
  const Bytes body = Bytes(kind, kind + 4) + around + RiffChunk("data", midi);
  return Bytes{'R', 'I', 'F', 'F'} + Little32(uint32_t(body.size() + size_by)) + body;
}

// A title in a LIST chunk of odd length, which takes a pad byte.
const Bytes TITLE = [] {
  const Bytes info{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'S', 'o', 'n', 'g'};
  return RiffChunk("LIST", info + Bytes{'x'});
}();

struct Damage {
  const char* name;
  std::function<Bytes()> file;
  int status;
  std::vector<std::string> messages;  // each in standard error; lines: one per entry
  // The output: what it must hold byte for byte; none for an error.
  std::function<Bytes()> out = nullptr;
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class Damaged : public ::testing::TestWithParam<Damage> {};

// An echo sends back what it gets, so every byte out is the reader's and
// writer's doing.
TEST_P(Damaged, OneLineAndStatusOrAWarningAndWhatWasKept) {
  const Damage& d = GetParam();
  const std::string dir = ScratchDir();
  const std::string in = dir + "/song.mid", out = dir + "/out.mid";
  WriteBytes(in, d.file());
  const Outcome run = Modrun({"midi", PROBE_PATH, "--in", in, "--out", out, "--quiet"});
  EXPECT_EQ(run.status, d.status) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), d.messages.size()) << run.err;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("modrun midi: ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(d.messages[i]), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(in), std::string::npos) << lines[i];
  }
  if (!d.out) {
    EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{"song.mid"}) << "something written";
    return;
  }
  EXPECT_EQ(FileBytes(out), d.out()) << "the output";
}

// clang-format off
const Damage DAMAGES[] = {
    // RIFF MIDI: the MIDI file inside is read; out.mid is by its name a
    // plain MIDI file, so chunks beside the data are said to be left out.
    {"RiffMidi", [] { return Riff(WholeSong()); }, 0, {}, [] { return WholeSong(); }},
    {"RiffMidiWithATitle", [] { return Riff(WholeSong(), TITLE); }, 0,
     {"its RIFF chunks beside the MIDI data (\"LIST\") are left out of"}, [] { return WholeSong(); }},
    {"RiffSizeWrong", [] { return Riff(WholeSong(), {}, 7); }, 0,
     {"its RIFF header claims " + std::to_string(Riff(WholeSong()).size() + 7) +
      " bytes, the file holds " + std::to_string(Riff(WholeSong()).size())},
     [] { return WholeSong(); }},
    {"RiffWithoutData", [] {
       Bytes riff = Riff(WholeSong());
       riff.resize(12);
       return riff + TITLE;
     }, 1, {"is RIFF MIDI without a \"data\" chunk"}},
    {"RiffDataCut", [] {
       Bytes riff = Riff(WholeSong());
       riff.resize(riff.size() - 3);
       return riff;
     }, 1, {"its RIFF chunk \"data\" claims " + std::to_string(WholeSong().size()) +
            " bytes, the file ends after " + std::to_string(WholeSong().size() - 2)}},
    {"RiffWithoutTheLastPad", [] {
       Bytes riff = Riff(WholeSong(), {}, -1);  // its size without the pad
       riff.pop_back();
       return riff;
     }, 0, {"its last RIFF chunk, \"data\", lacks the pad byte after its odd length"},
     [] { return WholeSong(); }},
    {"RiffOfAnotherKind", [] { return Riff(WholeSong(), {}, 0, "WAVE"); }, 1,
     {"is not a standard MIDI file: it is a RIFF file of type \"WAVE\""}},
    {"RiffDamagedInside", [] { return Riff(Cut(10)); }, 1,
     {"(its data chunk): the file ends after 10 bytes, inside its header"}},
    {"CutInsideTheHeader", [] { return Cut(10); }, 1,
     {"the file ends after 10 bytes, inside its header"}},
    {"CutInsideAChunkHeader", [] { return Cut(TRACK1_END + 5); }, 1,
     {"the file ends after " + std::to_string(TRACK1_END + 5) +
      " bytes, inside the chunk header of track 2"}},
    {"CutBetweenTracks", [] { return Cut(TRACK2_END); }, 1,
     {"its header claims 3 tracks, the file ends after 2"}},
    {"CutInsideATrack", [] { return Cut(TRACK1_END + 8 + 5); }, 1,
     {"track 2 claims " + std::to_string(NOTES_TRACK.size() + 4) +
      " bytes, the file ends after 5"}},
    {"CutBeforeTheLastByte", [] { return Cut(WholeSong().size() - 1); }, 1,
     {"track 3 claims " + std::to_string(OTHER_TRACK.size() + 4) + " bytes, the file ends after " +
      std::to_string(OTHER_TRACK.size() + 3)}},
    {"TrackLengthFarTooLong", [] { return LengthMoved(1, 1000); }, 1,
     {"track 1 claims " + std::to_string(TEMPO_TRACK.size() + 4 + 1000) + " bytes"}},
    {"TrackLengthTooLongIntoTheNext", [] { return LengthMoved(1, 10); }, 1,
     {"track 1 claims " + std::to_string(TEMPO_TRACK.size() + 4 + 10) +
      " bytes, but its End of Track comes 10 bytes before that end, where another track begins"}},
    {"TrackLengthTooShort", [] { return LengthMoved(2, -10); }, 1,
     {"track 2, byte " + std::to_string(TRACK1_END + 8 + 14) +
      ": the track's data ends inside a meta event's length"}},
    {"DataByteWithoutStatus",
     [] { return Header(0, 1, 480) + Chunk("MTrk", Bytes{0x00, 0x3C, 0x40} + END); }, 1,
     {"track 1, byte 23: a data byte (0x3C) with no status before it"}},
    // The tempo stops the clock; every tick after it comes back where it was.
    {"TempoOfZero", [] { return TempoZero(); }, 0, {}, [] { return TempoZero(); }},
    {"TrackCountTooHigh", [] { return Header(1, 5, 480) + Tracks(); }, 1,
     {"its header claims 5 tracks, the file ends after 3"}},
    {"TrackCountTooLow", [] { return Header(1, 1, 480) + Tracks(); }, 0,
     {"its header claims 1 track, the file holds 3: all 3 read"}, WholeSong},
    {"LastTrackWithoutEndOfTrack",
     [] {
       return Header(1, 3, 480) + Chunk("MTrk", TEMPO_TRACK + END) +
              Chunk("MTrk", NOTES_TRACK + END) + Chunk("MTrk", OTHER_TRACK);
     },
     0, {"track 3 has no End of Track: one is added at tick 480"}, WholeSong},
    {"UnknownChunkBetweenTracks",
     [] {
       return Header(1, 3, 480) + Chunk("MTrk", TEMPO_TRACK + END) + Chunk("XFIH", {1, 2, 3}) +
              Chunk("MTrk", NOTES_TRACK + END) + Chunk("MTrk", OTHER_TRACK + END);
     },
     0, {"the chunk \"XFIH\" of 3 bytes at byte 47 is no track: skipped, and written back"},
     [] {
       return Header(1, 3, 480) + Chunk("MTrk", TEMPO_TRACK + END) + Chunk("XFIH", {1, 2, 3}) +
              Chunk("MTrk", NOTES_TRACK + END) + Chunk("MTrk", OTHER_TRACK + END);
     }},
    {"BytesAfterTheLastChunk", [] { return WholeSong() + Bytes{0, 0, 0}; }, 0,
     {"3 bytes after the last chunk are no chunk, left out"}, WholeSong},
    // Two songs joined: the second header goes, its track stays, and one file
    // of two tracks is format 1.
    {"SecondHeaderInside",
     [] {
       return Header(0, 1, 480) + Chunk("MTrk", NOTES_TRACK + END) + Header(0, 1, 480) +
              Chunk("MTrk", OTHER_TRACK + END);
     },
     0,
     {"a second header (MThd) at byte " + std::to_string(HEADER_SIZE + 8 + NOTES_TRACK.size() + 4) +
          ", as where files are joined: left out, and the tracks after it read",
      "format 0 holds one track, the file 2: read as format 1"},
     [] {
       return Header(1, 2, 480) + Chunk("MTrk", NOTES_TRACK + END) +
              Chunk("MTrk", OTHER_TRACK + END);
     }},
    {"SecondHeaderClaimingMoreTracks",
     [] {
       return Header(0, 1, 480) + Chunk("MTrk", NOTES_TRACK + END) + Header(1, 2, 480) +
              Chunk("MTrk", OTHER_TRACK + END);
     },
     1, {"its 2 headers claim 3 tracks, the file ends after 2"}},
    {"FormatZeroOfTwoTracks",
     [] { return Header(0, 2, 480) + Chunk("MTrk", NOTES_TRACK + END) + Chunk("MTrk", END); }, 0,
     {"format 0 holds one track, the file 2: read as format 1"},
     [] { return Header(1, 2, 480) + Chunk("MTrk", NOTES_TRACK + END) + Chunk("MTrk", END); }},
    // A velocity of 204 and a controller value of 255, as a tab editor writes
    // them: told once, at the first, and given to the module as 127.
    {"DataBytesAbove127",
     [] {
       return Header(0, 1, 480) +
              Chunk("MTrk", Bytes{0x00, 0x90, 0x3C, 0xCC, 0x00, 0xB0, 0x07, 0xFF, 0x00, 0x90, 0x3E,
                                  0x40} + END);
     },
     0, {"track 1, byte 25: a data byte of 204 (0xCC), above 127; read as 127, as are the 1 more"},
     [] {
       return Header(0, 1, 480) +
              Chunk("MTrk", Bytes{0x00, 0x90, 0x3C, 0x7F, 0x00, 0xB0, 0x07, 0x7F, 0x00, 0x90, 0x3E,
                                  0x40} + END);
     }},
    {"MoreTracksThanAHeaderCounts",
     [] {
       Bytes file = Header(1, 0xFFFF, 480);
       const Bytes track = Chunk("MTrk", END);
       for (size_t t = 0; t <= 0xFFFF; ++t) file.insert(file.end(), track.begin(), track.end());
       return file;
     },
     1, {"more than 65535 tracks, which no MIDI file's header can count"}},
    {"SmpteDivision", [] { return Header(1, 3, 0xE728) + Tracks(); }, 0, {},
     [] { return Header(1, 3, 0xE728) + Tracks(); }},
    {"FormatTwo", [] { return Header(2, 3, 480) + Tracks(); }, 0, {},
     [] { return Header(2, 3, 480) + Tracks(); }},
    {"LongHeader", [] { return Header(1, 3, 480, {9, 8, 7, 6}) + Tracks(); }, 0, {},
     [] { return Header(1, 3, 480, {9, 8, 7, 6}) + Tracks(); }},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Each, Damaged, ::testing::ValuesIn(DAMAGES),
                         [](const auto& info) { return std::string(info.param.name); });

// The time base of the file decides the clock: SMPTE time counts frames a
// second, and format 2 gives each track its own tempo. The summary tells the
// length of the longest track.
TEST(MidiTime, SmpteTimeAndEachTracksOwnTempoInFormatTwo) {
  const std::string dir = ScratchDir();
  const struct {
    Bytes file;
    std::string seconds;  // in the summary
    // clang-format off
  } cases[] = {
      // The notes track reaches tick 960: at 0.25 s a quarter from track 1...
      {Header(1, 3, 480) + Tracks(), "480 ticks a quarter, 1 tempo change, 0.500 s"},
      // ... at its own 0.5 s a quarter in format 2...
      {Header(2, 3, 480) + Tracks(), "480 ticks a quarter, 1 tempo change, 1.000 s"},
      // ... at 25 frames of 40 ticks (1000 a second), or 29.97 frames of 10.
      {Header(1, 3, 0xE728) + Tracks(), "25 frames a second x 40 ticks, 1 tempo change, 0.960 s"},
      {Header(1, 3, 0xE30A) + Tracks(), "29.97 frames a second x 10 ticks, 1 tempo change, 3.203 s"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    WriteBytes(dir + "/in.mid", c.file);
    const Outcome run =
        Modrun({"midi", PROBE_PATH, "--in", dir + "/in.mid", "--out", dir + "/o.mid"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.seconds), std::string::npos) << run.out;
  }
  // A tick of SMPTE time at 25 x 40 lasts 1 ms: at 600 Hz and at 1 Hz ticks
  // share samples, and still come back each as it was.
  const Bytes notes =
      Header(1, 1, 0xE728) +
      Chunk("MTrk", Bytes{0x00, 0x90, 60, 1, 0x01, 61, 1, 0x01, 62, 1, 0x01, 63, 1} + END);
  WriteBytes(dir + "/in.mid", notes);
  for (const char* rate : {"1000", "600", "1"}) {
    const Outcome run = Modrun({"midi", PROBE_PATH, "--in", dir + "/in.mid", "--out",
                                dir + "/o.mid", "--sample-rate", rate});
    EXPECT_EQ(run.status, 0) << rate << ": " << run.err;
    EXPECT_EQ(FileBytes(dir + "/o.mid"), notes) << rate;
  }
}

// RIFF MIDI whose last chunk, of an odd length, ends in this pad byte.
Bytes PadOf(Bytes riff, uint8_t pad) {
  riff.back() = pad;
  return riff;
}

// The output's name decides its container where it names one, else it is
// the input's: a round trip through an echo gives the bytes back.
TEST(MidiRiff, TheOutputsNameOrTheInputsContainer) {
  const struct {
    const char* name;
    Bytes in;
    const char* out;
    Bytes expected;
  } cases[] = {
      {"riff to rmi", Riff(WholeSong(), TITLE), "o.rmi", Riff(WholeSong(), TITLE)},
      {"riff to another name", Riff(WholeSong(), TITLE), "o.out", Riff(WholeSong(), TITLE)},
      {"riff to standard output", Riff(WholeSong(), TITLE), "-", Riff(WholeSong(), TITLE)},
      {"riff to mid", Riff(WholeSong()), "o.MID", WholeSong()},
      {"plain to rmi", WholeSong(), "o.rmi", Riff(WholeSong())},
      {"plain to another name", WholeSong(), "o.out", WholeSong()},
      {"odd and even lengths", Riff(TempoZero(), TITLE), "o.rmi", Riff(TempoZero(), TITLE)},
      {"a pad byte as it was", PadOf(Riff(WholeSong()), 0x55), "o.rmi", PadOf(Riff(WholeSong()), 0x55)},
  };
  ASSERT_EQ(WholeSong().size() % 2, 1u);  // the data chunk takes a pad byte
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = ScratchDir();
    WriteBytes(dir + "/in", c.in);
    const std::string out = c.out == std::string("-") ? "-" : dir + "/" + c.out;
    const Outcome run = Modrun({"midi", PROBE_PATH, "--in", dir + "/in", "--out", out, "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Bytes written = out == "-" ? Bytes(run.out.begin(), run.out.end()) : FileBytes(out);
    EXPECT_EQ(written, c.expected);
  }
}

// Running status is kept where the file had it: a curve that changes
// velocities changes those bytes and no other.
TEST(MidiBytes, OnlyTheChangedVelocitiesDiffer) {
  const std::string dir = ScratchDir();
  WriteBytes(dir + "/in.mid", WholeSong());
  const Outcome run = Modrun({"midi", TAMSEL_PATH, "--in", dir + "/in.mid", "--out",
                              dir + "/out.mid", "--set", "shape=(0,127)(127,0)"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Bytes in = WholeSong(), out = FileBytes(dir + "/out.mid");
  ASSERT_EQ(out.size(), in.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != out[i]) differ.push_back(i);
  }
  // The velocities 0x64 and 0x50 of track 2 and 0x7F of track 3, as 127 - v;
  // not the note-ons of velocity 0 that end them, nor the note-off.
  const std::vector<size_t> velocities{TRACK1_END + 8 + 3, TRACK1_END + 8 + 10,
                                       TRACK2_END + 8 + 14};
  EXPECT_EQ(differ, velocities);
  for (size_t i : differ) EXPECT_EQ(out[i], 127 - in[i]) << i;
}

}  // namespace
}  // namespace modrun_test

namespace modrun_test {
namespace {

// What the writer would put in a file that the reader refuses, it refuses:
// one line naming the track and tick. Just inside each limit, the song is
// written and reads back as it was.
TEST(MidiWriter, RefusesWhatTheReaderWouldAndWritesWhatLiesJustInside) {
  using modrun::MidiEvent;
  using modrun::MidiSong;
  constexpr uint32_t MAX_DELTA = 0x0FFFFFFF;
  const auto song = [](std::vector<MidiEvent> events, uint32_t end, size_t tracks = 1) {
    MidiSong s;
    s.tracks.resize(tracks);
    s.tracks[0].events = std::move(events);
    s.tracks[0].end_tick = end;
    return s;
  };
  const MidiEvent note{0, {0x90, 60, 100}};
  // Notes a longest delta apart, and one more at `last`.
  const auto far = [](uint32_t last) {
    std::vector<MidiEvent> events;
    for (uint32_t k = 1; k <= 8; ++k) events.push_back({k * MAX_DELTA, {0x90, 60, uint8_t(k)}});
    events.push_back({last, {0x80, 60, 0}});
    return events;
  };
  const struct {
    const char* name;
    MidiSong song;
    const char* error;  // none: it is written
  } cases[] = {
      {"longest delta", song({note, {MAX_DELTA, {0x80, 60, 0}}}, MAX_DELTA), nullptr},
      {"a delta too long", song({note, {MAX_DELTA + 1, {0x80, 60, 0}}}, MAX_DELTA + 1),
       "track 1, tick 268435456 lies 268435456 ticks after the event before it"},
      {"End of Track too far", song({note}, MAX_DELTA + 1), "track 1, tick 268435456 lies"},
      {"the last tick", song(far(modrun::TempoMap::MAX_TICK), modrun::TempoMap::MAX_TICK), nullptr},
      {"past the last tick",
       song(far(modrun::TempoMap::MAX_TICK + 1), modrun::TempoMap::MAX_TICK + 1),
       "tick 2147483648 lies past 2147483647"},
      {"a system message", song({note, {5, {0xF8}}}, 5), "tick 5: status 0xF8 has no place"},
      {"a message cut short", song({note, {5, {0x80, 60}}}, 5),
       "tick 5: the event 2 bytes long from status 0x80 would not read back"},
      {"a data byte above 127", song({note, {5, {0x80, 60, 0x80}}}, 5),
       "tick 5: the event 3 bytes long from status 0x80"},
      {"a meta event's length wrong", song({note, {5, {0xFF, 0x01, 3, 'h', 'i'}}}, 5),
       "tick 5: the event 5 bytes long from status 0xFF"},
      {"meta, sysex and a message of one byte",
       song({note, {5, {0xFF, 0x01, 0x80, 0x01, 'h'}}, {6, {0xF0, 1, 2, 0xF7}}, {7, {0xC0, 5}}}, 7),
       nullptr},
      {"65535 tracks", song({note}, 0, 0xFFFF), nullptr},
      {"65536 tracks", song({note}, 0, 0x10000), "65536 tracks, more than a header counts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error != nullptr) {
      try {
        modrun::EncodeMidi(c.song);
        ADD_FAILURE() << "written";
      } catch (const modrun::RunError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
      }
      continue;
    }
    const std::vector<uint8_t> file = modrun::EncodeMidi(c.song);
    std::vector<std::string> warnings;
    const MidiSong back = modrun::DecodeMidi(file.data(), file.size(), "out.mid", &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    ASSERT_EQ(back.tracks.size(), c.song.tracks.size());
    EXPECT_EQ(back.tracks[0].end_tick, c.song.tracks[0].end_tick);
    ASSERT_EQ(back.tracks[0].events.size(), c.song.tracks[0].events.size());
    for (size_t i = 0; i < back.tracks[0].events.size(); ++i) {
      EXPECT_EQ(back.tracks[0].events[i].tick, c.song.tracks[0].events[i].tick) << i;
      EXPECT_EQ(back.tracks[0].events[i].bytes, c.song.tracks[0].events[i].bytes) << i;
    }
  }
}

}  // namespace
}  // namespace modrun_test
