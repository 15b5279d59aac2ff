/*
 * Carries songs between standard MIDI files and MidiSong, with libsmf doing the parsing and the
 * writing. Reading checks the file's first bytes, loads it and copies each event with its absolute
 * tick; writing builds a libsmf song from the same lists and saves it. End of Track is not kept as
 * an event: reading turns it into the track's end_tick, and writing makes a new one from that. A
 * LibsmfMessages object lives through each run of library calls, so that a failure can be thrown
 * as a RunError with libsmf's own reason.
 */
#include "midi_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// libsmf's header includes <glib.h> inside its extern "C" block, where
// glib's C++ templates cannot go: glib comes first.
#include <glib.h>
#include <smf.h>

#include "cli.h"

namespace modrun {

namespace {

constexpr uint8_t META = 0xFF;
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_END_OF_TRACK = 0x2F;

// libsmf reports through glib's log; its messages become ours while a call
// runs, the last one the reason when the call fails.
class LibsmfMessages {
 public:
  LibsmfMessages() { m_handler = g_log_set_handler("libsmf", G_LOG_LEVEL_MASK, &Collect, this); }
  ~LibsmfMessages() { g_log_remove_handler("libsmf", m_handler); }
  // glib holds this object's address and the destructor removes the handler by its number, so a
  // copy would remove the same handler a second time.
  LibsmfMessages(const LibsmfMessages&) = delete;
  LibsmfMessages& operator=(const LibsmfMessages&) = delete;

  std::string Last() const {
    // The latest message is the one nearest to the failure.
    return m_messages.empty() ? "libsmf gave no reason" : m_messages.back();
  }

 private:
  static void Collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    std::string text = message != nullptr ? message : "";
    const std::string prefix = "SMF error: ";
    // "SMF error: " is cut off the front, because the text goes into a message that already names
    // the file.
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    static_cast<LibsmfMessages*>(self)->m_messages.push_back(text);
  }

  guint m_handler = 0;
  std::vector<std::string> m_messages;
};

// Lets unique_ptr free the song on every way out, a throw included.
struct SmfDelete {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

bool IsEndOfTrack(const smf_event_t* event) {
  // The length is checked first, so that the type byte is not read from a message of one byte.
  return event->midi_buffer_length >= 2 && event->midi_buffer[0] == META &&
         event->midi_buffer[1] == META_END_OF_TRACK;
}

}  // namespace

bool IsChannelMessage(const MidiEvent& event) {
  // From 0xF0 up come system messages and meta events; a byte below 0x80 is data and not a status.
  return !event.bytes.empty() && event.bytes[0] >= 0x80 && event.bytes[0] < 0xF0;
}

// The changes come track by track, so their ticks may step back where a new track begins.
std::vector<TempoChange> TempoChanges(const MidiSong& song) {
  std::vector<TempoChange> changes;
  for (const MidiTrack& track : song.tracks) {
    for (const MidiEvent& event : track.events) {
      const std::vector<uint8_t>& b = event.bytes;
      // A tempo event is FF 51 03 and three bytes, high byte first, for the microseconds in a
      // quarter note. 07 A1 20 gives 458752 + 41216 + 32 = 500000, which is 120 beats a minute.
      if (b.size() == 6 && b[0] == META && b[1] == META_TEMPO && b[2] == 3) {
        changes.push_back(
            TempoChange{event.tick, uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5]});
      }
    }
  }
  return changes;
}

MidiSong ReadMidiFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw RunError(errno == ENOENT ? "no such file: " + path
                                   : "cannot read " + path + ": " + std::strerror(errno));
  }
  // libsmf leaks the song it has begun when it refuses a file: a file of
  // another kind is turned away here, before it gets that far.
  char signature[4] = {};
  const size_t read = std::fread(signature, 1, sizeof signature, file);
  std::fclose(file);
  // A file shorter than four bytes is refused here as well.
  if (read != sizeof signature || std::memcmp(signature, "MThd", sizeof signature) != 0) {
    throw RunError(path + " is not a standard MIDI file: it does not begin with MThd");
  }

  LibsmfMessages messages;
  std::unique_ptr<smf_t, SmfDelete> smf(smf_load(path.c_str()));
  if (smf == nullptr) throw RunError(path + " is not a standard MIDI file: " + messages.Last());
  // Ticks are counted per quarter note throughout, and the value becomes unsigned below, so it has
  // to be positive.
  if (smf->ppqn <= 0) throw RunError(path + ": SMPTE time division is not supported");

  MidiSong song;
  song.format = smf->format;
  song.ticks_per_quarter = static_cast<uint32_t>(smf->ppqn);
  // libsmf numbers tracks and events from 1, hence the <= in both loops.
  for (int t = 1; t <= smf->number_of_tracks; ++t) {
    const smf_track_t* in = smf_get_track_by_number(smf.get(), t);
    MidiTrack track;
    for (int e = 1; e <= in->number_of_events; ++e) {
      const smf_event_t* event = smf_track_get_event_by_number(in, e);
      const uint32_t tick = static_cast<uint32_t>(event->time_pulses);
      if (IsEndOfTrack(event)) {
        track.end_tick = tick;
        continue;
      }
      // Keeps end_tick from falling before an event. With the last event at 480 and End of Track
      // at 960 it becomes 960; with no End of Track it is 480.
      track.end_tick = std::max(track.end_tick, tick);
      track.events.push_back(
          MidiEvent{tick, std::vector<uint8_t>(event->midi_buffer,
                                               event->midi_buffer + event->midi_buffer_length)});
    }
    song.tracks.push_back(std::move(track));
  }
  return song;
}

void WriteMidiFile(const std::string& path, const MidiSong& song) {
  LibsmfMessages messages;
  std::unique_ptr<smf_t, SmfDelete> smf(smf_new());
  if (smf == nullptr || smf_set_ppqn(smf.get(), static_cast<int>(song.ticks_per_quarter)) != 0) {
    throw RunError(path + ": " + messages.Last());
  }
  for (const MidiTrack& track : song.tracks) {
    smf_track_t* out = smf_track_new();
    if (out == nullptr) throw RunError(path + ": " + messages.Last());
    // Added at once, so that the song owns the track and frees it if a later step throws.
    smf_add_track(smf.get(), out);
    uint32_t last = 0;
    for (const MidiEvent& event : track.events) {
      // The cast only suits libsmf's parameter type; the bytes are copied, and the caller's song
      // stays as it was.
      smf_event_t* copy = smf_event_new_from_pointer(const_cast<uint8_t*>(event.bytes.data()),
                                                     static_cast<int>(event.bytes.size()));
      if (copy == nullptr) throw RunError(path + ": " + messages.Last());
      smf_track_add_event_pulses(out, copy, static_cast<int>(event.tick));
      last = std::max(last, event.tick);
    }
    // End of Track may not come before the last event: with events up to 960 and an end_tick of 0,
    // it is put at 960.
    if (smf_track_add_eot_pulses(out, static_cast<int>(std::max(last, track.end_tick))) != 0) {
      throw RunError(path + ": " + messages.Last());
    }
  }
  // After the tracks: libsmf takes format 0 only for a single track.
  if (smf_set_format(smf.get(), song.format) != 0) throw RunError(path + ": " + messages.Last());
  if (smf_save(smf.get(), path.c_str()) != 0) {
    throw RunError("cannot write " + path + ": " + messages.Last());
  }
}

}  // namespace modrun
