// Standard MIDI files as lists of events with their ticks: a reader that
// checks every length against what remains, and a writer that gives back
// byte for byte what the reader read, wherever nothing was changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tempo_map.h"

namespace modrun {

struct MidiEvent {
  uint32_t tick;
  // A whole message: status first (also where the file left it out by running
  // status); sysex as F0 or F7 and its data without the length; meta as FF,
  // its type, its length as the file wrote it, and its data.
  std::vector<uint8_t> bytes;
  // How the file wrote the event, so that it goes back the same. Events made
  // here keep the defaults: the shortest numbers and every status byte.
  uint8_t delta_size = 0;       // bytes of its delta time; 0: the fewest
  uint8_t length_size = 0;      // sysex: bytes of its length; 0: the fewest
  bool running_status = false;  // its status byte was left out
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order, End of Track left out
  uint32_t end_tick = 0;          // where End of Track stands
  uint8_t end_delta_size = 0;     // as MidiEvent::delta_size, for End of Track
};

// A chunk of a type other than MThd and MTrk: kept, and written back where it stood.
struct MidiChunk {
  size_t before_track;  // the number of tracks before it in the file
  std::string type;     // four characters
  std::vector<uint8_t> data;
};

// RIFF MIDI (.rmi): a standard MIDI file in a RIFF chunk "data", beside
// chunks of other kinds (LIST with the title, DISP...).
struct RiffMidi {
  std::vector<uint8_t> before, after;  // whole chunks before and after "data", as they were
  std::vector<std::string> others;     // their types, in order, quoted for messages
  uint8_t data_pad = 0;                // the byte after "data" of an odd length, as it was
};

struct MidiSong {
  int format = 1;  // 0 one track, 1 tracks played together, 2 tracks each a sequence of its own
  // The header's division: ticks a quarter (1..0x7FFF), or with bit 15 set,
  // SMPTE time: the negated frames a second in the high byte, ticks a frame
  // in the low byte.
  uint16_t division = 480;
  std::vector<uint8_t> header_extra;  // header bytes beyond the six that are read
  std::vector<MidiTrack> tracks;
  std::vector<MidiChunk> chunks;  // by before_track
  std::optional<RiffMidi> riff;   // the container the file came in, to write it back in

  bool Smpte() const { return (division & 0x8000) != 0; }
  uint32_t TicksPerQuarter() const { return division; }  // !Smpte() only
  int FramesPerSecond() const;                           // Smpte() only: 24, 25, 29 (29.97), 30
  uint32_t TicksPerFrame() const { return division & 0xFF; }
  // "480 ticks a quarter", "25 frames a second x 40 ticks"
  std::string DivisionText() const;
};

// A channel message (0x80..0xEF): the kind a module's MIDI pin carries.
bool IsChannelMessage(const MidiEvent& event);
// The bytes of a tempo meta event: `usec_per_quarter` microseconds a quarter.
std::vector<uint8_t> TempoEvent(uint32_t usec_per_quarter);
// The tempo events of track `track`, or of every track unless the song is of
// format 2, where each track has its own.
std::vector<TempoChange> TempoChanges(const MidiSong& song, size_t track);
// The clock of track `track` at `sample_rate`: the tempo map, or SMPTE time.
TempoMap TrackTempoMap(const MidiSong& song, size_t track, uint32_t sample_rate);

// Reads a whole file's bytes, a standard MIDI file or RIFF MIDI holding one;
// `name` goes into the messages. RunError naming
// the file and what is wrong when it is damaged; damage that players commonly
// accept is read leniently, with one line each in *warnings saying what was
// read or left out.
MidiSong DecodeMidi(const uint8_t* data, size_t size, const std::string& name,
                    std::vector<std::string>* warnings);
// The song as a file, in its RIFF container when it has one; more than one
// track makes format 0 format 1. RunError
// when the file would not read back: a delta time or a sysex length past 28
// bits, a tick past MAX_TICK, more than 65535 tracks, an event that is no
// channel message, sysex or meta event, a channel message of the wrong size
// or with a data byte above 127, a meta event whose length is not its size.
std::vector<uint8_t> EncodeMidi(const MidiSong& song);

// DecodeMidi on a file, "-" for standard input; RunError when it is missing.
MidiSong ReadMidiFile(const std::string& path, std::vector<std::string>* warnings);

}  // namespace modrun
