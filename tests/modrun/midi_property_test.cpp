// Random valid MIDI files, written here byte by byte, through a module that
// sends back what it gets: each file comes back byte for byte at every
// sample rate, also where many ticks share one sample (1 Hz, high divisions,
// fast tempos, tempos of 0, SMPTE time, format 2).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "file_jobs.h"
#include "fixtures.h"

namespace modrun_test {
namespace {

using Bytes = std::vector<uint8_t>;

class RandomFile {
 public:
  explicit RandomFile(uint32_t seed) : m_random(seed) {}

  Bytes Make() {
    const int format = Pick(3);
    const size_t tracks = format == 0 ? 1 : 1 + Pick(4);
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks)};
    uint16_t division;
    if (Pick(4) == 0) {
      const uint8_t fps[] = {24, 25, 29, 30};
      division = uint16_t((uint8_t(-int8_t(fps[Pick(4)])) << 8) | (1 + Pick(255)));
    } else {
      // Mostly high divisions, where ticks are short.
      division = uint16_t(Pick(2) == 0 ? 1 + Pick(0x7FFF) : 0x7000 + Pick(0x1000));
    }
    file.push_back(uint8_t(division >> 8));
    file.push_back(uint8_t(division));
    for (size_t t = 0; t < tracks; ++t) {
      const Bytes data = Track();
      for (uint8_t c : {'M', 'T', 'r', 'k'}) file.push_back(c);
      for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(data.size() >> shift));
      file.insert(file.end(), data.begin(), data.end());
    }
    return file;
  }

 private:
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }

  // A delta time, now and then in more bytes than it needs, as some files do.
  void Delta(Bytes& out) {
    const uint32_t kind = Pick(10);
    const uint32_t delta = kind < 4   ? 0
                           : kind < 8 ? Pick(8)
                           : kind < 9 ? Pick(2000)
                                      : Pick(1 << 16);
    size_t size = 1;
    while (delta >> (7 * size)) ++size;
    if (size < 4 && Pick(8) == 0) ++size;
    for (size_t k = size; k-- > 0;) {
      const uint8_t group = uint8_t(delta >> (7 * k) & 0x7F);
      out.push_back(k > 0 ? group | 0x80 : group);
    }
  }

  Bytes Track() {
    Bytes out;
    uint8_t running = 0;
    const size_t events = Pick(40);
    for (size_t e = 0; e < events; ++e) {
      Delta(out);
      const uint32_t kind = Pick(20);
      if (kind < 3) {
        // A tempo: 0, a few microseconds, or an ordinary one.
        const uint32_t choice = Pick(4);
        const uint32_t tempo = choice == 0 ? 0 : choice == 1 ? 1 + Pick(50) : 1 + Pick(0xFFFFFF);
        out.insert(out.end(),
                   {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
      } else if (kind < 4) {
        out.insert(out.end(), {0xFF, 0x01, 0x02, 'h', 'i'});
      } else if (kind < 5) {
        out.insert(out.end(), {0xF0, 0x03, 0x7E, 0x09, 0xF7});
      } else {
        const uint8_t status = uint8_t(0x80 + Pick(0x70));
        const bool one = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
        // Running status where it holds (meta and sysex leave it).
        if (status != running || Pick(2) == 0) out.push_back(status);
        running = status;
        out.push_back(uint8_t(Pick(128)));
        if (!one) out.push_back(uint8_t(Pick(128)));
      }
    }
    Delta(out);
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
    return out;
  }

  std::mt19937 m_random;
};

// The longest track's last clock at `rate`.
uint64_t LastClock(const modrun::MidiSong& song, uint32_t rate) {
  uint64_t last = 0;
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    last = std::max(last, modrun::TrackTempoMap(song, t, rate).ClockOf(song.tracks[t].end_tick));
  }
  return last;
}

TEST(MidiProperty, AnEchoGivesEveryRandomFileBackByteForByteAtEveryRate) {
  constexpr int FILES = 2500;
  // Rates above 1 Hz are held to songs this many samples long, to keep the
  // test short; their blocks are the run's cost.
  constexpr uint64_t SAMPLES = 1 << 16;
  const auto start = std::chrono::steady_clock::now();
  std::mt19937 rates(7);
  size_t shared = 0, runs = 0;  // runs where some ticks of a track share a sample
  for (int n = 0; n < FILES; ++n) {
    const Bytes file = RandomFile(uint32_t(n)).Make();
    std::vector<std::string> warnings;
    const modrun::MidiSong song =
        modrun::DecodeMidi(file.data(), file.size(), "random.mid", &warnings);
    ASSERT_EQ(warnings, std::vector<std::string>{}) << "file " << n;
    // 1 Hz, and a rate up to where the song is SAMPLES long, spread evenly
    // over the logarithm.
    const double seconds = double(LastClock(song, 1000000)) / 1e6;
    const double top = std::clamp(double(SAMPLES) / std::max(seconds, 1e-9), 2.0, 1e6);
    const uint32_t rate = uint32_t(
        std::exp(std::uniform_real_distribution<double>(std::log(2.0), std::log(top))(rates)));
    for (uint32_t r : {1u, rate}) {
      SCOPED_TRACE("file " + std::to_string(n) + " at " + std::to_string(r) + " Hz");
      modrun::MidiJob job;
      job.library = PROBE_PATH;
      job.in = "random.mid";
      job.sample_rate = r;
      const modrun::MidiResult result = modrun::RunMidiSong(job, song, {});
      EXPECT_EQ(result.warnings, std::vector<std::string>{});
      EXPECT_EQ(result.placed_by_clock, 0u);
      ASSERT_EQ(modrun::EncodeMidi(result.out), file);
      ++runs;
      for (size_t t = 0; t < song.tracks.size(); ++t) {
        if (modrun::TrackTempoMap(song, t, r).RateForDistinctTicks() > r) {
          ++shared;
          break;
        }
      }
    }
  }
  // Most runs put several ticks on one sample, where a clock alone could not
  // tell them apart.
  EXPECT_GT(shared, runs / 2);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds", std::to_string(took));
}

}  // namespace
}  // namespace modrun_test
