// Korvath's processing routines and Tamsel's note-on and table build, timed
// through the libraries' exported entries beside the anchors that bound
// them, in one process and on the same data; then a table of each routine's
// time per output sample against its anchors and targets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anchors.h"
#include "quiet_host.h"
#include "scenes.h"
#include "sehost/pins.h"

namespace {

using namespace bench;

// Keeps the fastest repetition of each benchmark, in CPU nanoseconds per
// item, and shows one line per benchmark: the median of its repetitions, or
// its one run.
class Summary : public benchmark::ConsoleReporter {
 public:
  // Does two jobs on each batch of runs: picks the lines to print, and lowers the stored best time
  // of each benchmark, which Best hands to the tables after the run.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool single = run.repetitions <= 1;
      // With repetitions, the single repetitions and the other aggregates are hidden and the
      // median stands for them. Without repetitions there is no median, so the one run is shown.
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : single) {
        shown.push_back(run);
      }
      // Aggregates are statistics and not measurements, a failed run has no valid time, and zero
      // iterations would divide by zero below.
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      // The function name leaves out suffixes that the library adds to a full benchmark name, such
      // as the repetition count, so it matches the name given to Register.
      const auto items = m_items.find(run.run_name.function_name);
      if (items == m_items.end()) continue;
      // The accumulated time is in seconds over all iterations: 0.5 s over 1000 iterations of 1000
      // items is 500 ns per item.
      const double ns = run.cpu_accumulated_time * 1e9 / double(run.iterations) / items->second;
      // emplace leaves an existing entry alone, so the minimum below works for the first run,
      // compared with itself, and for later ones.
      auto best = m_best.emplace(run.run_name.function_name, ns).first;
      best->second = std::min(best->second, ns);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Items(const std::string& name, double items) { m_items[name] = items; }
  double Best(const std::string& name) const {
    const auto found = m_best.find(name);
    // A benchmark that did not run, for instance because a filter left it out, yields NaN, which
    // carries through the ratios and prints as nan instead of stopping the tables.
    return found != m_best.end() ? found->second : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  std::map<std::string, double> m_items;
  std::map<std::string, double> m_best;
};

// Shared by the whole program: Register stores the item counts here, the benchmark run adds the
// times, and the Print functions read them. A name must be spelled alike in all three places,
// since text is the one link between them.
Summary summary;

void Register(const std::string& name, double items, std::function<void(benchmark::State&)> body) {
  // The same count feeds the tables and, through SetItemsProcessed, the console's rate, so the two
  // agree. It must be the number of items in one iteration of `body`.
  summary.Items(name, items);
  // `body` is captured by value because it is called during the run, long after Register has
  // returned.
  benchmark::RegisterBenchmark(name.c_str(), [body, items](benchmark::State& state) {
    body(state);
    state.SetItemsProcessed(int64_t(double(state.iterations()) * items));
  });
}

// Everything the benchmarks run on, made before the first one runs.
struct Modules {
  std::vector<std::unique_ptr<Player>> players;  // in the order of Setups()
  std::unique_ptr<Curve> note_curve;
  std::unique_ptr<Curve> build_curve;
};

struct Fixtures {
  // The registered bodies hold bare pointers to the objects owned here, so a Fixtures must outlive
  // the run. Holding them through unique_ptr keeps each object at its address when a vector grows
  // or the owner is moved into it.
  Modules now, baseline;
  std::vector<std::unique_ptr<LinearConverter>> converters;
  std::vector<std::unique_ptr<ModulatedPasses>> passes;
  // Kept as a member because the build benchmarks store its character pointer and not a copy of
  // the text.
  std::string curve23 = Curve23();
};

constexpr int32_t NOTES = 128;  // one of each velocity per iteration

// Status in the low byte, note in the second, velocity in the third: velocity 100 gives 0x643C90.
int32_t NoteOnWord(int32_t velocity) { return 0x90 | (60 << 8) | (velocity << 16); }

// The modules' own benchmarks, their names after `prefix`.
bool RegisterModules(Modules& m, const std::string& prefix, const char* curve23,
                     const host::ModuleLibrary& korvath, const host::ModuleLibrary& tamsel) {
  for (const Setup& setup : Setups()) {
    auto player = std::make_unique<Player>(korvath, setup);
    if (!player->ok()) {
      std::fprintf(stderr, "%s: %s\n", setup.name, player->error().c_str());
      return false;
    }
    player->Apply();
    Player* p = player.get();
    Register(prefix + "korvath/" + setup.name, PASS_SAMPLES, [p](benchmark::State& state) {
      for (auto _ : state) {
        p->Pass();
        // Makes the compiler treat memory as read and changed here, so output that the next
        // iteration overwrites cannot be dropped as dead stores.
        benchmark::ClobberMemory();
      }
    });
    // Ties the selection benchmark to a single set-up, so its name is registered once per library
    // pair.
    if (setup.play == Play::Modulated && setup.stereo) {
      // New content in the slot, as the store signals it: the selection,
      // with its check that the record's values can be read, and the
      // routine's choice; no sample is played.
      Register(prefix + "korvath/select record", 1, [p](benchmark::State& state) {
        for (auto _ : state) p->NewContent();
      });
    }
    if (setup.play == Play::Silence) {
      // Asleep: the module asked to sleep, and the host no longer calls it.
      Register(prefix + "korvath/asleep", PASS_SAMPLES, [p](benchmark::State& state) {
        // Run before the timed loop, since the module has to process a silent block before it can
        // ask to sleep. The body may be entered several times while the library settles on an
        // iteration count, so it sets this up anew each time.
        p->host().RunBlock();
        // An error raised before the loop keeps the loop from running, and ReportRuns then leaves
        // the run out of the best times.
        if (!p->host().Asleep()) state.SkipWithError("the silent module did not ask to sleep");
        for (auto _ : state) {
          for (int32_t b = 0; b < PASS_BLOCKS; ++b) p->host().RunBlock();
          benchmark::ClobberMemory();
        }
      });
    }
    m.players.push_back(std::move(player));
  }

  m.note_curve = std::make_unique<Curve>(tamsel, DEFAULT_CURVE);
  // A second curve for the build benchmarks, so that reshaping it leaves the note-on benchmark's
  // curve as it was, whatever order they run in.
  m.build_curve = std::make_unique<Curve>(tamsel, DEFAULT_CURVE);
  if (!m.note_curve->ok()) {
    std::fprintf(stderr, "Tamsel: %s\n", m.note_curve->error().c_str());
    return false;
  }
  // Entered as the anchor below is: an event built in place, through the entry.
  Curve* notes = m.note_curve.get();
  Register(prefix + "tamsel/note-on", NOTES, [notes](benchmark::State& state) {
    SEModuleInstance* record = notes->host().Record();
    for (auto _ : state) {
      for (int32_t v = 0; v < NOTES; ++v) {
        SEModuleEvent event{0, EVT_MIDI, NoteOnWord(v), 0, tamsel_pin::MIDI_IN};
        record->event_handler(record->object, &event);
      }
    }
    // Guards against timing a handler that ignores its events: the host must have seen at least
    // one message.
    if (notes->host().midi_sent == 0) state.SkipWithError("no note went out");
  });
  Curve* builds = m.build_curve.get();
  Register(prefix + "tamsel/build default", 1, [builds](benchmark::State& state) {
    for (auto _ : state) builds->Shape(DEFAULT_CURVE);
  });
  // One item is one whole build here, and PrintSummary divides by the number of points.
  Register(prefix + "tamsel/build 23 points", 1, [builds, curve23](benchmark::State& state) {
    for (auto _ : state) builds->Shape(curve23);
  });
  return true;
}

// The anchors, on the data and into the output blocks of the routines they
// stand beside.
bool RegisterAnchors(Fixtures& f) {
  // Works on the players of the current libraries, so RegisterModules has to have filled f.now
  // first. The anchors are registered once even when a baseline is given.
  for (const auto& player : f.now.players) {
    Player* p = player.get();
    const Setup& setup = p->setup();
    const float* l = p->LeftValues();
    const float* r = setup.stereo ? p->RightValues() : l;
    float* left = p->host().Buffer(pin::LEFT);
    float* right = p->host().Buffer(pin::RIGHT);
    const std::string channels = setup.stereo ? "stereo" : "mono";
    // A local copy for the lambdas: capturing `setup` with [=] would copy the whole Setup it
    // refers to.
    const bool stereo = setup.stereo;
    if (setup.play == Play::Copy) {
      Register("anchor/two memcpy " + channels, PASS_SAMPLES, [=](benchmark::State& state) {
        for (auto _ : state) {
          MemcpyPass(l, r, left, right);
          benchmark::ClobberMemory();
        }
      });
    }
    if (setup.play == Play::Lerp || setup.play == Play::Modulated) {
      const bool modulated = setup.play == Play::Modulated;
      char increment[16];
      // The leading space and single decimal build names such as "mono 0.7", which the rows in
      // PrintSummary must match to the letter.
      std::snprintf(increment, sizeof increment, " %.1f", double(setup.increment));
      const std::string what = modulated ? "modulated " + channels : channels + increment;
      auto converter = std::make_unique<LinearConverter>(l, r, stereo);
      if (!converter->ok()) {
        std::fprintf(stderr, "SRC_LINEAR: %s\n", converter->error().c_str());
        return false;
      }
      LinearConverter* c = converter.get();
      f.converters.push_back(std::move(converter));
      // The converter takes one ratio per block, so a rate that changes at each sample is reduced
      // to each block's mean. Its modulated figure is therefore for less detailed work than the
      // scalar loop's.
      const std::vector<double> increments =
          modulated ? MeanIncrements(p->RateStream()) : FixedIncrements(setup.increment);
      // `increments` is captured by value, since the local vector is gone by the time the
      // benchmark runs.
      Register("anchor/SRC_LINEAR " + what, PASS_SAMPLES, [c, increments](benchmark::State& state) {
        for (auto _ : state) {
          if (!c->Pass(increments)) state.SkipWithError("SRC_LINEAR gave a short block");
          benchmark::ClobberMemory();
        }
      });
      if (modulated) {
        const float* rate = p->RateStream();
        Register("anchor/scalar loop " + what, PASS_SAMPLES, [=](benchmark::State& state) {
          for (auto _ : state) {
            ScalarModulatedPass(l, r, stereo, rate, host::VOLTS_PER_SAMPLE_UNIT, left, right);
            benchmark::ClobberMemory();
          }
        });
        // Built here and not in the timed body, because the constructor works out the indices and
        // weights of a whole pass. It keeps the pointer to the player's rate stream, so the player
        // must stay alive alongside it.
        f.passes.push_back(std::make_unique<ModulatedPasses>(rate, host::VOLTS_PER_SAMPLE_UNIT));
        ModulatedPasses* passes = f.passes.back().get();
        // The chain is the same for both channel counts.
        if (!stereo) {
          Register("anchor/position chain", PASS_SAMPLES, [passes](benchmark::State& state) {
            for (auto _ : state) {
              passes->Chain();
              benchmark::ClobberMemory();
            }
          });
          Register("anchor/chain with floors", PASS_SAMPLES, [passes](benchmark::State& state) {
            for (auto _ : state) {
              passes->ChainWithFloors();
              benchmark::ClobberMemory();
            }
          });
        }
        Register("anchor/interpolation " + what, PASS_SAMPLES, [=](benchmark::State& state) {
          for (auto _ : state) {
            passes->Interpolate(l, r, stereo, left, right);
            benchmark::ClobberMemory();
          }
        });
      } else {
        const int64_t increment = FixedIncrement(setup.increment);
        Register("anchor/scalar loop " + what, PASS_SAMPLES, [=](benchmark::State& state) {
          for (auto _ : state) {
            ScalarLerpPass(l, r, stereo, increment, left, right);
            benchmark::ClobberMemory();
          }
        });
      }
    }
    if (setup.play == Play::Silence) {
      Register("anchor/two memset", PASS_SAMPLES, [=](benchmark::State& state) {
        for (auto _ : state) {
          MemsetPass(left, right);
          benchmark::ClobberMemory();
        }
      });
    }
  }
  Curve* notes = f.now.note_curve.get();
  Register("anchor/table read + host call", NOTES, [notes](benchmark::State& state) {
    // Uses the note curve's own host record, so the anchor's messages reach the same host as those
    // of the measured note-on.
    NoteAnchor anchor(notes->host().Record());
    // Volatile, so that each call goes through a freshly loaded pointer and Entry cannot be
    // inlined into the loop.
    SEEventEntry volatile entry = &NoteAnchor::Entry;
    for (auto _ : state) {
      for (int32_t v = 0; v < NOTES; ++v) {
        SEModuleEvent event{0, EVT_MIDI, NoteOnWord(v), 0, tamsel_pin::MIDI_IN};
        entry(&anchor, &event);
      }
    }
  });
  return true;
}

struct Row {
  const char* routine;
  const char* anchor;
  double limit;  // the target for routine/anchor; NaN: none
  const char* target;
};

void PrintSummary() {
  const double none = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  const Row rows[] = {
      {"copy mono", "two memcpy mono", 1.5, "<= 1.5x"},
      {"copy stereo", "two memcpy stereo", 1.5, "<= 1.5x"},
      {"lerp mono 0.7", "SRC_LINEAR mono 0.7", 1.0 / 15, ">= 15x faster"},
      {"lerp mono 0.7", "scalar loop mono 0.7", 1.0, "faster"},
      {"lerp mono 1.5", "SRC_LINEAR mono 1.5", 1.0 / 15, ">= 15x faster"},
      {"lerp mono 1.5", "scalar loop mono 1.5", 1.0, "faster"},
      {"lerp stereo 0.7", "SRC_LINEAR stereo 0.7", 1.0 / 15, ">= 15x faster"},
      {"lerp stereo 0.7", "scalar loop stereo 0.7", 1.0, "faster"},
      {"lerp stereo 1.5", "SRC_LINEAR stereo 1.5", 1.0 / 15, ">= 15x faster"},
      {"lerp stereo 1.5", "scalar loop stereo 1.5", 1.0, "faster"},
      {"modulated mono", "SRC_LINEAR modulated mono", none, ""},
      {"modulated mono", "scalar loop modulated mono", none, ""},
      {"modulated mono", "korvath/lerp mono 0.7", 2.0, "<= 2x"},
      {"modulated mono", "korvath/lerp mono 1.5", 2.0, "<= 2x"},
      {"modulated stereo", "SRC_LINEAR modulated stereo", none, ""},
      {"modulated stereo", "scalar loop modulated stereo", none, ""},
      {"modulated stereo", "korvath/lerp stereo 0.7", 2.0, "<= 2x"},
      {"modulated stereo", "korvath/lerp stereo 1.5", 2.0, "<= 2x"},
      {"gate split, copy mono", "korvath/copy mono", none, ""},
      {"silent path", "two memset", none, ""},
      {"silence", "two memset", none, ""},
      {"asleep", "two memset", none, ""},
  };
  // clang-format on
  auto best = [](const std::string& name) {
    // A name without a slash is looked up under "anchor/". One with a slash is taken whole, which
    // lets a row compare a routine with another routine, such as "korvath/copy mono".
    return summary.Best(name.find('/') == std::string::npos ? "anchor/" + name : name);
  };
  std::printf("\nKorvath, ns per output sample (fastest repetition, CPU time):\n");
  std::printf("%-24s %8s  %-30s %8s %8s  %s\n", "routine", "ns", "anchor", "ns", "ratio", "target");
  for (const Row& row : rows) {
    const double routine = summary.Best(std::string("korvath/") + row.routine);
    const double anchor = best(row.anchor);
    // Below 1 the routine is faster than its anchor. At 0.05 ns against 0.9 ns the ratio is 0.056,
    // which is within 1/15, or 0.067, and so meets "15x faster".
    const double ratio = routine / anchor;
    std::string verdict;
    // NaN is the one value unequal to itself, so rows without a limit get no verdict.
    if (row.limit == row.limit) verdict = ratio <= row.limit ? "  met" : "  NOT met";
    std::printf("%-24s %8.3f  %-30s %8.3f %8.3f  %s%s\n", row.routine, routine, row.anchor, anchor,
                ratio, row.target, verdict.c_str());
  }
  // The two-pass floor: no routine that works out a stretch's positions and
  // then interpolates them can beat the two passes done alone.
  std::printf("\nModulated play against its two-pass floor, ns per output sample:\n");
  std::printf("%-24s %8s %8s %8s %8s %8s  %10s %8s\n", "routine", "ns", "chain", "interp", "floor",
              "ratio", "w/ floors", "ratio");
  // One chain figure serves both rows, since the positions do not depend on the channel count; the
  // interpolation is looked up per channel count.
  const double chain = summary.Best("anchor/position chain");
  const double floors = summary.Best("anchor/chain with floors");
  for (const char* channels : {"mono", "stereo"}) {
    const std::string what = std::string("modulated ") + channels;
    const double routine = summary.Best("korvath/" + what);
    const double interp = summary.Best("anchor/interpolation " + what);
    // With a chain of 0.5 and an interpolation of 0.3 the floor is 0.8, so a routine at 1.0 prints
    // a ratio of 1.25. The last two columns repeat this with the chain that also works out floors
    // and weights.
    std::printf("%-24s %8.3f %8.3f %8.3f %8.3f %8.3f  %10.3f %8.3f\n", what.c_str(), routine, chain,
                interp, chain + interp, routine / (chain + interp), floors + interp,
                routine / (floors + interp));
  }

  // This benchmark counts one item per selection, so its best time is in nanoseconds per selection
  // and dividing by 1000 gives microseconds.
  std::printf(
      "\nSelecting a stereo record of %d values a channel (new content in its slot): %.2f us\n",
      RECORD_LENGTH, summary.Best("korvath/select record") / 1000.0);

  const double note = summary.Best("tamsel/note-on");
  const double anchor = summary.Best("anchor/table read + host call");
  std::printf("\nTamsel:\n");
  std::printf("%-24s %8.2f ns   %-30s %8.2f ns  ratio %.2f\n", "note-on", note,
              "table read + host call", anchor, note / anchor);
  // Times of whole builds; the divisors 2 and 23 below are the point counts and must follow the
  // curves if those change.
  const double build_default = summary.Best("tamsel/build default");
  const double build23 = summary.Best("tamsel/build 23 points");
  std::printf("%-24s %8.1f ns   %8.1f ns per point\n", "build default (2 points)", build_default,
              build_default / 2);
  std::printf("%-24s %8.1f ns   %8.1f ns per point   target well under 1000 ns per point\n",
              "build 23 points", build23, build23 / 23);
}

// Against the baseline libraries: each routine's time now and then.
void PrintBaseline() {
  // These are the names registered with an empty prefix. The same names after "baseline/" find the
  // other pair's times, so both sides must be registered by RegisterModules.
  std::vector<std::string> names;
  for (const Setup& setup : Setups()) names.push_back(std::string("korvath/") + setup.name);
  for (const char* name :
       {"korvath/asleep", "tamsel/note-on", "tamsel/build default", "tamsel/build 23 points"}) {
    names.push_back(name);
  }
  std::printf("\nAgainst the baseline (ns per sample, note or build):\n");
  std::printf("%-32s %10s %10s %8s\n", "routine", "now", "baseline", "now/then");
  for (const std::string& name : names) {
    const double now = summary.Best(name);
    const double then = summary.Best("baseline/" + name);
    // Below 1 means faster than the baseline: 0.9 now against 1.2 then prints 0.750.
    std::printf("%-32s %10.3f %10.3f %8.3f\n", name.c_str(), now, then, now / then);
  }
}

}  // namespace

// korvath_bench [benchmark flags] [Korvath Tamsel [baseline Korvath, Tamsel]]:
// the built libraries by default; with a baseline pair, its routines run in
// the same process too, for a before and after in one run.
int main(int argc, char** argv) {
  // Takes the flags it knows out of argv and lowers argc, so the arguments left over can be read
  // as library paths.
  benchmark::Initialize(&argc, argv);
  const char* paths[4] = {KORVATH_LIBRARY, TAMSEL_LIBRARY, nullptr, nullptr};
  // Paths given replace the defaults from the left, so a baseline needs all four; the bound keeps
  // the index within the array.
  for (int k = 1; k < argc && k <= 4; ++k) paths[k - 1] = argv[k];
  std::unique_ptr<host::ModuleLibrary> libraries[4];
  // Stops at the first path not given. With three paths the third library is loaded, but
  // libraries[3] stays null and no baseline is run.
  for (int k = 0; k < 4 && paths[k] != nullptr; ++k) {
    std::string error;
    libraries[k] = host::ModuleLibrary::Load(paths[k], &error);
    if (libraries[k] == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  const bool baseline = libraries[3] != nullptr;
  {
    // Lives in an inner block, so the players and curves are destroyed while the libraries they
    // were made from still exist.
    Fixtures f;
    // The order matters: the anchors need the current players, and a failure at any step skips the
    // rest. The baseline comes last under its own prefix, which keeps its times apart from the
    // current ones.
    if (!RegisterModules(f.now, "", f.curve23.c_str(), *libraries[0], *libraries[1]) ||
        !RegisterAnchors(f) ||
        (baseline && !RegisterModules(f.baseline, "baseline/", f.curve23.c_str(), *libraries[2],
                                      *libraries[3]))) {
      return 1;
    }
    // Passing `summary` as the reporter is what fills the best times, so the tables can be printed
    // only after this returns.
    benchmark::RunSpecifiedBenchmarks(&summary);
    PrintSummary();
    if (baseline) PrintBaseline();
    // The registered bodies still point into `f`, so they are removed before it goes out of scope.
    benchmark::ClearRegisteredBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
