// The processing runs: every block size and sample rate a host may use, one
// long run at the highest rate, and the real-time rules over all of them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// Seconds of sound in the long run per step of strictness: 2 s at 10.
constexpr double LONG_RUN_SECONDS_PER_STRICTNESS = 0.2;
constexpr size_t NAMED_CALLS = 3;  // the worst calls a failure names
constexpr int32_t LONG_RUN_SMALLEST_BLOCK = 256;

// The entry as an offset from the library's load address, so that it reads the same wherever the
// library is loaded: entry 0x10001a40 with base 0x10000000 gives the offset 0x1a40.
std::string EntryText(SEProcessEntry entry, const void* base) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  return "+" + Hex(static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(base)));
}

std::string RateText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f Hz", rate == std::floor(rate) ? 0 : 4, rate);
  return text;
}

struct RunPlan {
  host::PatchOptions options;
  int32_t blocks;
  std::string context;  // "run 3 of 22 (block size 17, 96000 Hz)"
};

// What the module did in one run besides its outputs.
struct RunFacts {
  // CheckProcessing() hands the same RunFacts to run after run, so the counts add up over them and
  // `store` stays true once set.
  uint64_t changes = 0;
  bool store = false;
  std::vector<std::string> unannounced;  // the first one, said
  uint64_t unannounced_count = 0;
};

// Makes the patch, starts its driver, exercises it for the planned blocks and closes it. An early
// failure returns with *problem set and adds neither changes nor unannounced calls to the facts.
bool OneRun(Context& c, const RunPlan& plan, NonFinite* scan, const void* base, RunFacts* facts,
            std::string* problem) {
  std::unique_ptr<host::Patch> patch = Make(c, plan.options, problem);
  if (patch == nullptr) return false;
  Driver driver(*patch, c.rng);
  facts->store = facts->store || driver.FeedsSampleStore();
  if (!driver.Start()) {
    *problem = driver.Error();
    return false;
  }
  if (!Exercise(c, *patch, driver, plan.blocks, scan, plan.context, problem)) return false;
  facts->changes += driver.Changes();
  // Only the first such call is put into words, with the run it came from; the count below goes on
  // over later runs.
  if (patch->UnannouncedCount() > 0 && facts->unannounced.empty()) {
    const host::UnannouncedCall& first = patch->UnannouncedCalls().front();
    facts->unannounced.push_back(
        "a process call at clock " + std::to_string(first.clock) + " ran " +
        EntryText(first.entry, base) +
        ", which the module had put in the record without HOSTOP_PROCESS_ROUTINE_CHANGED (the "
        "host was told of " +
        EntryText(first.announced, base) + " last), " + plan.context);
  }
  facts->unannounced_count += patch->UnannouncedCount();
  return Close(c, *patch, problem);
}

// Draws the settings of all the runs in advance. The long run is tested for first, so with five
// runs or fewer it takes the place of one of the fixed pairs of size and rate.
std::vector<RunPlan> PlanRuns(Context& c) {
  std::vector<RunPlan> plans;
  const int runs = c.effort.runs;
  // The awkward sizes at the extreme rates first, then every rate once with
  // a random size, then at random; the last run is the long one.
  static constexpr float FIRST_RATES[] = {44100.0f, HIGHEST_RATE, LOWEST_RATE, 96000.0f, 192000.0f};
  // A random starting point in the rate table. If it is 2, run 5 takes RATES[2], run 6 takes
  // RATES[3], and so on, wrapping at the end. Every rate gets its turn only if there are at least
  // RATE_COUNT + 6 runs, as five come before and the long one after.
  const uint32_t rate_turn = c.rng.Below(RATE_COUNT);
  for (int run = 0; run < runs; ++run) {
    RunPlan plan{Options(c), 0, ""};
    host::PatchOptions& o = plan.options;
    const bool long_run = run == runs - 1;
    if (long_run) {
      // Sizes a host runs at for long; the small ones have had their runs.
      o.block_size = c.rng.Chance(0.5) ? AWKWARD_BLOCKS[3 + c.rng.Below(2)]
                                       : c.rng.Between(LONG_RUN_SMALLEST_BLOCK, MAX_BLOCK);
      o.sample_rate = HIGHEST_RATE;
    } else if (run < 5) {
      o.block_size = AWKWARD_BLOCKS[run];
      o.sample_rate = FIRST_RATES[run];
    } else {
      o.block_size = RandomBlockSize(c.rng);
      o.sample_rate =
          run - 5 < RATE_COUNT ? RATES[(rate_turn + run - 5) % RATE_COUNT] : RandomRate(c.rng);
    }
    if (long_run) {
      const double seconds = LONG_RUN_SECONDS_PER_STRICTNESS * c.plan.strictness;
      // Rounded up, so the run is never shorter than asked. At strictness 5 that is 1 s of sound,
      // which at a rate of 192000 and a block size of 256 would be 750 blocks.
      plan.blocks = static_cast<int32_t>(std::ceil(seconds * o.sample_rate / o.block_size));
    } else if (o.block_size <= SWEPT_BLOCK) {
      // Small blocks run until every offset has had its event.
      plan.blocks = std::max(o.block_size, 16) * 2;
    } else {
      // About 65536 samples per run, but no fewer than 8 blocks: a size of 4096 gives 16 blocks,
      // while 16384 would give 4 and is raised to 8.
      plan.blocks = std::max(8, 65536 / o.block_size);
    }
    char context[128];
    std::snprintf(context, sizeof context, "run %d of %d (block size %d, %s%s)", run + 1, runs,
                  static_cast<int>(o.block_size), RateText(o.sample_rate).c_str(),
                  long_run ? ", the long one" : "");
    plan.context = context;
    plans.push_back(plan);
  }
  return plans;
}

// A timing finding, said with its call and run.
struct Said {
  double share;  // its time over its limit
  std::string text;
};

void Say(const std::vector<SlowCall>& slow, const std::vector<TimedCall>& log,
         const std::string& context, std::vector<Said>* into) {
  for (const SlowCall& call : slow) {
    into->push_back(
        Said{call.seconds / call.limit, host::CallName(log[call.index].call) + ", " + context +
                                            ": " + Milliseconds(call.seconds) + ", " + call.why});
  }
}

// Works on its own copy, as it sorts. Shares of 1.2, 3.0, 1.5 and 1.1 are named as 3.0, 1.5, 1.2;
// the last is left to the count in the row.
std::string Worst(std::vector<Said> said) {
  std::sort(said.begin(), said.end(),
            [](const Said& a, const Said& b) { return a.share > b.share; });
  std::string text;
  for (size_t k = 0; k < said.size() && k < NAMED_CALLS; ++k) {
    text += (k == 0 ? "the worst " : "; then ") + said[k].text;
  }
  return text;
}

// What the runs came to, for the rows.
struct Tally {
  std::vector<int32_t> sizes;
  std::set<float> rates;
  uint64_t blocks = 0;
  std::vector<Said> over_budget, spikes;
  Said closest{0.0, ""};
  uint64_t blocked = 0;  // calls that gave up the processor, and again in the run made anew
  std::string first_blocked;
  double long_seconds = 0.0;  // of sound in the last run made: the long one once all ran
};

// One run, its calls timed; a slow call believed only if the same call is
// slow again when the run is made anew. False, with *problem, when the run
// did not go through.
bool TimedRun(Context& c, const RunPlan& plan, const void* base, const TimeRules& rules,
              NonFinite* scan, RunFacts* facts, Tally* tally, std::string* problem) {
  Step(plan.context);
  c.watcher.SetContext(plan.context);
  const Rng start = c.rng;
  std::vector<TimedCall> log;
  c.watcher.SetLog(&log);
  const bool ran = OneRun(c, plan, scan, base, facts, problem);
  c.watcher.SetLog(nullptr);
  if (!ran) return false;
  const double rate = plan.options.sample_rate;
  TimeFindings found = JudgeCalls(log, rate, rules);
  if (!log.empty() && found.closest_share > tally->closest.share) {
    tally->closest =
        Said{found.closest_share, host::CallName(log[found.closest].call) + ", " + plan.context};
  }
  std::vector<size_t> blocked;
  for (size_t k = 0; k < log.size(); ++k) {
    if (log[k].switches > 0) blocked.push_back(k);
  }
  if (found.Any() || !blocked.empty()) {
    // The same inputs from the same draws; what the watcher counted the
    // first time stands.
    Step(plan.context + ", made anew to time its slow calls again");
    const Rng after = c.rng;
    const Watcher counted = c.watcher;
    c.rng = start;
    std::vector<TimedCall> second;
    c.watcher.SetLog(&second);
    RunFacts ignored;
    std::string ignored_problem;
    OneRun(c, plan, nullptr, base, &ignored, &ignored_problem);
    c.rng = after;
    c.watcher = counted;
    found = Confirmed(found, second, rate);
    // A wait the machine made (a page of memory another thread held) comes
    // once; a module's sleep, lock or file comes again in the same call.
    for (const size_t k : blocked) {
      if (k >= second.size() || second[k].switches == 0) continue;
      if (tally->blocked++ == 0) {
        tally->first_blocked =
            host::CallName(log[k].call) + ", " + plan.context + ": gave up the processor " +
            std::to_string(log[k].switches) + (log[k].switches == 1 ? " time" : " times") +
            " inside the call (a sleep, a lock waited for, a file), " +
            Milliseconds(log[k].wall) + " of wall time, and again when its run was made anew";
      }
    }
  }
  Say(found.over_budget, log, plan.context, &tally->over_budget);
  Say(found.spikes, log, plan.context, &tally->spikes);
  tally->sizes.push_back(plan.options.block_size);
  tally->rates.insert(plan.options.sample_rate);
  tally->blocks += static_cast<uint64_t>(plan.blocks);
  tally->long_seconds = static_cast<double>(plan.blocks) * plan.options.block_size / rate;
  return true;
}

void ReportProcessing(Context& c, const Tally& tally, const RunFacts& facts,
                      const std::string& problem) {
  if (!problem.empty()) {
    Report("processing", Result::Fail, problem);
    return;
  }
  // Needs at least one finished run in the tally, since both iterators and the ends of the rate
  // set are dereferenced below.
  const auto [smallest, largest] = std::minmax_element(tally.sizes.begin(), tally.sizes.end());
  char long_run[64];
  std::snprintf(long_run, sizeof long_run, "; the last %.1f s at %s", tally.long_seconds,
                RateText(HIGHEST_RATE).c_str());
  Report("processing", Result::Pass,
         std::to_string(tally.sizes.size()) + " runs, block sizes " + std::to_string(*smallest) +
             ".." + std::to_string(*largest) + " at " + std::to_string(tally.rates.size()) +
             " rates " + RateText(*tally.rates.begin()) + ".." + RateText(*tally.rates.rbegin()) +
             ", " + std::to_string(tally.blocks) + " blocks, " +
             std::to_string(c.watcher.ProcessCalls()) + " process calls (" +
             std::to_string(c.watcher.EmptyCalls()) + " of 0 samples), " +
             std::to_string(facts.changes) +
             " input changes, events at every offset of blocks up to " +
             std::to_string(SWEPT_BLOCK) + long_run +
             (facts.store ? "; the link pin fed by a sample store" : ""));
}

// What the host saw run: every entry in the module's own library, and none
// that the module had not announced.
void ReportEntries(Context& c, const void* base, const RunFacts& facts,
                   const std::string& problem) {
  std::string outside;
  std::string listed;
  for (SEProcessEntry entry : c.watcher.Called()) {
    const bool inside = entry != nullptr && ImageBase(reinterpret_cast<const void*>(entry)) == base;
    // A null entry counts as outside too. Only the first is kept for the message, and one is
    // enough to fail the row.
    if (!inside && outside.empty())
      outside = entry == nullptr ? "null"
                                 : Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)));
    listed += " " + (inside ? EntryText(entry, base) : std::string("?"));
  }
  const size_t ran = c.watcher.Called().size();
  if (!outside.empty()) {
    Report("process entries", Result::Fail,
           "a process call ran the entry " + outside + ", which lies outside the library");
  } else if (facts.unannounced_count > 0) {
    Report("process entries", Result::Fail,
           facts.unannounced.front() + "; " + std::to_string(facts.unannounced_count) +
               " such call" + (facts.unannounced_count == 1 ? "" : "s"));
  } else {
    // After a problem the runs are incomplete, so finding nothing wrong earns a skip, not a pass.
    Report("process entries", problem.empty() ? Result::Pass : Result::Skip,
           std::to_string(ran) + " distinct entr" + (ran == 1 ? "y" : "ies") +
               " ran, each announced with HOSTOP_PROCESS_ROUTINE_CHANGED before its first call:" +
               listed);
  }
}

// A counted allocator call fails the row even if the runs broke off later, as it did happen; a
// count of none passes only when all the runs went through. Where calls cannot be counted, the row
// is skipped with the reason.
void ReportAllocations(Context& c, const char* check, const Watcher::Allocations& counted,
                       const std::string& where, const std::string& problem) {
  if (!c.counts_allocations) {
    Report(check, Result::Skip, c.no_count_reason);
  } else if (counted.calls > 0) {
    Report(check, Result::Fail,
           std::to_string(counted.calls) + " allocator call" + (counted.calls == 1 ? "" : "s") +
               " in " + where + "; the first: " + counted.first);
  } else {
    Report(check, problem.empty() ? Result::Pass : Result::Skip, "none in " + where);
  }
}

// `clean` is the result for a row with no finding: a pass when every run went through, a skip
// otherwise. The two rows are judged apart, so one may fail while the other does not.
void ReportNumbers(const NonFinite& scan, Result clean) {
  if (!scan.first.empty()) {
    Report("finite outputs", Result::Fail, scan.first);
  } else {
    Report("finite outputs", clean,
           scan.samples == 0 ? std::string("the module has no float outputs")
                             : std::to_string(scan.samples) + " output samples, all finite");
  }
  if (scan.subnormals > 0) {
    Report("no subnormal outputs", Result::Fail,
           std::to_string(scan.subnormals) + " subnormal output sample" +
               (scan.subnormals == 1 ? "" : "s") +
               " where no input held a value near as small; the first " + scan.first_subnormal);
  } else {
    Report("no subnormal outputs", clean,
           scan.samples == 0
               ? std::string("the module has no float outputs")
               : std::to_string(scan.samples) +
                     " output samples, none subnormal where the inputs held nothing near as small");
  }
}

void ReportCallTime(Context& c, const TimeRules& rules, const Tally& tally, Result clean) {
  const std::string rule_text = "budget " + rules.Text();
  const std::vector<Said>& over_budget = tally.over_budget;
  const std::vector<Said>& spikes = tally.spikes;
  if (!over_budget.empty()) {
    Report("call time", Result::Fail,
           std::to_string(over_budget.size()) + " call" + (over_budget.size() == 1 ? "" : "s") +
               " over the " + rule_text + ", each again when its run was made anew; " +
               Worst(over_budget));
    return;
  }
  if (!spikes.empty() && rules.spikes_fail) {
    Report("call time", Result::Fail,
           std::to_string(spikes.size()) + " spike" + (spikes.size() == 1 ? "" : "s") +
               ", each again when its run was made anew; " + Worst(spikes));
    return;
  }
  // Time off the processor is no CPU time, yet a dropout all the same.
  if (tally.blocked > 0) {
    Report("call time", Result::Fail,
           std::to_string(tally.blocked) + " call" + (tally.blocked == 1 ? "" : "s") +
               " blocked; the first " + tally.first_blocked);
    return;
  }
  const Said& closest = tally.closest;
  char share[32];
  std::snprintf(share, sizeof share, "%.0f%%", 100.0 * closest.share);
  Report("call time", clean,
         std::to_string(c.watcher.ProcessCalls()) + " process and " +
             std::to_string(c.watcher.Events()) + " event calls within the " + rule_text +
             (closest.text.empty() ? ""
                                   : "; the closest " + std::string(share) +
                                         (closest.share > 1.0 ? " once, not when made anew" : "") +
                                         ", " + closest.text) +
             (spikes.empty() ? "; no spikes"
                             : "; " + std::to_string(spikes.size()) +
                                   " spikes, which fail from strictness 5 on"));
}

}  // namespace

void CheckProcessing(Context& c) {
  // The module's properties serve as an address inside the library, from which its load address is
  // found; the entries are measured against it.
  const void* base = ImageBase(reinterpret_cast<const void*>(c.library.GetModuleProperties()));
  const TimeRules rules = TimeRules::For(c.plan.strictness);
  std::string problem;
  NonFinite scan;
  RunFacts facts;
  Tally tally;
  // The plans are all made once, before the first run, so what a run draws from c.rng cannot alter
  // the settings of the next. The first problem ends the loop, yet every row below is still
  // reported.
  for (const RunPlan& plan : PlanRuns(c)) {
    if (!problem.empty() || !TimedRun(c, plan, base, rules, &scan, &facts, &tally, &problem)) break;
  }
  c.watcher.SetContext("");
  ReportProcessing(c, tally, facts, problem);
  ReportEntries(c, base, facts, problem);
  ReportAllocations(c, "no allocation in process", c.watcher.ProcessAllocations(),
                    std::to_string(c.watcher.ProcessCalls()) + " process calls", problem);
  ReportAllocations(c, "no allocation in event hooks", c.watcher.EventAllocations(),
                    std::to_string(c.watcher.Events()) + " event calls", problem);
  const Result clean = problem.empty() ? Result::Pass : Result::Skip;
  ReportNumbers(scan, clean);
  ReportCallTime(c, rules, tally, clean);
}

}  // namespace validate
}  // namespace modrun
