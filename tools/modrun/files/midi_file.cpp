#include "midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace modrun {

namespace {

constexpr uint8_t META = 0xFF;
constexpr uint8_t SYSEX = 0xF0;
constexpr uint8_t SYSEX_ESCAPE = 0xF7;
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr size_t CHUNK_HEADER = 8;
constexpr size_t HEADER_DATA = 6;
constexpr size_t MAX_NUMBER_SIZE = 4;  // a variable-length number holds 28 bits
constexpr uint32_t MAX_NUMBER = 0x0FFFFFFF;
constexpr uint8_t MAX_DATA_BYTE = 0x7F;
constexpr size_t MAX_TRACKS = 0xFFFF;  // what the header's count holds
constexpr uint32_t USEC_PER_SECOND = 1000000;
// 29.97 frames a second, the drop-frame rate, is 30000 / 1001.
constexpr uint32_t DROP_FRAME_NUMERATOR = 30000, DROP_FRAME_DENOMINATOR = 1001;

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void PutBig16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// One byte for every 7 bits, and one for 0 as well: 127 takes 1 byte, 128 takes 2.
size_t NumberSize(uint32_t v) {
  size_t size = 1;
  while (v >>= 7) ++size;
  return size;
}

// A variable-length number (up to MAX_NUMBER) in `size` bytes, or the fewest
// when that is more; leading bytes of 0x80 add nothing, which is how a file
// can write it longer.
void PutNumber(std::vector<uint8_t>& out, uint32_t v, size_t size) {
  size = std::max(size, NumberSize(v));
  // Groups go out highest first, each but the last with its top bit set. 200 becomes 81 48; asked
  // for in 3 bytes it becomes 80 81 48, which reads as 200 again.
  for (size_t k = size; k-- > 0;) {
    const uint8_t group = static_cast<uint8_t>(v >> (7 * k) & 0x7F);
    out.push_back(k > 0 ? group | 0x80 : group);
  }
}

// Tells a chunk's beginning from stray bytes: a chunk type is four ASCII characters, so anything
// else here means that no chunk begins.
bool IsPrintableType(const uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  }
  return true;
}

// Data bytes of a channel message after its status.
size_t ChannelDataSize(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Data bytes above 127 in channel messages, which some editors write and
// players take: told once for the file, at the first.
struct HighDataBytes {
  size_t count = 0;
  size_t track = 0, at = 0;  // the first's
  uint8_t value = 0;
};

// Whether a channel message or meta event reads back as these bytes: a
// channel message of its size with data bytes below 128, a meta event whose
// length says what follows it.
bool WellFormed(const std::vector<uint8_t>& b) {
  const uint8_t status = b[0];
  if (status >= 0x80 && status < 0xF0) {
    return b.size() == 1 + ChannelDataSize(status) &&
           std::all_of(b.begin() + 1, b.end(), [](uint8_t d) { return d <= MAX_DATA_BYTE; });
  }
  if (status != META) return true;
  size_t at = 2;
  uint32_t length = 0;
  for (size_t k = 0; k < MAX_NUMBER_SIZE && at < b.size(); ++k) {
    const uint8_t byte = b[at++];
    length = length << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return b.size() - at == length;
  }
  return false;
}

// One track chunk's events, every length checked against the chunk's end.
class TrackReader {
 public:
  TrackReader(const std::string& name, size_t number, const uint8_t* file, size_t begin, size_t end,
              std::vector<std::string>* warnings, HighDataBytes* high)
      : m_name(name),
        m_number(number),
        m_file(file),
        m_begin(begin),
        m_at(begin),
        m_end(end),
        m_warnings(warnings),
        m_high(high) {}

  // Reads up to End of Track or the chunk's end, whichever comes first. End of Track does not
  // become an event: its tick and delta size go into the track's own fields, and EncodeMidi writes
  // it anew.
  MidiTrack Read(bool* ends_early) {
    MidiTrack track;
    uint32_t tick = 0;
    uint8_t running = 0;  // the last channel status; meta and sysex leave it, as players do
    *ends_early = false;
    while (m_at < m_end) {
      const size_t event_start = m_at;
      uint8_t delta_size = 0;
      const uint32_t delta = Number(&delta_size, "a delta time");
      // Written as a subtraction because tick + delta could wrap. `tick` stays at or below
      // MAX_TICK, so the right side cannot go under 0.
      if (delta > TempoMap::MAX_TICK - tick) {
        Fail(event_start, "the ticks pass " + std::to_string(TempoMap::MAX_TICK));
      }
      tick += delta;
      if (m_at >= m_end) Fail(event_start, "the track's data ends inside an event");
      MidiEvent event{tick, {}, delta_size, 0, false};
      const uint8_t first = m_file[m_at];
      if (first < 0x80) {
        // 0 can stand for "no status yet", since a real one is at least 0x80.
        if (running == 0) Fail(m_at, "a data byte (" + Hex(first) + ") with no status before it");
        event.running_status = true;
        // The event gets its full status even where the file left it out, so users of the song
        // need not look at earlier events. m_at stays put, as this byte is already the first data
        // byte.
        event.bytes.push_back(running);
        ChannelData(running, &event);
      } else if (first < 0xF0) {
        ++m_at;
        running = first;
        event.bytes.push_back(first);
        ChannelData(first, &event);
      } else if (first == SYSEX || first == SYSEX_ESCAPE) {
        ++m_at;
        const uint32_t length = Number(&event.length_size, "a sysex length");
        // Has to come before the copy below, which would otherwise read past the track on a false
        // length.
        Need(length, event_start, "a sysex event");
        event.bytes.push_back(first);
        // Only the status and the data are stored. The length follows from the size of `bytes`,
        // and length_size remembers how many bytes it was written in.
        event.bytes.insert(event.bytes.end(), m_file + m_at, m_file + m_at + length);
        m_at += length;
      } else if (first == META) {
        // The type byte is read next without another check, so two bytes must be there; Number
        // checks for itself.
        if (m_end - m_at < 2) Fail(event_start, "the track's data ends inside a meta event");
        const uint8_t type = m_file[m_at + 1];
        m_at += 2;
        const size_t length_at = m_at;
        uint8_t length_size = 0;
        const uint32_t length = Number(&length_size, "a meta event's length");
        Need(length, event_start, "a meta event");
        if (type == META_END_OF_TRACK) {
          if (length != 0) {
            m_warnings->push_back(m_name + ": track " + std::to_string(m_number) +
                                  "'s End of Track carries " + Plural(length, "byte", "bytes") +
                                  " of data, left out");
          }
          m_at += length;
          track.end_tick = tick;
          track.end_delta_size = delta_size;
          TrailingBytes();
          return track;
        }
        // Unlike sysex, a meta event keeps its length bytes inside `bytes`, exactly as written, so
        // EncodeMidi can copy it unseen. TempoChanges has to step over them.
        event.bytes = {META, type};
        event.bytes.insert(event.bytes.end(), m_file + length_at, m_file + m_at + length);
        m_at += length;
      } else {
        Fail(m_at, "status " + Hex(first) + " has no place in a MIDI file");
      }
      track.events.push_back(std::move(event));
    }
    // The data ended at an event's end, but without End of Track.
    *ends_early = true;
    track.end_tick = tick;
    return track;
  }

 private:
  [[noreturn]] void Fail(size_t at, const std::string& what) const {
    throw RunError(m_name + ": track " + std::to_string(m_number) + ", byte " + std::to_string(at) +
                   ": " + what);
  }

  // Takes 7 bits from each byte until one has its top bit clear: 81 48 gives 1 x 128 + 72 = 200.
  // `size` is set to the bytes used, here 2, so that PutNumber can write the same form.
  uint32_t Number(uint8_t* size, const char* what) {
    uint32_t v = 0;
    for (size_t k = 0; k < MAX_NUMBER_SIZE; ++k) {
      if (m_at >= m_end) Fail(m_at, std::string("the track's data ends inside ") + what);
      const uint8_t byte = m_file[m_at++];
      v = v << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) {
        *size = static_cast<uint8_t>(k + 1);
        return v;
      }
    }
    // Four bytes have been taken by now, so stepping back by four names the byte where the number
    // began.
    Fail(m_at - MAX_NUMBER_SIZE, std::string(what) + " longer than 4 bytes");
  }

  void Need(uint32_t length, size_t event_start, const char* what) const {
    // Compares with what is left instead of adding to m_at, so a huge length cannot wrap round and
    // pass.
    if (length > m_end - m_at) {
      Fail(event_start, std::string(what) + " of " + Plural(length, "byte", "bytes") +
                            " runs past the track's end");
    }
  }

  void ChannelData(uint8_t status, MidiEvent* event) {
    for (size_t k = ChannelDataSize(status); k > 0; --k) {
      if (m_at >= m_end) Fail(m_at, "the track's data ends inside a channel message");
      const uint8_t byte = m_file[m_at];
      if (byte > MAX_DATA_BYTE) {
        if (m_high->count++ == 0) *m_high = HighDataBytes{1, m_number, m_at, byte};
      }
      // Held to 127, the value nearest that a message can carry.
      event->bytes.push_back(std::min(byte, MAX_DATA_BYTE));
      ++m_at;
    }
  }

  // Bytes after End of Track inside the chunk: padding is left out, but a
  // track header among them means that the length is damaged.
  void TrailingBytes() const {
    const size_t rest = m_end - m_at;
    if (rest == 0) return;
    // The bound leaves room for all four bytes of the comparison; fewer than four bytes left are
    // plain padding.
    for (size_t i = m_at; i + 4 <= m_end; ++i) {
      if (std::memcmp(m_file + i, "MTrk", 4) == 0) {
        throw RunError(m_name + ": track " + std::to_string(m_number) + " claims " +
                       Plural(m_end - m_begin, "byte", "bytes") + ", but its End of Track comes " +
                       Plural(rest, "byte", "bytes") +
                       " before that end, where another track begins: its length is damaged");
      }
    }
    m_warnings->push_back(m_name + ": track " + std::to_string(m_number) + " has " +
                          Plural(rest, "byte", "bytes") + " after its End of Track, left out");
  }

  std::string m_name;
  size_t m_number;
  const uint8_t* m_file;
  size_t m_begin;  // the track's first data byte
  size_t m_at;
  size_t m_end;
  std::vector<std::string>* m_warnings;
  HighDataBytes* m_high;
};

}  // namespace

// The high byte of the division holds the frame rate as a negative number: 0xE7 is -25, so 25
// frames a second. Meaningful only when Smpte() holds.
int MidiSong::FramesPerSecond() const { return -static_cast<int8_t>(division >> 8); }

std::string MidiSong::DivisionText() const {
  // The rate stored as 29 means 29.97 and is shown so; the other rates are whole numbers.
  if (!Smpte()) return Plural(TicksPerQuarter(), "tick", "ticks") + " a quarter";
  const int fps = FramesPerSecond();
  return std::string(fps == 29 ? "29.97" : std::to_string(fps)) + " frames a second x " +
         Plural(TicksPerFrame(), "tick", "ticks");
}

// True for 0x80 to 0xEF. The events it accepts are the ones that go to the module; the others stay
// where they are in the track.
bool IsChannelMessage(const MidiEvent& event) {
  return !event.bytes.empty() && event.bytes[0] >= 0x80 && event.bytes[0] < 0xF0;
}

// 500000 microseconds a quarter, 120 beats a minute, gives FF 51 03 07 A1 20. There is room for 24
// bits, so the value has to stay below 16777216.
std::vector<uint8_t> TempoEvent(uint32_t usec_per_quarter) {
  return {META,
          META_TEMPO,
          0x03,
          uint8_t(usec_per_quarter >> 16),
          uint8_t(usec_per_quarter >> 8),
          uint8_t(usec_per_quarter)};
}

// Formats 0 and 1 share one tempo over all tracks, so `track` matters only in format 2. Changes
// come out track by track, which means that ticks can fall where one track's changes end and the
// next one's begin.
std::vector<TempoChange> TempoChanges(const MidiSong& song, size_t track) {
  std::vector<TempoChange> changes;
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    if (song.format == 2 && t != track) continue;
    for (const MidiEvent& event : song.tracks[t].events) {
      const std::vector<uint8_t>& b = event.bytes;
      if (b.size() < 3 || b[0] != META || b[1] != META_TEMPO) continue;
      // The length as the file wrote it, perhaps in more bytes than one.
      size_t at = 2;
      uint32_t length = 0;
      while (at < b.size() && (b[at] & 0x80) != 0) length = length << 7 | (b[at++] & 0x7F);
      // The bytes can run out inside the length; then the event is passed over, as is one whose
      // length is not 3.
      if (at >= b.size()) continue;
      length = length << 7 | b[at++];
      if (length != 3 || b.size() - at != 3) continue;
      changes.push_back(
          TempoChange{event.tick, uint32_t(b[at]) << 16 | uint32_t(b[at + 1]) << 8 | b[at + 2]});
    }
  }
  return changes;
}

TempoMap TrackTempoMap(const MidiSong& song, size_t track, uint32_t sample_rate) {
  if (!song.Smpte()) {
    return TempoMap(song.TicksPerQuarter(), TempoChanges(song, track), sample_rate);
  }
  // SMPTE time ignores tempo events: a tick lasts 1 / (fps x ticks a frame)
  // seconds, written as a fixed tempo over a "quarter" of that many ticks.
  const uint32_t per_frame = song.TicksPerFrame();
  // With 80 ticks a frame this makes 2400000 ticks in 1001 seconds, which is 29.97 x 80 a second
  // without rounding. 1001 seconds in microseconds still fits 32 bits.
  if (song.FramesPerSecond() == 29) {
    return TempoMap(DROP_FRAME_NUMERATOR * per_frame,
                    {{0, DROP_FRAME_DENOMINATOR * USEC_PER_SECOND}}, sample_rate);
  }
  // At 25 frames of 40 ticks, the "quarter" is 1000 ticks long and lasts one second, so a tick is
  // a millisecond.
  return TempoMap(static_cast<uint32_t>(song.FramesPerSecond()) * per_frame, {{0, USEC_PER_SECOND}},
                  sample_rate);
}

namespace {

MidiSong DecodeStandardMidi(const uint8_t* data, size_t size, const std::string& name,
                            std::vector<std::string>* warnings) {
  if (size == 0) throw RunError(name + " is empty");
  if (size < 4 || std::memcmp(data, "MThd", 4) != 0) {
    throw RunError(name + " is not a standard MIDI file: it does not begin with MThd");
  }
  if (size < CHUNK_HEADER + HEADER_DATA) {
    throw RunError(name + ": the file ends after " + Plural(size, "byte", "bytes") +
                   ", inside its header");
  }
  const uint32_t header_length = Big32(data + 4);
  if (header_length < HEADER_DATA) {
    throw RunError(name + ": its header is " + Plural(header_length, "byte", "bytes") +
                   " long; it needs at least 6");
  }
  if (header_length > size - CHUNK_HEADER) {
    throw RunError(name + ": its header claims " + Plural(header_length, "byte", "bytes") +
                   ", the file ends after " + std::to_string(size - CHUNK_HEADER));
  }
  MidiSong song;
  song.format = Big16(data + 8);
  size_t claimed = Big16(data + 10);
  song.division = Big16(data + 12);
  song.header_extra.assign(data + CHUNK_HEADER + HEADER_DATA, data + CHUNK_HEADER + header_length);
  if (song.format > 2) {
    throw RunError(name + ": format " + std::to_string(song.format) +
                   "; a standard MIDI file has format 0, 1 or 2");
  }
  if (song.Smpte()) {
    const int fps = song.FramesPerSecond();
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
      throw RunError(name + ": SMPTE time at " + std::to_string(fps) +
                     " frames a second; the standard ones are 24, 25, 29.97 and 30");
    }
    if (song.TicksPerFrame() == 0) throw RunError(name + ": SMPTE time of 0 ticks a frame");
  } else if (song.division == 0) {
    throw RunError(name + ": its time division is 0 ticks a quarter");
  }

  size_t at = CHUNK_HEADER + header_length;
  size_t headers = 1;
  HighDataBytes high;
  auto claims = [&] {
    return headers == 1 ? "its header claims " + Plural(claimed, "track", "tracks")
                        : "its " + std::to_string(headers) + " headers claim " +
                              Plural(claimed, "track", "tracks");
  };
  while (at < size) {
    const size_t rest = size - at;
    const bool tracks_missing = song.tracks.size() < claimed;
    const size_t next = song.tracks.size() + 1;
    if (rest < CHUNK_HEADER && tracks_missing) {
      throw RunError(name + ": the file ends after " + Plural(size, "byte", "bytes") +
                     ", inside the chunk header of track " + std::to_string(next));
    }
    if (rest < CHUNK_HEADER || !IsPrintableType(data + at)) {
      if (tracks_missing) {
        throw RunError(name + ": byte " + std::to_string(at) + ": no chunk begins here, where " +
                       "track " + std::to_string(next) + " should (" +
                       Plural(rest, "byte", "bytes") + " left)");
      }
      warnings->push_back(name + ": " + Plural(rest, "byte", "bytes") +
                          " after the last chunk are no chunk, left out");
      break;
    }
    const std::string type(reinterpret_cast<const char*>(data + at), 4);
    const uint32_t length = Big32(data + at + 4);
    const size_t begin = at + CHUNK_HEADER;
    const size_t present = size - begin;
    if (type == "MTrk") {
      if (length > present) {
        throw RunError(name + ": track " + std::to_string(next) + " claims " +
                       Plural(length, "byte", "bytes") + ", the file ends after " +
                       std::to_string(present));
      }
      if (song.tracks.size() == MAX_TRACKS) {
        throw RunError(name + ": more than " + std::to_string(MAX_TRACKS) +
                       " tracks, which no MIDI file's header can count");
      }
      TrackReader reader(name, next, data, begin, begin + length, warnings, &high);
      bool ends_early = false;
      song.tracks.push_back(reader.Read(&ends_early));
      if (ends_early) {
        warnings->push_back(name + ": track " + std::to_string(next) +
                            " has no End of Track: one is added at tick " +
                            std::to_string(song.tracks.back().end_tick) + ", its last event's");
      }
    } else {
      if (length > present) {
        if (tracks_missing) {
          throw RunError(name + ": a chunk \"" + type + "\" claims " +
                         Plural(length, "byte", "bytes") + ", the file ends after " +
                         std::to_string(present));
        }
        warnings->push_back(name + ": a chunk \"" + type + "\" at byte " + std::to_string(at) +
                            " claims " + Plural(length, "byte", "bytes") +
                            ", the file ends after " + std::to_string(present) +
                            "; it is left out");
        break;
      }
      if (type == "MThd") {
        // Songs joined into one file: the tracks after the header are read
        // as this file's, as players read them, and counted with its own.
        ++headers;
        if (length >= HEADER_DATA) claimed += Big16(data + begin + 2);
        warnings->push_back(name + ": a second header (MThd) at byte " + std::to_string(at) +
                            ", as where files are joined: left out, and the tracks after it read "
                            "as this file's, in its time division");
      } else {
        warnings->push_back(name + ": the chunk \"" + type + "\" of " +
                            Plural(length, "byte", "bytes") + " at byte " + std::to_string(at) +
                            " is no track: skipped, and written back as it is");
        song.chunks.push_back(MidiChunk{song.tracks.size(), type,
                                        std::vector<uint8_t>(data + begin, data + begin + length)});
      }
    }
    at = begin + length;
  }
  if (song.tracks.size() < claimed) {
    throw RunError(name + ": " + claims() + ", the file ends after " +
                   std::to_string(song.tracks.size()));
  }
  if (song.tracks.size() > claimed) {
    warnings->push_back(name + ": " + claims() + ", the file holds " +
                        std::to_string(song.tracks.size()) + ": all " +
                        std::to_string(song.tracks.size()) + " read, and counted so on output");
  }
  if (song.format == 0 && song.tracks.size() > 1) {
    song.format = 1;
    warnings->push_back(name + ": format 0 holds one track, the file " +
                        std::to_string(song.tracks.size()) +
                        ": read as format 1, tracks played together, and written so");
  }
  if (high.count > 0) {
    warnings->push_back(name + ": track " + std::to_string(high.track) + ", byte " +
                        std::to_string(high.at) + ": a data byte of " + std::to_string(high.value) +
                        " (" + Hex(high.value) + "), above 127; read as 127" +
                        (high.count > 1 ? ", as are the " + std::to_string(high.count - 1) +
                                              " more such bytes in the file"
                                        : ""));
  }
  return song;
}

std::vector<uint8_t> EncodeStandardMidi(const MidiSong& song) {
  // Whatever the reader would refuse is refused here, so that no file is
  // written that does not read back.
  auto refuse = [](const std::string& what) {
    throw RunError("the output cannot be written as a MIDI file: " + what);
  };
  if (song.tracks.size() > MAX_TRACKS) {
    refuse(Plural(song.tracks.size(), "track", "tracks") + ", more than a header counts (" +
           std::to_string(MAX_TRACKS) + ")");
  }
  // More than one track is format 1 at least: format 0 holds one.
  const int format = song.format == 0 && song.tracks.size() > 1 ? 1 : song.format;
  std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
  PutBig32(out, static_cast<uint32_t>(HEADER_DATA + song.header_extra.size()));
  PutBig16(out, static_cast<uint16_t>(format));
  PutBig16(out, static_cast<uint16_t>(song.tracks.size()));
  PutBig16(out, song.division);
  out.insert(out.end(), song.header_extra.begin(), song.header_extra.end());

  size_t chunk = 0;
  auto chunks_before = [&](size_t track) {
    for (; chunk < song.chunks.size() && song.chunks[chunk].before_track <= track; ++chunk) {
      const MidiChunk& c = song.chunks[chunk];
      out.insert(out.end(), c.type.begin(), c.type.end());
      PutBig32(out, static_cast<uint32_t>(c.data.size()));
      out.insert(out.end(), c.data.begin(), c.data.end());
    }
  };
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    chunks_before(t);
    const MidiTrack& track = song.tracks[t];
    const std::string where = "track " + std::to_string(t + 1) + ", ";
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const size_t begin = out.size();
    uint32_t tick = 0;
    uint8_t running = 0;
    auto delta_to = [&](uint32_t to, uint8_t size) {
      const uint32_t at = std::max(tick, to);
      if (at > TempoMap::MAX_TICK) {
        refuse(where + "tick " + std::to_string(at) + " lies past " +
               std::to_string(TempoMap::MAX_TICK));
      }
      if (at - tick > MAX_NUMBER) {
        refuse(where + "tick " + std::to_string(at) + " lies " + std::to_string(at - tick) +
               " ticks after the event before it, more than a delta time holds (" +
               std::to_string(MAX_NUMBER) + ")");
      }
      PutNumber(out, at - tick, size);
      tick = at;
    };
    for (const MidiEvent& event : track.events) {
      const std::vector<uint8_t>& b = event.bytes;
      if (b.empty()) continue;
      const uint8_t status = b[0];
      const bool channel = status >= 0x80 && status < 0xF0;
      if (!channel && status != SYSEX && status != SYSEX_ESCAPE && status != META) {
        refuse(where + "tick " + std::to_string(event.tick) + ": status " + Hex(status) +
               " has no place in a MIDI file");
      }
      if (!WellFormed(b)) {
        refuse(where + "tick " + std::to_string(event.tick) + ": the event " +
               Plural(b.size(), "byte", "bytes") + " long from status " + Hex(status) +
               " would not read back as it is");
      }
      delta_to(event.tick, event.delta_size);
      if (status == SYSEX || status == SYSEX_ESCAPE) {
        if (b.size() - 1 > MAX_NUMBER) {
          refuse(where + "tick " + std::to_string(tick) + ": a sysex event of " +
                 Plural(b.size() - 1, "byte", "bytes") + ", more than its length holds");
        }
        out.push_back(status);
        PutNumber(out, static_cast<uint32_t>(b.size() - 1), event.length_size);
        out.insert(out.end(), b.begin() + 1, b.end());
        continue;
      }
      // Running status only where the file had it and it still holds.
      const bool omit = channel && event.running_status && status == running;
      out.insert(out.end(), b.begin() + (omit ? 1 : 0), b.end());
      if (channel) running = status;
    }
    delta_to(track.end_tick, track.end_delta_size);
    out.insert(out.end(), {META, META_END_OF_TRACK, 0});
    const uint64_t length = out.size() - begin;
    if (length > UINT32_MAX) refuse(where + "more bytes than a chunk's length holds");
    for (int k = 0; k < 4; ++k) out[begin - 4 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
  }
  chunks_before(SIZE_MAX);  // those after the last track
  return out;
}

constexpr size_t RIFF_HEADER = 12;  // "RIFF", its size, "RMID"

// A chunk's four-character type as messages show it: any byte, a line feed
// too, may stand there, so what is not printable shows as \xNN.
std::string TypeName(const uint8_t* type) {
  std::string text = "\"";
  for (int i = 0; i < 4; ++i) {
    char escaped[8];
    const bool printable = type[i] >= 0x20 && type[i] < 0x7f && type[i] != '"' && type[i] != '\\';
    std::snprintf(escaped, sizeof escaped, printable ? "%c" : "\\x%02x", type[i]);
    text += escaped;
  }
  return text + "\"";
}

uint32_t Little32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// RIFF MIDI: the standard MIDI file in the "data" chunk, the chunks around
// it kept as they are, for writing back in the same container.
MidiSong DecodeRiffMidi(const uint8_t* data, size_t size, const std::string& name,
                        std::vector<std::string>* warnings) {
  const uint64_t claimed = uint64_t(Little32(data + 4)) + 8;
  if (claimed != size) {
    warnings->push_back(name + ": its RIFF header claims " + std::to_string(claimed) + " bytes" +
                        ", the file holds " + std::to_string(size) +
                        "; its chunks are read to the end of the file, and written back with "
                        "the size they take");
  }
  RiffMidi riff;
  const uint8_t* midi = nullptr;
  size_t midi_size = 0;
  size_t at = RIFF_HEADER;
  while (size - at >= 8) {
    const std::string type(reinterpret_cast<const char*>(data + at), 4);
    const std::string shown = TypeName(data + at);
    const uint32_t length = Little32(data + at + 4);
    if (length > size - at - 8) {
      throw RunError(name + ": its RIFF chunk " + shown + " claims " +
                     Plural(length, "byte", "bytes") + ", the file ends after " +
                     std::to_string(size - at - 8));
    }
    // Chunks take an even number of bytes; a last pad byte may be missing.
    const size_t next = std::min<size_t>(size, at + 8 + length + (length & 1));
    const bool unpadded = next - at < size_t(8) + length + (length & 1);
    if (unpadded) {
      warnings->push_back(name + ": its last RIFF chunk, " + shown +
                          ", lacks the pad byte after its odd length; written with it");
    }
    if (midi == nullptr && type == "data") {
      midi = data + at + 8;
      midi_size = length;
      if ((length & 1) && !unpadded) riff.data_pad = data[at + 8 + length];
    } else {
      std::vector<uint8_t>& kept = midi == nullptr ? riff.before : riff.after;
      kept.insert(kept.end(), data + at, data + next);
      if (unpadded) kept.push_back(0);
      riff.others.push_back(shown);
    }
    at = next;
  }
  if (at < size) {
    warnings->push_back(name + ": " + Plural(size - at, "byte", "bytes") +
                        " after its last RIFF chunk, left out");
  }
  if (midi == nullptr) {
    throw RunError(name +
                   " is RIFF MIDI without a \"data\" chunk, the one that holds the MIDI file");
  }
  MidiSong song = DecodeStandardMidi(midi, midi_size, name + " (its data chunk)", warnings);
  song.riff = std::move(riff);
  return song;
}

}  // namespace

MidiSong DecodeMidi(const uint8_t* data, size_t size, const std::string& name,
                    std::vector<std::string>* warnings) {
  if (size >= RIFF_HEADER && std::memcmp(data, "RIFF", 4) == 0) {
    if (std::memcmp(data + 8, "RMID", 4) == 0) return DecodeRiffMidi(data, size, name, warnings);
    throw RunError(name + " is not a standard MIDI file: it is a RIFF file of type " +
                   TypeName(data + 8) +
                   ", where RIFF MIDI has \"RMID\"");
  }
  return DecodeStandardMidi(data, size, name, warnings);
}

std::vector<uint8_t> EncodeMidi(const MidiSong& song) {
  std::vector<uint8_t> midi = EncodeStandardMidi(song);
  if (!song.riff) return midi;
  const RiffMidi& riff = *song.riff;
  const uint64_t total =
      4 + riff.before.size() + 8 + midi.size() + (midi.size() & 1) + riff.after.size();
  if (total > UINT32_MAX) {
    throw RunError("the output cannot be written as RIFF MIDI: " + std::to_string(total) +
                   " bytes" + ", more than its header's size holds");
  }
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  PutLittle32(out, static_cast<uint32_t>(total));
  out.insert(out.end(), {'R', 'M', 'I', 'D'});
  out.insert(out.end(), riff.before.begin(), riff.before.end());
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLittle32(out, static_cast<uint32_t>(midi.size()));
  out.insert(out.end(), midi.begin(), midi.end());
  if (midi.size() & 1) out.push_back(riff.data_pad);
  out.insert(out.end(), riff.after.begin(), riff.after.end());
  return out;
}

MidiSong ReadMidiFile(const std::string& path, std::vector<std::string>* warnings) {
  // "-" is standard input, which is not opened here and so is not closed either.
  const bool standard_input = path == "-";
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw CannotOpen(path);
  }
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t got;
  // A short read is no error by itself: the loop goes on until nothing comes, and ferror then
  // tells a failure from the end of the file.
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may set errno itself and so spoil the message below.
  const int error = errno;
  if (!standard_input) std::fclose(file);
  const std::string name = InputName(path);
  if (failed) throw RunError("cannot read " + name + ": " + std::strerror(error));
  // An empty file gets this far with a size of 0; DecodeMidi tests the size before it touches the
  // data.
  return DecodeMidi(bytes.data(), bytes.size(), name, warnings);
}

}  // namespace modrun
