#include "demo_material.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace modrun::demo {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr uint32_t TICKS = 480;  // a quarter
constexpr uint32_t BAR = 4 * TICKS;
constexpr uint32_t CONTROL_RATE = 44100;

// A MIDI meta event: 0xFF, the type, the length, then the text. The length is written as a single
// byte, which in MIDI's variable-length form holds up to 127, so text must not be longer than
// that.
std::vector<uint8_t> Text(uint8_t type, const std::string& text) {
  std::vector<uint8_t> bytes(3 + text.size());
  bytes[0] = 0xFF;
  bytes[1] = type;
  bytes[2] = uint8_t(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + 3);
  return bytes;
}

Sound Make(uint32_t rate, int channels, size_t frames) {
  Sound sound;
  sound.sample_rate = rate;
  sound.channels = channels;
  sound.samples.assign(frames * channels, 0.0f);
  return sound;
}

// Three partials; the 3rd harmonic keeps a single rising zero crossing a period.
double Wave(double phase) { return 0.8 * (std::sin(phase) + 0.2 * std::sin(3.0 * phase)); }

}  // namespace

MidiSong Phrase() {
  MidiSong song;
  song.format = 1;
  song.division = TICKS;

  MidiTrack tempo;
  tempo.events.push_back({0, Text(0x03, "tempo")});
  tempo.events.push_back({0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}});  // 4/4
  tempo.events.push_back({0, TempoEvent(500000)});               // 120 a minute
  tempo.events.push_back({2 * BAR, TempoEvent(666667)});         // 90 a minute
  tempo.end_tick = 4 * BAR;
  song.tracks.push_back(tempo);

  MidiTrack melody;
  std::vector<MidiEvent>& e = melody.events;
  e.push_back({0, Text(0x03, "melody")});
  e.push_back({0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});  // General MIDI on
  e.push_back({0, {0xC0, 0}});
  e.push_back({0, {0xB0, 7, 100}});
  // Eighths up two octaves and down again; velocities from 1 to 127 and back.
  const uint8_t notes[] = {57, 60, 64, 69, 72, 76, 81, 84, 88, 84, 81, 76, 72, 69, 64, 60};
  const uint8_t velocities[] = {1, 16, 32, 40, 48, 64, 80, 96, 127, 112, 96, 80, 64, 48, 32, 16};
  const uint32_t eighth = TICKS / 2;
  for (size_t i = 0; i < 16; ++i) {
    // Notes start 360 ticks apart and sound for 240, leaving a gap of 120 before the next.
    // Multiplying before dividing keeps this exact.
    const uint32_t at = static_cast<uint32_t>(i) * eighth * 3 / 2;
    e.push_back({at, {0x90, notes[i], velocities[i]}});
    if (i == 8) e.push_back({at, {0xE0, 0x00, 0x50}});  // bend up at the top
    if (i == 9) e.push_back({at, {0xE0, 0x00, 0x40}});
    e.push_back({at + eighth, {0x80, notes[i], 64}});
  }
  // 16 * 360 = 5760 ticks, exactly three bars, so the chord fills the fourth.
  const uint32_t end = 16 * eighth * 3 / 2;
  e.push_back({end, Text(0x06, "chord")});
  e.push_back({end, {0xB0, 64, 127}});  // sustain
  for (uint8_t note : {57, 64, 69})
    e.push_back({end, {0x90, note, uint8_t(note == 69 ? 127 : 100)}});
  e.push_back({end + 2 * TICKS, {0xD0, 90}});
  for (uint8_t note : {57, 64, 69}) e.push_back({end + BAR, {0x90, note, 0}});  // note-on 0 ends it
  e.push_back({end + BAR, {0xB0, 64, 0}});
  // File order is tick order; the pairs above interleave.
  std::stable_sort(e.begin(), e.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  // Half a bar beyond the end of the chord, which leaves time for its release to sound.
  melody.end_tick = 4 * BAR + BAR / 2;
  song.tracks.push_back(melody);
  return song;
}

Sound Pluck() {
  const uint32_t rate = 22050;
  // 13230 frames, 0.6 s; multiplying first avoids a fraction in integer arithmetic.
  Sound sound = Make(rate, 1, rate * 6 / 10);
  for (size_t i = 0; i < sound.Frames(); ++i) {
    const double t = double(i) / rate;
    double v = 0.0;
    // Six harmonics of 220 Hz, the higher ones weaker and faster to die away. The phase offset of
    // 0.3 * h makes the very first frame non-zero, which EndRow needs, as it expects sound from
    // frame 0.
    for (int h = 1; h <= 6; ++h)
      v += std::exp(-t * (4.0 + 3.0 * h)) * std::sin(2 * PI * 220.0 * h * t + 0.3 * h) / h;
    sound.samples[i] = static_cast<float>(0.6 * v);
  }
  return sound;
}

Sound Cycle() {
  const double period = 44100.0 / CYCLE_FREQUENCY;
  // Frames 0 to 100 of a period slightly longer than 100 frames, about 100.23 at 440 Hz. The
  // remaining fraction after the last frame is what the loop setting has to supply.
  Sound sound = Make(44100, 1, 101);
  for (size_t i = 0; i < sound.Frames(); ++i) {
    sound.samples[i] = static_cast<float>(Wave(2 * PI * double(i) / period));
  }
  return sound;
}

Sound Chord() {
  const uint32_t rate = 48000;
  Sound sound = Make(rate, 2, rate / 2);
  const double left[] = {220.0, 277.18, 329.63};
  const double right[] = {329.63, 440.0, 554.37};
  for (size_t i = 0; i < sound.Frames(); ++i) {
    const double t = double(i) / rate;
    // Faded in and out, so that cycling over the whole sample does not click.
    const double envelope = std::sin(PI * double(i) / double(sound.Frames()));
    double l = 0.0, r = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Three sines of at most 1 each, scaled by 0.25, keep a side within 0.75.
      l += std::sin(2 * PI * left[k] * t);
      r += std::sin(2 * PI * right[k] * t);
    }
    sound.samples[2 * i] = static_cast<float>(0.25 * envelope * l);
    sound.samples[2 * i + 1] = static_cast<float>(0.25 * envelope * r);
  }
  return sound;
}

Sound RateSweep() {
  Sound sound = Make(CONTROL_RATE, 1, static_cast<size_t>(SWEEP_SECONDS * CONTROL_RATE));
  for (size_t i = 0; i < sound.Frames(); ++i) {
    // The ratio grows by a constant factor per frame, so the pitch rises evenly; halfway it is the
    // geometric mean of the two ends. SWEEP_TO itself is approached but not reached, as i stays
    // below the frame count.
    const double ratio = SWEEP_FROM * std::pow(SWEEP_TO / SWEEP_FROM, double(i) / sound.Frames());
    // Stored as a tenth of the ratio, so 1.0 becomes 0.1; EndRow multiplies by 10 to get it back.
    sound.samples[i] = static_cast<float>(ratio / 10.0);
  }
  return sound;
}

Sound RateVibrato() {
  Sound sound = Make(CONTROL_RATE, 1, 2 * CONTROL_RATE);
  for (size_t i = 0; i < sound.Frames(); ++i) {
    const double ratio =
        1.0 + VIBRATO_DEPTH * std::sin(2 * PI * VIBRATO_HZ * double(i) / CONTROL_RATE);
    sound.samples[i] = static_cast<float>(ratio / 10.0);
  }
  return sound;
}

std::vector<double> RisingCrossings(const Sound& sound, int channel, size_t from, size_t to) {
  std::vector<double> crossings;
  to = std::min(to, sound.Frames());
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
    const float a = sound.samples[(i - 1) * sound.channels + channel];
    const float b = sound.samples[i * sound.channels + channel];
    if (a < 0.0f && b >= 0.0f) crossings.push_back(double(i - 1) + a / (a - b));
  }
  return crossings;
}

double MeanFrequency(const std::vector<double>& crossings, uint32_t rate) {
  if (crossings.size() < 2) return 0.0;
  return double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

}  // namespace modrun::demo
