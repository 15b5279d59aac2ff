// The demo's built-in material, made in code: a short MIDI phrase, a few
// samples and two rate signals.
#pragma once

#include <cstdint>

#include "midi_file.h"
#include "sound_file.h"

namespace modrun::demo {

// Two bars at 120 beats a minute and two at 90 over a tempo track; the
// melody track rises from velocity 1 to 127 and falls again, with a program
// change, controllers, pitch bend, sysex and meta events on the way.
MidiSong Phrase();

// A plucked 220 Hz tone, mono at 22050 Hz, 0.6 s: plays at its own pitch
// in a 44100 Hz run through the store's rate factor.
Sound Pluck();

// One cycle of a 440 Hz wave at 44100 Hz: 101 values of a period of
// 100.227 values. A loop reaching CYCLE_LOOP_FRACTION past the last value
// makes it repeat at exactly 440 Hz.
Sound Cycle();
constexpr double CYCLE_FREQUENCY = 440.0;
constexpr double CYCLE_LOOP_FRACTION = 44100.0 / CYCLE_FREQUENCY - 100.0;

// A chord, stereo at 48000 Hz, 0.5 s, voiced differently left and right.
Sound Chord();

// Rate signals for the rate pin, as sample values (0.1 is a ratio of 1),
// 2 s at 44100 Hz.
Sound RateSweep();    // ratio 0.5 rising to 2
Sound RateVibrato();  // ratio 1 +- VIBRATO_DEPTH, VIBRATO_HZ times a second
constexpr double SWEEP_FROM = 0.5, SWEEP_TO = 2.0, SWEEP_SECONDS = 2.0;
constexpr double VIBRATO_DEPTH = 0.03, VIBRATO_HZ = 5.0;

// Instants of the rising zero crossings of one channel between two frames,
// in frames, each placed between its two samples.
std::vector<double> RisingCrossings(const Sound& sound, int channel, size_t from, size_t to);
// The mean frequency of those crossings at a sample rate; 0 with fewer than two.
double MeanFrequency(const std::vector<double>& crossings, uint32_t rate);

}  // namespace modrun::demo
