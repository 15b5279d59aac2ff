// Any bytes as a MIDI file for modrun's reader, then its writer. Only our
// own error may come of a damaged file; what is read is written back and
// read again to the same song, warning of nothing but the chunks it keeps; a
// file read without a warning of a change is written back byte for byte; and
// at 1 Hz and 44100 Hz each track's clock goes back to the first tick of its
// sample, the tick itself when the rate keeps ticks apart.
#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "fuzz_check.h"
#include "midi_file.h"

namespace {

using modrun::MidiSong;

constexpr uint32_t SAMPLE_RATES[] = {1, 44100};

bool SameSong(const MidiSong& a, const MidiSong& b) {
  if (a.format != b.format || a.division != b.division || a.header_extra != b.header_extra ||
      a.tracks.size() != b.tracks.size() || a.chunks.size() != b.chunks.size()) {
    return false;
  }
  for (size_t c = 0; c < a.chunks.size(); ++c) {
    const modrun::MidiChunk &x = a.chunks[c], &y = b.chunks[c];
    if (x.before_track != y.before_track || x.type != y.type || x.data != y.data) return false;
  }
  for (size_t t = 0; t < a.tracks.size(); ++t) {
    const modrun::MidiTrack &x = a.tracks[t], &y = b.tracks[t];
    if (x.end_tick != y.end_tick || x.events.size() != y.events.size()) return false;
    for (size_t e = 0; e < x.events.size(); ++e) {
      if (x.events[e].tick != y.events[e].tick || x.events[e].bytes != y.events[e].bytes) {
        return false;
      }
    }
  }
  return true;
}

// The warnings that tell of a change: all but those of a chunk kept as it is.
std::vector<std::string> Changes(const std::vector<std::string>& warnings) {
  std::vector<std::string> changes;
  for (const std::string& w : warnings) {
    if (w.find("written back as it is") == std::string::npos) changes.push_back(w);
  }
  return changes;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return Quoted(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  std::vector<std::string> warnings;
  MidiSong song;
  try {
    song = modrun::DecodeMidi(input.data(), input.size(), "in.mid", &warnings);
  } catch (const modrun::RunError& e) {
    const std::string message = e.what();
    FUZZ_CHECK(message.rfind("in.mid", 0) == 0 && message.find('\n') == std::string::npos,
               "the error %s does not name the file on one line", Quoted(message).c_str());
    return 0;
  }
  const std::vector<uint8_t> written = modrun::EncodeMidi(song);
  if (Changes(warnings).empty()) {
    FUZZ_CHECK(written == input, "%s read without a warning comes back as %s", Bytes(input).c_str(),
               Bytes(written).c_str());
  }
  std::vector<std::string> again_warnings;
  MidiSong again;
  try {
    again = modrun::DecodeMidi(written.data(), written.size(), "out.mid", &again_warnings);
  } catch (const modrun::RunError& e) {
    FUZZ_CHECK(false, "%s was written as %s, which reads as an error: %s", Bytes(input).c_str(),
               Bytes(written).c_str(), e.what());
  }
  const std::vector<std::string> changes = Changes(again_warnings);
  FUZZ_CHECK(changes.empty(), "%s was written as %s, which warns: %s", Bytes(input).c_str(),
             Bytes(written).c_str(), changes.front().c_str());
  FUZZ_CHECK(SameSong(song, again), "%s was written as %s, which reads as another song",
             Bytes(input).c_str(), Bytes(written).c_str());
  FUZZ_CHECK(modrun::EncodeMidi(again) == written, "%s: the second writing differs",
             Bytes(input).c_str());

  // At any rate a tick's clock goes back to the first tick of its sample:
  // the tick itself wherever a tick lasts a sample or more.
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    for (uint32_t rate : SAMPLE_RATES) {
      const modrun::TempoMap map = modrun::TrackTempoMap(song, t, rate);
      const bool distinct = map.RateForDistinctTicks() <= rate;
      for (uint32_t tick : {uint32_t{0}, song.tracks[t].end_tick}) {
        const uint64_t clock = map.ClockOf(tick);
        const uint32_t back = map.TickOf(clock);
        const bool first = back <= tick && map.ClockOf(back) == clock &&
                           (back == 0 || map.ClockOf(back - 1) < clock);
        FUZZ_CHECK(first && (!distinct || back == tick),
                   "%s: track %zu at %u Hz, tick %u (clock %llu) comes back as %u",
                   Bytes(input).c_str(), t + 1, rate, tick, static_cast<unsigned long long>(clock),
                   back);
      }
    }
  }
  return 0;
}
