// Properties any sound module keeps, whatever it does: its sound does not
// depend on how the host splits its work, on the sample rate once read on a
// time axis, on where the clock starts, on a NaN that came and went, and it
// is the same twice; its statuses, its sleep and its MIDI say what it does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "validate_axis.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

std::string Value(float sample) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(sample));
  return text;
}

std::string Word(int32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(word));
  return text;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Block sizes and rates as the processing runs draw them, the awkward ones often.
int32_t DrawBlock(Rng& rng) {
  return rng.Chance(0.4) ? AWKWARD_BLOCKS[rng.Below(4)] : RandomBlockSize(rng);
}

AxisPlan DrawPlan(Context& c, uint32_t seconds_cap_samples) {
  AxisPlan plan;
  plan.rate = RATES[c.rng.Below(RATE_COUNT)];
  plan.block = DrawBlock(c.rng);
  // A few blocks of the largest size, or a tenth of a second, whichever is more.
  const uint32_t tenth = static_cast<uint32_t>(plan.rate / 10.0f);
  plan.length = std::min(std::max<uint32_t>(4 * static_cast<uint32_t>(plan.block), tenth),
                         seconds_cap_samples);
  plan.length = std::max<uint32_t>(plan.length, 2048);
  return plan;
}

uint32_t Cases(const Context& c, int base, int per) { return base + c.plan.strictness / per; }

// ---------------------------------------------------------------- splits and sizes

// Splits where a host may make them: anywhere, in clusters down to every
// sample, and at the edges of the other run's blocks.
std::vector<uint32_t> DrawSplits(Rng& rng, uint32_t length, int32_t other_block) {
  std::set<uint32_t> splits;
  const uint32_t count = length / 64 + 1;
  for (uint32_t k = 0; k < count; ++k) splits.insert(rng.Below(length));
  const uint32_t cluster = rng.Below(length);
  for (uint32_t k = 0; k < 24 && cluster + k < length; ++k) splits.insert(cluster + k);
  for (uint32_t at = static_cast<uint32_t>(other_block); at < length; at += other_block) {
    if (rng.Chance(0.5)) splits.insert(at + 1);
  }
  splits.erase(0);
  return std::vector<uint32_t>(splits.begin(), splits.end());
}

}  // namespace

// Float inputs hold still here, every change an event at the same clock in
// both runs: a module may take a streaming input once per call (Korvath's
// Low accuracy takes its increment so), and the host's splits would then
// move what it reads. With that, the outputs must agree to the bit: a
// fixed-point position adds the same increments however the calls fall.
void CheckSplits(Context& c) {
  const uint32_t cases = Cases(c, 2, 2);
  uint64_t samples = 0, splits = 0;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 16);
    plan.time.still_floats = true;
    AxisPlan other = plan;
    do other.block = DrawBlock(c.rng);
    while (other.block == plan.block);
    other.splits = DrawSplits(c.rng, plan.length, plan.block);
    const Rng draws = c.rng.Fork();
    Step("splits and sizes: " + AxisText(plan));
    AxisRun reference;
    if (!reference.Run(c, plan, draws)) {
      Report("splits and sizes", Result::Fail, AxisText(plan) + ": " + reference.Problem());
      return;
    }
    Step("splits and sizes: " + AxisText(other) + " and " + std::to_string(other.splits.size()) +
         " splits");
    AxisRun split;
    if (!split.Run(c, other, draws)) {
      Report("splits and sizes", Result::Fail, AxisText(other) + ": " + split.Problem());
      return;
    }
    const std::string apart =
        Difference(split.Patch(), split.Got(), reference.Got(),
                   "at block size " + std::to_string(plan.block) + " without them");
    if (!apart.empty()) {
      std::string why;
      if (!Reproduces(c, plan, draws, reference.Got(), &why)) {
        Report("splits and sizes", Result::Skip, NOT_REPRODUCIBLE);
      } else {
        Report("splits and sizes", Result::Fail,
               "at " + AxisText(other) + ", with " + std::to_string(other.splits.size()) +
                   " more splits inside its blocks: " + apart +
                   ": the sound depends on how the host splits its work");
      }
      return;
    }
    samples += Samples(reference.Got());
    splits += other.splits.size();
  }
  Report("splits and sizes", Result::Pass,
         std::to_string(cases) + " cases at two block sizes each, one with " +
             std::to_string(splits) + " more splits in all, gave the same outputs and MIDI to the bit (" +
             std::to_string(samples) + " samples each way; float inputs held still between events)");
}

// ---------------------------------------------------------------- rate

namespace {

// The two runs on one time axis: the second at twice the rate, every input
// change and every sample's own rate stretched to match. At the instants both
// runs have, a module that keeps time in seconds gives the same, up to
// rounding and the odd sample where a boundary falls one way or the other.
constexpr double RATE_LEVEL_SHARE = 0.01;    // a sample apart by more than 1 % of the level ...
constexpr double RATE_SAMPLE_SHARE = 0.01;   // ... at more than 1 % of the instants fails
constexpr uint32_t RATE_STAMP_SLACK = 1;     // a stamp may round to the next sample

std::string RateDifference(host::Patch& patch, const AxisRun& slow, const AxisRun& fast,
                           const AxisPlan& plan) {
  const Outputs& a = slow.Got();
  const Outputs& b = fast.Got();
  const std::string low = "at " + Value(plan.rate) + " Hz";
  const std::string high = "at " + Value(2 * plan.rate) + " Hz";
  for (size_t p = 0; p < a.samples.size() && p < b.samples.size(); ++p) {
    const std::vector<float>& x = a.samples[p];
    const std::vector<float>& y = b.samples[p];
    const size_t n = std::min<size_t>(plan.length, std::min(x.size(), y.size() / 2));
    double level = 0.0;
    for (size_t k = 0; k < n; ++k) {
      if (std::isfinite(x[k])) level = std::max(level, std::fabs(static_cast<double>(x[k])));
      if (std::isfinite(y[2 * k])) level = std::max(level, std::fabs(static_cast<double>(y[2 * k])));
    }
    const double bound = RATE_LEVEL_SHARE * level;
    uint64_t apart = 0;
    size_t first = n;
    for (size_t k = 0; k < n; ++k) {
      const double d = std::fabs(static_cast<double>(x[k]) - y[2 * k]);
      if (SameBits(x[k], y[2 * k]) || d <= bound) continue;
      if (first == n) first = k;
      ++apart;
    }
    if (apart > std::max<uint64_t>(2, static_cast<uint64_t>(RATE_SAMPLE_SHARE * n))) {
      const host::PinId pin = slow.FloatOutputs()[p];
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.6f s", first / static_cast<double>(plan.rate));
      return AudioPinText(patch, pin.number) + " gives " + Value(y[2 * first]) + " at " + seconds +
             " " + high + ", against " + Value(x[first]) + " " + low + " (" +
             std::to_string(apart) + " of " + std::to_string(n) +
             " instants apart by more than 1 % of its level)";
    }
  }
  for (size_t k = 0; k < a.midi.size() && k < b.midi.size(); ++k) {
    const host::MidiMessage& m = a.midi[k];
    const host::MidiMessage& f = b.midi[k];
    const uint32_t at = m.clock - plan.start;
    const uint32_t fast_at = f.clock - plan.start;
    const uint32_t expected = 2 * at;
    const uint32_t off = fast_at > expected ? fast_at - expected : expected - fast_at;
    if (m.word == f.word && m.pin == f.pin && off <= RATE_STAMP_SLACK) continue;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.6f s %s, against %.6f s", fast_at / (2.0 * plan.rate),
                  high.c_str(), at / static_cast<double>(plan.rate));
    return "MIDI message " + std::to_string(k + 1) + " is " + Word(f.word) + " at " + seconds +
           " " + low + (m.word == f.word ? "" : " (" + Word(m.word) + ")");
  }
  if (a.midi.size() != b.midi.size()) {
    return std::to_string(b.midi.size()) + " MIDI messages " + high + ", against " +
           std::to_string(a.midi.size()) + " " + low;
  }
  return std::string();
}

}  // namespace

void CheckRate(Context& c) {
  const uint32_t cases = Cases(c, 2, 3);
  uint64_t instants = 0;
  std::string rates;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan;
    // The lower rate from the list but the highest, so that twice it is one a host uses too.
    plan.rate = k == 0 ? 44100.0f : RATES[c.rng.Below(RATE_COUNT - 1)];
    plan.block = DrawBlock(c.rng);
    plan.length = std::max<uint32_t>(4096, static_cast<uint32_t>(plan.rate / 5.0f));
    plan.time.still_floats = true;
    AxisPlan fast = plan;
    fast.rate = 2 * plan.rate;
    fast.block = std::min(2 * plan.block, MAX_BLOCK);
    fast.time.scale = 2;
    const Rng draws = c.rng.Fork();
    Step("rate: " + AxisText(plan) + " and twice the rate");
    AxisRun slow, quick;
    if (!slow.Run(c, plan, draws)) {
      Report("rate", Result::Fail, AxisText(plan) + ": " + slow.Problem());
      return;
    }
    if (!quick.Run(c, fast, draws)) {
      Report("rate", Result::Fail, AxisText(fast) + ": " + quick.Problem());
      return;
    }
    const std::string apart = RateDifference(quick.Patch(), slow, quick, plan);
    if (!apart.empty()) {
      std::string why;
      if (!Reproduces(c, plan, draws, slow.Got(), &why)) {
        Report("rate", Result::Skip, NOT_REPRODUCIBLE);
      } else {
        Report("rate", Result::Fail,
               apart + ", with the same inputs on a time axis: the module keeps time in samples "
                       "of a rate it assumes, not the host's");
      }
      return;
    }
    instants += Samples(slow.Got());
    rates += (rates.empty() ? "" : ", ") + Value(plan.rate);
  }
  Report("rate", Result::Pass,
         std::to_string(cases) + " cases at " + rates +
             " Hz and twice that, inputs and sample rates of the store stretched to match: the "
             "outputs agreed within 1 % of their level at " +
             std::to_string(instants) + " shared instants (all but 1 % of them), MIDI stamps within a sample");
}

// ---------------------------------------------------------------- the clock

void CheckClock(Context& c) {
  const uint32_t cases = Cases(c, 2, 3);
  uint64_t samples = 0;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 15);
    const Rng draws = c.rng.Fork();
    AxisRun from_zero;
    Step("the clock: " + AxisText(plan));
    if (!from_zero.Run(c, plan, draws)) {
      Report("the clock", Result::Fail, AxisText(plan) + ": " + from_zero.Problem());
      return;
    }
    // Across 2^31, where a signed clock turns negative, and across 2^32, where it wraps.
    for (const uint64_t edge : {uint64_t{1} << 31, uint64_t{1} << 32}) {
      AxisPlan late = plan;
      late.start = static_cast<uint32_t>(edge - 1 - c.rng.Below(plan.length - 1));
      Step("the clock: " + AxisText(late));
      AxisRun shifted;
      if (!shifted.Run(c, late, draws)) {
        Report("the clock", Result::Fail, AxisText(late) + ": " + shifted.Problem());
        return;
      }
      Outputs got = shifted.Got();
      for (host::MidiMessage& m : got.midi) m.clock -= late.start;
      const std::string apart =
          Difference(shifted.Patch(), got, from_zero.Got(), "from clock 0 (stamps shifted)");
      if (!apart.empty()) {
        std::string why;
        if (!Reproduces(c, plan, draws, from_zero.Got(), &why)) {
          Report("the clock", Result::Skip, NOT_REPRODUCIBLE);
        } else {
          Report("the clock", Result::Fail,
                 "from clock " + std::to_string(late.start) + " (" +
                     std::to_string(edge - late.start) + " samples before 2^" +
                     (edge == uint64_t{1} << 31 ? "31" : "32") + "), " + AxisText(plan) +
                     ": " + apart + " (clocks counted from the run's start)");
        }
        return;
      }
    }
    samples += Samples(from_zero.Got());
  }
  Report("the clock", Result::Pass,
         std::to_string(cases) + " cases across 2^31 and 2^32 gave the outputs of a run from 0 "
                                 "to the bit and its MIDI with the stamps shifted (" +
             std::to_string(samples) + " samples each way)");
}

// ---------------------------------------------------------------- input edges

void CheckInputEdges(Context& c) {
  const uint32_t cases = Cases(c, 2, 2);
  uint64_t bad_inputs = 0, samples = 0;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 15);
    plan.time.non_finite = 0.15;
    Step("input edges: " + AxisText(plan));
    AxisRun run;
    if (!run.Run(c, plan, c.rng.Fork())) {
      Report("input edges", Result::Fail, AxisText(plan) + ": " + run.Problem());
      return;
    }
    const std::vector<uint8_t>& bad = run.BadInput();
    for (uint8_t b : bad) bad_inputs += b;
    for (size_t p = 0; p < run.Got().samples.size(); ++p) {
      const std::vector<float>& out = run.Got().samples[p];
      // The last sample at which an input was not finite, up to each output sample.
      int64_t last_bad = -1;
      for (size_t i = 0; i < out.size(); ++i) {
        if (i < bad.size() && bad[i]) last_bad = static_cast<int64_t>(i);
        if (std::isfinite(out[i])) continue;
        if (last_bad >= 0 && static_cast<int64_t>(i) - last_bad <= plan.block) continue;
        const std::string pin = AudioPinText(run.Patch(), run.FloatOutputs()[p].number);
        Report("input edges", Result::Fail,
               pin + " gives " + Value(out[i]) + " at clock " + std::to_string(i) + ", " +
                   AxisText(plan) + ", " +
                   (last_bad < 0 ? std::string("where no input was ever other than finite")
                                 : std::to_string(i - last_bad) +
                                       " samples after the last input sample that was not "
                                       "finite (clock " +
                                       std::to_string(last_bad) + ")") +
                   ": what came in as NaN or infinity stays in the module's state");
        return;
      }
    }
    samples += Samples(run.Got());
  }
  Report("input edges", Result::Pass,
         std::to_string(cases) + " runs with NaN, +inf and -inf on the float inputs now and then (" +
             std::to_string(bad_inputs) + " such input samples): " + std::to_string(samples) +
             " output samples, every one finite within a block of the inputs' being so again");
}

// ---------------------------------------------------------------- reproducible

void CheckReproducible(Context& c) {
  const uint32_t cases = Cases(c, 2, 3);
  uint64_t samples = 0;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 15);
    const Rng draws = c.rng.Fork();
    Step("reproducible: " + AxisText(plan));
    AxisRun first, second;
    if (!first.Run(c, plan, draws)) {
      Report("reproducible", Result::Fail, AxisText(plan) + ": " + first.Problem());
      return;
    }
    Step("reproducible: " + AxisText(plan) + ", again");
    if (!second.Run(c, plan, draws)) {
      Report("reproducible", Result::Fail, AxisText(plan) + ", again: " + second.Problem());
      return;
    }
    std::string apart = Difference(second.Patch(), second.Got(), first.Got(), "the first time");
    if (apart.empty()) {
      apart = StatusDifference(second.Patch(), second.Patch().StatusReports(),
                               first.Patch().StatusReports(), "the first time");
    }
    if (!apart.empty()) {
      Report("reproducible", Result::Fail,
             "not reproducible: a fresh instance with the same inputs, " + AxisText(plan) +
                 ", the second time: " + apart);
      return;
    }
    samples += Samples(first.Got());
  }
  Report("reproducible", Result::Pass,
         std::to_string(cases) + " runs made twice, each time a fresh instance with the same "
                                 "inputs, gave the same outputs, MIDI and statuses to the bit (" +
             std::to_string(samples) + " samples each)");
}

}  // namespace validate
}  // namespace modrun
