// The host's edge cases: a null callback, pin counts short of the
// descriptions and beyond them, host versions far outside any window, and
// a host that hands out no shared block. Each run starts up, plays blocks,
// drives the GUI and closes.
#include <algorithm>
#include <map>
#include <memory>

#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// The host's pin count when nothing overrides it; 0, with the reason in
// *problem, when the patch does not start.
int32_t FullPinCount(Context& c, std::string* problem) {
  std::unique_ptr<host::Patch> patch = Make(c, Options(c), problem);
  return patch != nullptr ? patch->PinCount() : 0;
}

// An edge-case run at each host pin count, until one fails.
void SurvivePinCounts(Context& c, const std::vector<int32_t>& counts, std::string* problem) {
  for (int32_t n : counts) {
    if (!problem->empty()) break;
    Step("a host pin count of " + std::to_string(n));
    host::PatchOptions options = Options(c);
    options.pin_count = n;
    if (!Survive(c, options, nullptr, problem))
      *problem = "with a pin count of " + std::to_string(n) + ": " + *problem;
  }
}

// One edge-case run with `options`: `check` fails with what stopped it, or
// passes with `passed`.
void ReportSurvival(Context& c, const char* check, const host::PatchOptions& options,
                    const std::string& passed) {
  std::string problem;
  if (!Survive(c, options, nullptr, &problem)) {
    Report(check, Result::Fail, problem);
    return;
  }
  Report(check, Result::Pass, passed);
}

}  // namespace

void CheckNullCallback(Context& c) {
  Step("makeModule with a null callback, for the audio and the GUI instance");
  host::PatchOptions options = Options(c);
  options.null_callback = true;
  ReportSurvival(c, "null callback", options,
                 "opened, ran " + std::to_string(c.effort.edge_blocks) +
                     " blocks, took paints, mouse scripts and pin changes, closed");
}

void CheckPinCountShort(Context& c) {
  std::string problem;
  const int32_t full = FullPinCount(c, &problem);
  // 0, and every count short of the full one (a few of them when it is large).
  std::vector<int32_t> counts{0};
  for (int32_t n = 1; n < full; ++n) {
    if (full <= 12 || c.rng.Chance(12.0 / full) || n == full - 1) counts.push_back(n);
  }
  SurvivePinCounts(c, counts, &problem);
  if (!problem.empty()) {
    Report("pin count 0 or short", Result::Fail, problem);
    return;
  }
  std::string listed;
  for (int32_t n : counts) listed += (listed.empty() ? "" : ", ") + std::to_string(n);
  Report("pin count 0 or short", Result::Pass,
         "host pin counts " + listed + " of " + std::to_string(full) +
             ": each opened, ran, painted and closed");
}

void CheckPinCountBeyond(Context& c) {
  std::string problem;
  const int32_t full = FullPinCount(c, &problem);
  const std::vector<int32_t> counts{full + 1, full + c.rng.Between(2, 64), full + 1000};
  SurvivePinCounts(c, counts, &problem);
  if (!problem.empty()) {
    Report("pin count beyond descriptions", Result::Fail, problem);
    return;
  }
  Report("pin count beyond descriptions", Result::Pass,
         "host pin counts " + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) +
             " and " + std::to_string(counts[2]) + " for " + std::to_string(full) +
             " pins: each opened, ran, painted and closed");
}

void CheckHostVersions(Context& c) {
  // Far outside any window, at its likely edges, and at random.
  std::vector<int32_t> versions{INT32_MIN, -1,     0,      1,      100000, 100266,  100267,
                                150000,    200000, 200024, 200025, 300000, 1000000, INT32_MAX};
  for (int k = 0; k < 3; ++k) versions.push_back(static_cast<int32_t>(c.rng.Next()));
  std::sort(versions.begin(), versions.end());
  std::map<size_t, std::vector<int32_t>> by_pins;
  std::string problem;
  for (int32_t version : versions) {
    Step("a host of version " + std::to_string(version));
    host::PatchOptions options = Options(c);
    options.host_version = version;
    size_t pins = 0;
    if (!Survive(c, options, &pins, &problem)) {
      problem = "on a host of version " + std::to_string(version) + ": " + problem;
      break;
    }
    by_pins[pins].push_back(version);
  }
  if (!problem.empty()) {
    Report("host versions", Result::Fail, problem);
    return;
  }
  std::string detail =
      std::to_string(versions.size()) + " versions, each opened, ran, painted and closed:";
  for (const auto& [pins, list] : by_pins) {
    detail += " " + std::to_string(pins) + " pins at";
    for (size_t k = 0; k < list.size(); ++k)
      detail += (k ? "," : "") + std::string(" ") + std::to_string(list[k]);
    detail += ";";
  }
  detail.pop_back();
  Report("host versions", Result::Pass, detail);
}

void CheckNoSharedBlock(Context& c) {
  Step("a host that hands out no shared block");
  host::PatchOptions options = Options(c);
  options.no_shared_block = true;
  ReportSurvival(c, "no shared block", options,
                 "HOSTOP_GET_SHARED_BLOCK stored nothing: opened, ran " +
                     std::to_string(c.effort.edge_blocks) + " blocks, painted, closed");
}

}  // namespace validate
}  // namespace modrun
