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
  plan.length = AxisLength(
      plan.block, std::min(std::max<uint32_t>(4 * static_cast<uint32_t>(plan.block), tenth),
                           seconds_cap_samples));
  return plan;
}

uint32_t Cases(const Context& c, int base, int per) { return base + c.plan.strictness / per; }

// The run, or its check's row saying what stopped it, said as `what`.
bool RunOrReport(Context& c, const char* check, AxisRun& run, const AxisPlan& plan,
                 const Rng& draws, const std::string& what) {
  if (run.Run(c, plan, draws)) return true;
  Report(check, Result::Fail, what + ": " + run.Problem());
  return false;
}

// What a comparison covered, as the pass rows say it.
struct Compared {
  uint64_t samples = 0, midi = 0;
  void Add(const Outputs& got) {
    samples += Samples(got);
    midi += got.midi.size();
  }
  std::string Text(const char* each) const {
    return std::to_string(samples) + " samples and " + std::to_string(midi) + " MIDI messages " +
           each;
  }
};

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
  const uint32_t cases = Cases(c, 3, 1);
  Compared compared;
  uint64_t splits = 0;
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
    if (!RunOrReport(c, "splits and sizes", reference, plan, draws, AxisText(plan))) return;
    Step("splits and sizes: " + AxisText(other) + " and " + std::to_string(other.splits.size()) +
         " splits");
    AxisRun split;
    if (!RunOrReport(c, "splits and sizes", split, other, draws, AxisText(other))) return;
    const std::string apart =
        Difference(split.Patch(), split.Got(), reference.Got(),
                   "at block size " + std::to_string(plan.block) + " without them");
    if (!apart.empty()) {
      std::string why;
      if (!Reproduces(c, plan, draws, reference.Got(), &why)) {
        Report("splits and sizes", Result::Skip, NOT_REPRODUCIBLE);
      } else if (!ReadsOnlyItsStretch(c, plan, draws, reference.Got())) {
        Report("splits and sizes", Result::Skip, READS_AHEAD);
      } else {
        Report("splits and sizes", Result::Fail,
               "at " + AxisText(other) + ", with " + std::to_string(other.splits.size()) +
                   " more splits inside its blocks: " + apart +
                   ": the sound depends on how the host splits its work");
      }
      return;
    }
    compared.Add(reference.Got());
    splits += other.splits.size();
  }
  Report("splits and sizes", Result::Pass,
         std::to_string(cases) + " cases at two block sizes each, one with " +
             std::to_string(splits) +
             " more splits in all, gave the same outputs and MIDI to the bit (" +
             compared.Text("each way") + "; float inputs held still between events)");
}

// ---------------------------------------------------------------- rate

namespace {

// The two runs on one time axis: the second at twice the rate, every input
// change and every sample's own rate stretched to match. A module that keeps
// time in seconds gives, at each instant both runs have, what the lower rate
// gave within one of its samples either way: that much a correct filter's
// discretisation moves a step (1 - a^(n+1) against 1 - a^(2n+1) at twice
// the rate). A rate written into the code is off by half the time, which no
// sample's slack covers once a change has run a few samples.
constexpr double RATE_LEVEL_SHARE =
    0.01;  // beyond the neighbours by more than 1 % of the level ...
constexpr double RATE_SAMPLE_SHARE = 0.01;  // ... at more than 1 % of the instants fails
constexpr uint32_t RATE_STAMP_SLACK = 1;    // a stamp may round to the next sample

std::string RateDifference(host::Patch& patch, const AxisRun& slow, const AxisRun& fast,
                           const AxisPlan& plan) {
  const Outputs& a = slow.Got();
  const Outputs& b = fast.Got();
  const std::string low = "at " + SampleText(plan.rate) + " Hz";
  const std::string high = "at " + SampleText(2 * plan.rate) + " Hz";
  for (size_t p = 0; p < a.samples.size() && p < b.samples.size(); ++p) {
    const std::vector<float>& x = a.samples[p];
    const std::vector<float>& y = b.samples[p];
    const size_t n = std::min<size_t>(plan.length, std::min(x.size(), y.size() / 2));
    double level = 0.0;
    for (size_t k = 0; k < n; ++k) {
      if (std::isfinite(x[k])) level = std::max(level, std::fabs(static_cast<double>(x[k])));
    }
    uint64_t apart = 0;
    size_t first = n;
    for (size_t k = 0; k < n; ++k) {
      const float v = y[2 * k];
      if (SameBits(v, x[k])) continue;
      double lo = x[k], hi = x[k];
      for (size_t j = k > 0 ? k - 1 : 0; j <= k + 1 && j < n; ++j) {
        lo = std::min<double>(lo, x[j]);
        hi = std::max<double>(hi, x[j]);
      }
      const double slack = RATE_LEVEL_SHARE * std::max(std::fabs(lo), std::fabs(hi)) + 1e-6 * level;
      if (v >= lo - slack && v <= hi + slack) continue;
      if (first == n) first = k;
      ++apart;
    }
    if (apart > std::max<uint64_t>(2, static_cast<uint64_t>(RATE_SAMPLE_SHARE * n))) {
      const host::PinId pin = slow.FloatOutputs()[p];
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.6f s", first / static_cast<double>(plan.rate));
      return AudioPinText(patch, pin.number) + " gives " + SampleText(y[2 * first]) + " at " +
             seconds + " " + high + ", against " + SampleText(x[first]) + " " + low + " (" +
             std::to_string(apart) + " of " + std::to_string(n) +
             " instants beyond a sample of the lower rate either way by more than 1 % of its "
             "level)";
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
    return "MIDI message " + std::to_string(k + 1) + " is " + WordText(f.word) + " at " + seconds +
           " " + low + (m.word == f.word ? "" : " (" + WordText(m.word) + ")");
  }
  if (a.midi.size() != b.midi.size()) {
    return std::to_string(b.midi.size()) + " MIDI messages " + high + ", against " +
           std::to_string(a.midi.size()) + " " + low;
  }
  return std::string();
}

}  // namespace

void CheckRate(Context& c) {
  const uint32_t cases = Cases(c, 2, 2);
  Compared compared;
  std::string rates;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan;
    // The lower rate from the list but the highest, so that twice it is one a host uses too.
    plan.rate = k == 0 ? 44100.0f : RATES[c.rng.Below(RATE_COUNT - 1)];
    plan.block = DrawBlock(c.rng);
    plan.length =
        AxisLength(plan.block, std::max<uint32_t>(4096, static_cast<uint32_t>(plan.rate / 5.0f)));
    plan.time.still_floats = true;
    AxisPlan fast = plan;
    fast.rate = 2 * plan.rate;
    fast.block = std::min(2 * plan.block, MAX_BLOCK);
    fast.time.scale = 2;
    const Rng draws = c.rng.Fork();
    Step("rate: " + AxisText(plan) + " and twice the rate");
    AxisRun slow, quick;
    if (!RunOrReport(c, "rate", slow, plan, draws, AxisText(plan))) return;
    if (!RunOrReport(c, "rate", quick, fast, draws, AxisText(fast))) return;
    const std::string apart = RateDifference(quick.Patch(), slow, quick, plan);
    if (!apart.empty()) {
      std::string why;
      if (!Reproduces(c, plan, draws, slow.Got(), &why)) {
        Report("rate", Result::Skip, NOT_REPRODUCIBLE);
      } else {
        Report("rate", Result::Fail,
               apart + ", with the same inputs on a time axis (block sizes " +
                   std::to_string(plan.block) + " and " + std::to_string(fast.block) +
                   "): the module keeps time in samples of a rate it assumes, not the host's");
      }
      return;
    }
    compared.Add(slow.Got());
    rates += (rates.empty() ? "" : ", ") + SampleText(plan.rate);
  }
  Report("rate", Result::Pass,
         std::to_string(cases) + " cases at " + rates +
             " Hz and twice that, inputs and sample rates of the store stretched to match: " +
             compared.Text("at the lower rate") +
             ", each sample at the higher rate within its neighbours at the lower one (and 1 % of "
             "their level) at all but 1 % of the shared instants, the MIDI the same with its "
             "stamps within a sample");
}

// ---------------------------------------------------------------- the clock

void CheckClock(Context& c) {
  const uint32_t cases = Cases(c, 2, 3);
  Compared compared;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 15);
    const Rng draws = c.rng.Fork();
    AxisRun from_zero;
    Step("the clock: " + AxisText(plan));
    if (!RunOrReport(c, "the clock", from_zero, plan, draws, AxisText(plan))) return;
    // Across 2^31, where a signed clock turns negative, and across 2^32, where it wraps.
    for (const uint64_t edge : {uint64_t{1} << 31, uint64_t{1} << 32}) {
      AxisPlan late = plan;
      late.start = static_cast<uint32_t>(edge - 1 - c.rng.Below(plan.length - 1));
      Step("the clock: " + AxisText(late));
      AxisRun shifted;
      if (!RunOrReport(c, "the clock", shifted, late, draws, AxisText(late))) return;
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
                     (edge == uint64_t{1} << 31 ? "31" : "32") + "), " + AxisText(plan) + ": " +
                     apart + " (clocks counted from the run's start)");
        }
        return;
      }
    }
    compared.Add(from_zero.Got());
  }
  Report("the clock", Result::Pass,
         std::to_string(cases) +
             " cases across 2^31 and 2^32 gave the outputs of a run from 0 "
             "to the bit and its MIDI with the stamps shifted (" +
             compared.Text("each way") + ")");
}

// ---------------------------------------------------------------- input edges

void CheckInputEdges(Context& c) {
  const uint32_t cases = Cases(c, 2, 2);
  uint64_t bad_inputs = 0, samples = 0;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 15);
    // First without edges: a module whose outputs are not finite even then
    // fails finite outputs, and what edges do to it cannot be told apart.
    Step("input edges: " + AxisText(plan) + ", every input finite");
    AxisRun control;
    if (!RunOrReport(c, "input edges", control, plan, c.rng.Fork(), AxisText(plan))) return;
    for (const std::vector<float>& out : control.Got().samples) {
      if (std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) continue;
      Report(
          "input edges", Result::Skip,
          "not judged: the outputs are not finite even when every input is (see finite outputs)");
      return;
    }
    plan.time.non_finite = 0.15;
    Step("input edges: " + AxisText(plan));
    AxisRun run;
    if (!RunOrReport(c, "input edges", run, plan, c.rng.Fork(), AxisText(plan))) return;
    const std::vector<uint8_t>& bad = run.BadInput();
    for (uint8_t b : bad) bad_inputs += b;
    for (size_t p = 0; p < run.Got().samples.size(); ++p) {
      const std::vector<float>& out = run.Got().samples[p];
      // Judged: a sample more than a block after the last input sample that
      // was not finite, and a block before the next (a module may read a
      // little ahead; the input reads check says whether it may).
      int64_t last_bad = -1;
      size_t next_bad = 0;
      for (size_t i = 0; i < out.size(); ++i) {
        if (i < bad.size() && bad[i]) last_bad = static_cast<int64_t>(i);
        if (std::isfinite(out[i]) || last_bad < 0) continue;
        if (static_cast<int64_t>(i) - last_bad <= plan.block) continue;
        next_bad = std::max(next_bad, i);
        while (next_bad < bad.size() && !bad[next_bad] && next_bad <= i + plan.block) ++next_bad;
        if (next_bad < bad.size() && bad[next_bad] && next_bad <= i + plan.block) continue;
        const std::string pin = AudioPinText(run.Patch(), run.FloatOutputs()[p].number);
        Report("input edges", Result::Fail,
               pin + " gives " + SampleText(out[i]) + " at clock " + std::to_string(i) + ", " +
                   AxisText(plan) + ", " + std::to_string(i - last_bad) +
                   " samples after the last input sample that was not finite (clock " +
                   std::to_string(last_bad) +
                   "): what came in as NaN or infinity stays in the module's state");
        return;
      }
    }
    samples += Samples(run.Got());
  }
  if (bad_inputs == 0 || samples == 0) {
    Report("input edges", Result::Skip,
           bad_inputs == 0 ? "the module has no float inputs the host drives"
                           : "the module has no float outputs");
    return;
  }
  Report("input edges", Result::Pass,
         std::to_string(cases) +
             " runs with NaN, +inf and -inf on the float inputs now and then (" +
             std::to_string(bad_inputs) + " such input samples): " + std::to_string(samples) +
             " output samples, every one finite within a block of the inputs' being so again");
}

// ---------------------------------------------------------------- reproducible

void CheckReproducible(Context& c) {
  const uint32_t cases = Cases(c, 2, 3);
  Compared compared;
  for (uint32_t k = 0; k < cases; ++k) {
    AxisPlan plan = DrawPlan(c, 1u << 15);
    const Rng draws = c.rng.Fork();
    Step("reproducible: " + AxisText(plan));
    AxisRun first, second;
    if (!RunOrReport(c, "reproducible", first, plan, draws, AxisText(plan))) return;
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
    compared.Add(first.Got());
  }
  Report("reproducible", Result::Pass,
         std::to_string(cases) +
             " runs made twice, each time a fresh instance with the same "
             "inputs, gave the same outputs, MIDI and statuses to the bit (" +
             compared.Text("each time") + ")");
}

}  // namespace validate
}  // namespace modrun
