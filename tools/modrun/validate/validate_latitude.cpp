// The latitude a host has: it may set the sample rate and block size after
// MODOP_OPEN as well as before, and change them while the module runs.
// A module that reads them once, at the wrong time, plays differently.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "validate_outputs.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

std::string RateText(float rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", static_cast<double>(rate));
  return text;
}

std::string Settings(float rate, int32_t size) {
  return RateText(rate) + ", block size " + std::to_string(size);
}

// A rate and a size other than the ones a module has before it is told:
// told too late, it would not notice.
float RateOtherThanDefault(Rng& rng) {
  for (;;) {
    const float rate = rng.Chance(0.7) ? RATES[rng.Below(RATE_COUNT)] : RandomRate(rng);
    if (rate != host::PatchOptions{}.sample_rate) return rate;
  }
}

int32_t SizeOtherThanDefault(Rng& rng) {
  for (;;) {
    const int32_t size = rng.Chance(0.5) ? AWKWARD_BLOCKS[rng.Below(5)] : RandomBlockSize(rng);
    if (size != host::PatchOptions{}.block_size) return size;
  }
}

// The same inputs three ways: the settings before MODOP_OPEN, after it
// instead, and other settings before it changed to these after it. The
// first difference, said; empty when all three give the same.
std::string OrderCase(Context& c, float rate, int32_t size, std::string* problem, uint64_t* samples,
                      bool* reproduces) {
  const Rng draws = c.rng.Fork();
  const int32_t blocks = std::max(4, 4096 / size);
  const float first_rate = RateOtherThanDefault(c.rng);
  const int32_t first_size = SizeOtherThanDefault(c.rng);

  // Each runs to its close before the next is made: instances that share
  // what they should not are another check's business.
  auto run = [&](Replay& replay) {
    for (int32_t b = 0; b < blocks && replay.Ok(); ++b) replay.Block();
    replay.Finish(c);
    if (!replay.Problem().empty() && problem->empty()) *problem = replay.Problem();
  };
  host::PatchOptions before = Options(c);
  before.sample_rate = rate;
  before.block_size = size;
  // A module may well sleep at another time when it learnt the block size
  // later; what it plays must not differ.
  before.keep_calling_after_sleep = true;
  Replay reference(c, before, draws,
                   "makeModule, MODOP_SET_SAMPLE_RATE, MODOP_SET_BLOCK_SIZE, "
                   "MODOP_GET_PIN_PROPERTIES and MODOP_OPEN");
  run(reference);

  host::PatchOptions changed = before;
  changed.sample_rate = first_rate;
  changed.block_size = first_size;
  changed.max_block_size = std::max(first_size, size);
  Replay later(c, changed, draws, "the start-up at " + Settings(first_rate, first_size));
  if (later.Ok()) {
    SetActivity("MODOP_SET_SAMPLE_RATE (%s) on an open instance", RateText(rate).c_str());
    later.Patch().SetSampleRate(rate);
    SetActivity("MODOP_SET_BLOCK_SIZE (%d) on an open instance", static_cast<int>(size));
    later.Patch().SetBlockSize(size);
    SetActivity("%s", "");
  }
  run(later);

  host::PatchOptions after = before;
  after.settings_after_open = true;
  Replay opened_first(c, after, draws,
                      "makeModule, MODOP_GET_PIN_PROPERTIES, MODOP_OPEN, then "
                      "MODOP_SET_SAMPLE_RATE (" +
                          RateText(rate) + ") and MODOP_SET_BLOCK_SIZE (" + std::to_string(size) +
                          ")");
  run(opened_first);
  if (!problem->empty()) return std::string();
  *samples += Samples(reference.Got());
  const std::string expected = "with the same inputs and the settings before MODOP_OPEN";
  auto same_again = [&] { return ReplayAgrees(c, before, draws, blocks, reference.Got()); };
  std::string apart =
      Difference(opened_first.Patch(), opened_first.Got(), reference.Got(), expected);
  if (!apart.empty()) {
    *reproduces = same_again();
    return "with MODOP_SET_SAMPLE_RATE and MODOP_SET_BLOCK_SIZE after MODOP_OPEN (" +
           Settings(rate, size) + "): " + apart;
  }
  apart = Difference(later.Patch(), later.Got(), reference.Got(), expected);
  if (!apart.empty()) {
    *reproduces = same_again();
    return "opened at " + Settings(first_rate, first_size) + " and set to " + Settings(rate, size) +
           " after MODOP_OPEN: " + apart;
  }
  return std::string();
}

// Rate and block size changed between blocks of a running instance, again
// and again: the module must keep up, whatever it plays.
bool ChangesWhileRunning(Context& c, int changes, std::string* problem) {
  host::PatchOptions options = Options(c);
  options.block_size = AWKWARD_BLOCKS[c.rng.Below(5)];
  options.sample_rate = RandomRate(c.rng);
  options.max_block_size = MAX_BLOCK;
  std::unique_ptr<host::Patch> patch = Make(c, options, problem);
  if (patch == nullptr) return false;
  Driver driver(*patch, c.rng);
  if (!driver.Start()) {
    *problem = driver.Error();
    return false;
  }
  for (int change = 0; change < changes; ++change) {
    if (!Exercise(c, *patch, driver, c.rng.Between(1, 3), nullptr, "", problem)) return false;
    const float rate = c.rng.Chance(0.5) ? RATES[c.rng.Below(RATE_COUNT)] : RandomRate(c.rng);
    const int32_t size =
        c.rng.Chance(0.5) ? AWKWARD_BLOCKS[c.rng.Below(5)] : RandomBlockSize(c.rng);
    SetActivity("MODOP_SET_SAMPLE_RATE (%s) on a running instance", RateText(rate).c_str());
    patch->SetSampleRate(rate);
    SetActivity("MODOP_SET_BLOCK_SIZE (%d) on a running instance", static_cast<int>(size));
    const bool resized = patch->SetBlockSize(size);
    SetActivity("%s", "");
    if (!resized) {
      *problem = patch->Error();
      return false;
    }
  }
  if (!Exercise(c, *patch, driver, 2, nullptr, "", problem)) return false;
  return Close(c, *patch, problem);
}

}  // namespace

void CheckLatitude(Context& c) {
  const int cases = 3 + c.plan.strictness / 2;
  std::string problem, fault;
  uint64_t samples = 0;
  bool reproduces = true;
  for (int k = 0; k < cases && problem.empty() && fault.empty(); ++k) {
    // Every rate in turn over the runs of a seed, and sizes at random.
    const float rate = k == 0 ? HIGHEST_RATE : RateOtherThanDefault(c.rng);
    const int32_t size = k < 5 ? AWKWARD_BLOCKS[4 - k] : SizeOtherThanDefault(c.rng);
    Step("settings before and after MODOP_OPEN: " + Settings(rate, size));
    fault = OrderCase(c, rate, size, &problem, &samples, &reproduces);
  }
  const int changes = 4 + c.plan.strictness;
  if (problem.empty() && fault.empty()) {
    Step("sample rate and block size changed while running");
    ChangesWhileRunning(c, changes, &problem);
  }
  if (!reproduces) {
    Report("host latitude", Result::Skip, NOT_REPRODUCIBLE);
  } else if (!fault.empty()) {
    Report("host latitude", Result::Fail, fault);
  } else if (!problem.empty()) {
    Report("host latitude", Result::Fail, problem);
  } else {
    Report("host latitude", Result::Pass,
           std::to_string(cases) +
               " cases with the settings after MODOP_OPEN, and changed after it, gave the "
               "outputs of the settings before it to the bit (" +
               std::to_string(samples) + " samples each way); then " + std::to_string(changes) +
               " changes of both on a running instance, block sizes up to " +
               std::to_string(MAX_BLOCK));
  }
}

}  // namespace validate
}  // namespace modrun
