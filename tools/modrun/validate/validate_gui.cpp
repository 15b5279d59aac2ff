// The GUI over a running patch: paints from 1x1 to the largest panel, each
// leaving no GDI object and the host's DC as it came; mouse scripts with pin
// changes and audio between them; the close.
#include <memory>
#include <utility>
#include <vector>

#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

constexpr const char* GUI_CHECKS[] = {"GUI paint", "GUI mouse", "GUI close"};
// Mouse scripts run on every square panel up to this side.
constexpr int32_t SMALL_PANEL = 16;

// The paints of the check: counted, the longest timed, and the first that
// left something behind said.
struct Paints {
  explicit Paints(host::Patch& painted) : patch(painted) {}

  host::Patch& patch;
  int count = 0;
  double longest = 0.0;
  std::string longest_what;
  std::string leak;

  void PaintAt(int32_t width, int32_t height) {
    const Clock::time_point start = Clock::now();
    const std::string left = Paint(patch, width, height);
    const double seconds = SecondsSince(start);
    if (seconds > longest) {
      longest = seconds;
      longest_what = "a paint at " + std::to_string(width) + "x" + std::to_string(height);
    }
    ++count;
    if (!left.empty() && leak.empty()) {
      leak = "a paint at " + std::to_string(width) + "x" + std::to_string(height) + " " + left;
    }
  }
};

// The mouse scripts, and what they took.
struct Scripts {
  int count = 0;
  int steps = 0;
  double longest = 0.0;
  std::string longest_what;
};

// The extremes, the panel's own size, then at random.
std::vector<std::pair<int32_t, int32_t>> PaintSizes(Context& c, const host::PanelSize& panel) {
  std::vector<std::pair<int32_t, int32_t>> sizes{
      {1, 1}, {MAX_PANEL, MAX_PANEL}, {1, MAX_PANEL}, {MAX_PANEL, 1}, {panel.width, panel.height}};
  for (int k = 0; k < c.effort.paints; ++k) {
    const bool small = c.rng.Chance(0.5);
    sizes.push_back(
        {c.rng.Between(1, small ? 64 : MAX_PANEL), c.rng.Between(1, small ? 64 : MAX_PANEL)});
  }
  return sizes;
}

// Mouse scripts with the audio running and pins changing between them; a
// paint after each, as the host answers the GUI's redraw requests. What
// stopped them, or empty.
std::string PlayScripts(Context& c, host::Patch& patch, Driver& driver, Paints* paints,
                        Scripts* scripts) {
  std::string problem;
  // The extreme sizes the paints use and every small square first: a
  // division by the panel's size less a margin breaks at one of them only.
  std::vector<std::pair<int32_t, int32_t>> sizes{
      {1, 1}, {MAX_PANEL, MAX_PANEL}, {1, MAX_PANEL}, {MAX_PANEL, 1}};
  for (int32_t side = 2; side <= SMALL_PANEL; ++side) sizes.push_back({side, side});
  for (int k = 0; k < c.effort.scripts; ++k)
    sizes.push_back({c.rng.Between(1, 800), c.rng.Between(1, 800)});
  for (size_t k = 0; k < sizes.size() && problem.empty(); ++k) {
    const auto [width, height] = sizes[k];
    paints->PaintAt(width, height);
    const MouseScript script = RandomMouseScript(c.rng, width, height, c.rng.Between(5, 40));
    ++scripts->count;
    scripts->steps += static_cast<int>(script.size());
    Mouse(patch, script, &scripts->longest, &scripts->longest_what);
    if (!driver.ChangeGuiPin() || !patch.RunBlocks(1)) problem = driver.Problem();
    paints->PaintAt(width, height);
  }
  return problem;
}

void ReportPaints(Context& c, const Paints& paints) {
  if (!paints.leak.empty()) {
    Report("GUI paint", Result::Fail, paints.leak);
  } else if (!c.counts_gdi) {
    Report("GUI paint", Result::Skip, "GDI objects not counted: " + c.no_gdi_reason);
  } else if (paints.longest > GUI_CALL_BOUND) {
    Report("GUI paint", Result::Fail,
           OverBound(paints.longest_what, paints.longest, GUI_CALL_BOUND));
  } else {
    Report("GUI paint", Result::Pass,
           std::to_string(paints.count) + " paints from 1x1 to " + std::to_string(MAX_PANEL) + "x" +
               std::to_string(MAX_PANEL) +
               ", every GDI object deleted by the paint's end and the host's DC left as "
               "it came; the longest " +
               Milliseconds(paints.longest));
  }
}

void ReportMouse(Context&, const Scripts& scripts, const std::string& problem) {
  if (!problem.empty()) {
    Report("GUI mouse", Result::Fail, problem);
  } else if (scripts.longest > GUI_CALL_BOUND) {
    Report("GUI mouse", Result::Fail,
           OverBound(scripts.longest_what, scripts.longest, GUI_CALL_BOUND));
  } else {
    Report("GUI mouse", Result::Pass,
           std::to_string(scripts.count) + " scripts of " + std::to_string(scripts.steps) +
               " steps (clicks, double clicks, drags, modifier keys, strays outside the panel) "
               "on the extreme panels, every square one up to " + std::to_string(SMALL_PANEL) +
               "x" + std::to_string(SMALL_PANEL) +
               " and at random, with pin changes and audio between them");
  }
}

}  // namespace

void CheckGui(Context& c) {
  Step("the GUI over a running patch");
  std::string problem;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<host::Patch> patch = MakeRunning(c, &driver, &problem);
  if (patch == nullptr) {
    for (const char* check : GUI_CHECKS) Report(check, Result::Fail, problem);
    return;
  }
  SetActivity("makeModule for the GUI and GUIOP_OPEN");
  if (!patch->OpenGui()) {
    for (const char* check : GUI_CHECKS)
      Report(check, Result::Skip, "the module makes no GUI instance");
    return;
  }
  Paints paints(*patch);
  const std::vector<std::pair<int32_t, int32_t>> sizes = PaintSizes(c, patch->Panel());
  Step("paints from 1x1 to " + std::to_string(MAX_PANEL) + "x" + std::to_string(MAX_PANEL));
  for (const auto& [width, height] : sizes) {
    if (width > 0 && height > 0) paints.PaintAt(width, height);
  }
  Step("mouse scripts");
  Scripts scripts;
  problem = PlayScripts(c, *patch, *driver, &paints, &scripts);

  ReportPaints(c, paints);
  ReportMouse(c, scripts, problem);
  // The close's own row: what stopped the mouse scripts is the mouse's.
  std::string closing;
  if (!CloseGui(*patch, &closing)) {
    Report("GUI close", Result::Fail, closing);
    return;
  }
  Close(c, *patch, &closing);
  Report(
      "GUI close", closing.empty() ? Result::Pass : Result::Fail,
      closing.empty() ? "GUIOP_CLOSE answered 1, and the audio instance closed after it" : closing);
}

}  // namespace validate
}  // namespace modrun
