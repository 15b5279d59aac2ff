// The routines again for callgrind, which counts their instructions: each
// set-up runs a fixed number of passes with collection switched on around
// them only, and is dumped under its name and the samples it produced.
// Run it through instructions.sh, which reads the dumps.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <memory>
#include <string>

#include "anchors.h"
#include "scenes.h"
#include "sehost/pins.h"

namespace {

using namespace bench;

constexpr int32_t PASSES = 4;
// Eight rounds of the 128 velocities.
constexpr int32_t NOTES = 1024;
constexpr int32_t BUILDS = 64;

// Counts what `run` does; `items` is what it produced, for the per-item figure.
template <typename Run>
void Count(const std::string& name, long items, Run&& run) {
  // The toggle flips collection instead of setting it, so collection must be off on entry, as
  // callgrind's --collect-atstart=no leaves it. The second toggle then returns it to off, and
  // whatever runs between two calls of Count stays out of the figures.
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  run();
  CALLGRIND_TOGGLE_COLLECT;
  // Built after collection is off, so the string work is not counted. The bar separates the name
  // from the item count in the dump's label.
  const std::string label = name + "|" + std::to_string(items);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string korvath_path = argc > 1 ? argv[1] : KORVATH_LIBRARY;
  const std::string tamsel_path = argc > 2 ? argv[2] : TAMSEL_LIBRARY;
  std::string error;
  auto korvath = host::ModuleLibrary::Load(korvath_path, &error);
  // Tamsel is tried only once Korvath has loaded, so `error` still holds the message of the load
  // that failed.
  auto tamsel = korvath != nullptr ? host::ModuleLibrary::Load(tamsel_path, &error) : nullptr;
  if (korvath == nullptr || tamsel == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const long samples = long(PASSES) * PASS_SAMPLES;
  for (const Setup& setup : Setups()) {
    Player player(*korvath, setup);
    if (!player.ok()) {
      std::fprintf(stderr, "%s: %s\n", setup.name, player.error().c_str());
      return 1;
    }
    player.Apply();
    player.Pass();  // warmed up, uncounted
    Count(std::string("korvath/") + setup.name, samples, [&] {
      for (int32_t p = 0; p < PASSES; ++p) player.Pass();
    });

    const float* l = player.LeftValues();
    // Mono has one channel of values, so `r` repeats `l` and the two-block copy has a source for
    // its right side.
    const float* r = setup.stereo ? player.RightValues() : l;
    float* left = player.host().Buffer(pin::LEFT);
    float* right = player.host().Buffer(pin::RIGHT);
    const std::string channels = setup.stereo ? "stereo" : "mono";
    if (setup.play == Play::Copy) {
      Count("anchor/two memcpy " + channels, samples, [&] {
        for (int32_t p = 0; p < PASSES; ++p) MemcpyPass(l, r, left, right);
      });
    }
    if (setup.play == Play::Lerp) {
      char what[32];
      std::snprintf(what, sizeof what, "%s %.1f", channels.c_str(), double(setup.increment));
      const int64_t increment = FixedIncrement(setup.increment);
      Count(std::string("anchor/scalar loop ") + what, samples, [&] {
        for (int32_t p = 0; p < PASSES; ++p) {
          ScalarLerpPass(l, r, setup.stereo, increment, left, right);
        }
      });
      // Built outside Count, so copying the record into the converter's own input is not charged
      // to the conversion.
      LinearConverter converter(l, r, setup.stereo);
      const std::vector<double> increments = FixedIncrements(setup.increment);
      Count(std::string("anchor/SRC_LINEAR ") + what, samples, [&] {
        for (int32_t p = 0; p < PASSES; ++p) converter.Pass(increments);
      });
    }
    if (setup.play == Play::Modulated) {
      ModulatedPasses passes(player.RateStream(), host::VOLTS_PER_SAMPLE_UNIT);
      // The chain depends on the rate stream and not on the channels, so one count with the mono
      // set-up serves both.
      if (!setup.stereo) {
        Count("anchor/position chain", samples, [&] {
          for (int32_t p = 0; p < PASSES; ++p) passes.Chain();
        });
        Count("anchor/chain with floors", samples, [&] {
          for (int32_t p = 0; p < PASSES; ++p) passes.ChainWithFloors();
        });
      }
      Count("anchor/interpolation modulated " + channels, samples, [&] {
        for (int32_t p = 0; p < PASSES; ++p) passes.Interpolate(l, r, setup.stereo, left, right);
      });
    }
    if (setup.play == Play::Silence) {
      player.host().RunBlock();  // it asks to sleep
      Count("korvath/asleep", samples, [&] {
        // RunBlock advances one block, so the loop runs passes times blocks to match the sample
        // count given to Count.
        for (int32_t b = 0; b < PASSES * PASS_BLOCKS; ++b) player.host().RunBlock();
      });
      Count("anchor/two memset", samples, [&] {
        for (int32_t p = 0; p < PASSES; ++p) MemsetPass(left, right);
      });
    }
  }

  Curve notes(*tamsel, DEFAULT_CURVE);
  if (!notes.ok()) {
    std::fprintf(stderr, "Tamsel: %s\n", notes.error().c_str());
    return 1;
  }
  SEModuleInstance* record = notes.host().Record();
  Count("tamsel/note-on", NOTES, [&] {
    for (int32_t n = 0; n < NOTES; ++n) {
      // A note-on word: status 0x90 in the low byte, note 60 above it, then the velocity, which
      // wraps at 128, so n = 200 sends 72.
      SEModuleEvent event{0, EVT_MIDI, 0x90 | (60 << 8) | ((n & 127) << 16), 0,
                          tamsel_pin::MIDI_IN};
      record->event_handler(record->object, &event);
    }
  });
  NoteAnchor anchor(record);
  // The volatile pointer has to be read again for every call, so the compiler cannot see its
  // target and inline Entry. The anchor thus pays for an indirect call, as the handler call above
  // does.
  SEEventEntry volatile entry = &NoteAnchor::Entry;
  Count("anchor/table read + host call", NOTES, [&] {
    for (int32_t n = 0; n < NOTES; ++n) {
      SEModuleEvent event{0, EVT_MIDI, 0x90 | (60 << 8) | ((n & 127) << 16), 0,
                          tamsel_pin::MIDI_IN};
      entry(&anchor, &event);
    }
  });
  const std::string curve23 = Curve23();
  // Items here are curve points, two for the default curve, so the figure comes out per point and
  // not per build.
  Count("tamsel/build default", BUILDS * 2, [&] {
    for (int32_t b = 0; b < BUILDS; ++b) notes.Shape(DEFAULT_CURVE);
  });
  Count("tamsel/build 23 points", BUILDS * 23, [&] {
    for (int32_t b = 0; b < BUILDS; ++b) notes.Shape(curve23.c_str());
  });
  return 0;
}
