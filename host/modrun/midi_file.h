// Standard MIDI files as lists of events with their ticks, read and written
// through libsmf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tempo_map.h"

namespace modrun {

struct MidiEvent {
  uint32_t tick;
  std::vector<uint8_t> bytes;  // a whole message: status first, sysex with its F0, meta with FF
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order, End of Track left out
  uint32_t end_tick = 0;          // where End of Track stands
};

struct MidiSong {
  int format = 1;
  uint32_t ticks_per_quarter = 480;
  std::vector<MidiTrack> tracks;
};

// A channel message (0x80..0xEF): the kind a module's MIDI pin carries.
bool IsChannelMessage(const MidiEvent& event);
// Every tempo event of every track.
std::vector<TempoChange> TempoChanges(const MidiSong& song);

// RunError naming the file when it is missing or not a standard MIDI file.
MidiSong ReadMidiFile(const std::string& path);
// RunError naming the file when it cannot be written.
void WriteMidiFile(const std::string& path, const MidiSong& song);

}  // namespace modrun
