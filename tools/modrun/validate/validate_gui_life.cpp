// The GUI over its whole life: every GDI object it makes in any call (open,
// pin notices, mouse) deleted by its close, the mouse capture given back on
// every release; and the GUIs of several placed modules at once, each
// painting and editing as it does alone.
#include <algorithm>

#include "SEGdi.h"  // the key bits of a mouse message
#include "alloc_hook.h"
#include "child_process.h"
#include "gdi_watch.h"
#include "validate_calls.h"
#include "validate_tasks.h"
#include "validate_transcript.h"

namespace modrun {
namespace validate {

namespace {

constexpr const char* OBJECTS = "GUI objects until close";
constexpr const char* CAPTURE = "mouse capture";

// After a release, the first time the mouse is still captured, into *capture.
void CheckCapture(const host::Patch& patch, const host::ModuleCall& step, std::string* capture) {
  if (step.opcode != GUIOP_MOUSE_UP || !patch.MouseCaptured() || !capture->empty()) return;
  const SEPanel panel{patch.Panel().width, patch.Panel().height};
  host::ModuleCall release = step;
  release.ptr = &panel;
  *capture = host::CallName(release) +
             " left the mouse captured (GUIHOSTOP_CAPTURE_MOUSE without GUIHOSTOP_RELEASE_MOUSE)";
}

// Drags that leave the panel and end beyond it, from everywhere a press may
// catch something.
MouseScript DragsOut(Rng& rng, int32_t width, int32_t height) {
  MouseScript script;
  for (int k = 0; k < 6; ++k) {
    const int32_t x = rng.Between(0, width - 1), y = rng.Between(0, height - 1);
    const int32_t key_bits = MK_LBUTTON | (rng.Chance(0.2) ? MK_CONTROL : 0);
    const int32_t out_x = rng.Chance(0.5) ? -rng.Between(1, 60) : width + rng.Between(0, 60);
    const int32_t out_y = rng.Between(-60, height + 60);
    script.push_back(host::ModuleCall::Mouse(GUIOP_MOUSE_DOWN, x, y, key_bits));
    script.push_back(
        host::ModuleCall::Mouse(GUIOP_MOUSE_MOVE, (x + out_x) / 2, (y + out_y) / 2, key_bits));
    script.push_back(host::ModuleCall::Mouse(GUIOP_MOUSE_MOVE, out_x, out_y, key_bits));
    script.push_back(host::ModuleCall::Mouse(GUIOP_MOUSE_UP, out_x, out_y, key_bits & ~MK_LBUTTON));
  }
  return script;
}

// What the GUIs over one patch did and left.
struct Life {
  int opened = 0, paints = 0, changes = 0, steps = 0;
  std::string leftover;  // the first GDI objects left past a close
  std::string capture;   // the first release that left the mouse captured
};

// GUI `k` opened, painted, played mouse scripts and told of pin changes over
// and over, then closed; what it left of the GDI objects it made outside its
// paints into life->leftover. False when the module makes no GUI.
bool OneOpening(Context& c, host::Patch& patch, Driver& driver, int k, Life* life,
                std::string* problem) {
  SetActivity("makeModule for the GUI and GUIOP_OPEN");
  if (!patch.OpenGui()) return false;
  ++life->opened;
  for (int step = 0; step < 8 + 2 * c.plan.strictness && problem->empty(); ++step) {
    const int32_t width = c.rng.Between(8, 600), height = c.rng.Between(8, 600);
    const SEPanel size{width, height};
    SetActivityTo(host::ModuleCall::Gui(GUIOP_PAINT, 0, 0, &size));
    patch.Paint(width, height);
    ++life->paints;
    MouseScript script = c.rng.Chance(0.3)
                             ? DragsOut(c.rng, width, height)
                             : RandomMouseScript(c.rng, width, height, c.rng.Between(4, 20));
    life->steps += static_cast<int>(script.size());
    Mouse(patch, script, nullptr, nullptr,
          [&](const host::ModuleCall& mouse) { CheckCapture(patch, mouse, &life->capture); });
    // The colours and texts the panel follows change, over and over.
    for (int n = c.rng.Between(1, 4); n > 0 && problem->empty(); --n, ++life->changes) {
      if (!driver.ChangeGuiPin()) *problem = driver.Error();
    }
    if (problem->empty() && !patch.RunBlocks(1)) *problem = patch.Error();
  }
  CloseGui(patch, problem);
  // What the GUI left behind fires now, into a closed module.
  if (gdi_watch::MadeWindowObjects()) {
    SetActivity("messages pumped after GUIOP_CLOSE");
    gdi_watch::PumpMessages(0.1);
  }
  const std::string closed = "GUIOP_CLOSE of GUI " + std::to_string(k + 1) + " left ";
  const gdi_watch::Leftover left = gdi_watch::LifeOutstanding(true);
  const gdi_watch::Leftover live = gdi_watch::LifeOutstanding(true, true);
  if (!left.objects.empty()) {
    life->leftover = closed + left.objects +
                     " undeleted that the GUI made outside its paints; the first, a " +
                     left.first_call;
  } else if (!live.objects.empty()) {
    life->leftover = closed + live.objects +
                     " alive that the GUI made: it would fire into a closed module, or into an "
                     "unloaded library; the first, a " +
                     live.first_call;
  }
  // Once said, nothing of it may fire again.
  if (!live.objects.empty()) gdi_watch::EndWindowObjects();
  return true;
}

void ReportLife(Context& c, const Life& life, const std::string& problem) {
  const bool has_gui = life.opened > 0;
  const std::string driven = std::to_string(life.opened) + " GUIs opened in turn, with " +
                             std::to_string(life.paints) + " paints, " +
                             std::to_string(life.steps) + " mouse steps and " +
                             std::to_string(life.changes) + " pin changes";
  if (!problem.empty()) {
    Report(OBJECTS, Result::Fail, problem);
  } else if (!life.leftover.empty()) {
    Report(OBJECTS, Result::Fail, life.leftover);
  } else if (!has_gui) {
    Report(OBJECTS, Result::Skip, "the module makes no GUI instance");
  } else if (!c.counts_gdi) {
    Report(OBJECTS, Result::Skip, "GDI objects not counted: " + c.no_gdi_reason);
  } else {
    Report(
        OBJECTS, Result::Pass,
        driven +
            ": every GDI object made in an open, a notice or a mouse call deleted by "
            "the GUI's close" +
            (gdi_watch::WatchesWindowObjects() ? ", and no timer or window it made alive after it"
                                               : ""));
  }
  if (!life.capture.empty()) {
    Report(CAPTURE, Result::Fail, life.capture);
  } else if (!has_gui) {
    Report(CAPTURE, Result::Skip, "the module makes no GUI instance");
  } else {
    Report(CAPTURE, problem.empty() ? Result::Pass : Result::Skip,
           "after every one of the releases in " + std::to_string(life.steps) +
               " mouse steps, inside the panel and beyond it, the mouse was not captured");
  }
}

}  // namespace

void CheckGuiLife(Context& c) {
  Step("the GUI opened, driven and closed over a running patch");
  std::string problem;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<host::Patch> patch = MakeRunning(c, &driver, &problem);
  if (patch == nullptr) {
    for (const char* check : {OBJECTS, CAPTURE}) Report(check, Result::Fail, problem);
    return;
  }
  gdi_watch::BeginLife();
  Life life;
  const int openings = 2 + c.plan.strictness / 3;
  for (int k = 0; k < openings && problem.empty() && life.leftover.empty(); ++k) {
    Step("GUI opening " + std::to_string(k + 1) + " of " + std::to_string(openings));
    if (!OneOpening(c, *patch, *driver, k, &life, &problem)) break;
  }
  if (problem.empty()) Close(c, *patch, &problem);
  if (life.leftover.empty()) {
    const gdi_watch::Leftover left = gdi_watch::LifeOutstanding(false);
    if (!left.objects.empty()) {
      life.leftover =
          "MODOP_CLOSE left " + left.objects + " undeleted; the first, a " + left.first_call;
    }
  }
  gdi_watch::EndWindowObjects();
  gdi_watch::EndLife();
  ReportLife(c, life, problem);
}

// ------------------------------------------------------------------ several modules

namespace {

// One placed module, its audio and its GUI, driven from a generator of its
// own, so that it does the same alone and beside the others.
struct Placed {
  uint64_t seed;
  std::unique_ptr<Rng> rng;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<host::Patch> patch;  // closed before its driver's sample store goes
  Transcript results;
  int next = 0;  // the next step
};

bool Place(Context& c, Placed* placed, std::string* problem) {
  placed->rng = std::make_unique<Rng>(placed->seed);
  placed->results.clear();
  placed->next = 0;
  host::PatchOptions options = Options(c);
  options.block_size = placed->rng->Between(16, 512);
  placed->patch = Make(c, options, problem);
  if (placed->patch == nullptr) return false;
  placed->driver = std::make_unique<Driver>(*placed->patch, *placed->rng);
  SetActivity("makeModule for the GUI and GUIOP_OPEN");
  if (!placed->driver->Start() || !placed->patch->RunBlocks(1)) {
    *problem = placed->driver->Problem();
    return false;
  }
  placed->patch->OpenGui();
  return true;
}

// A paint, a mouse script, a pin change or a block, as the module's own
// generator chooses; what the GUI showed and wrote goes to its results.
bool TakeStep(Placed* placed, std::string* problem) {
  Rng& rng = *placed->rng;
  host::Patch& patch = *placed->patch;
  const std::string when = "after step " + std::to_string(++placed->next);
  const double pick = rng.Unit();
  bool fine = true;
  if (pick < 0.3) {
    const int32_t width = rng.Between(10, 400), height = rng.Between(10, 400);
    const SEPanel size{width, height};
    SetActivityTo(host::ModuleCall::Gui(GUIOP_PAINT, 0, 0, &size));
    AddImage(&placed->results, patch.Paint(width, height), when);
  } else if (pick < 0.6) {
    const host::PanelSize panel = patch.Panel();
    Mouse(patch, RandomMouseScript(rng, std::max(panel.width, 1), std::max(panel.height, 1),
                                   rng.Between(3, 12)));
    AddTexts(&placed->results, patch, when);
  } else if (pick < 0.8) {
    fine = placed->driver->ChangeGuiPin();
  } else {
    fine = placed->driver->ScheduleBlock(-1) && patch.RunBlocks(1);
  }
  if (!fine) *problem = placed->driver->Problem();
  return fine;
}

// Every module placed, then driven in a random order of turns, each making
// its own steps in its own order; then closed in an order of their own.
// What each GUI showed and wrote, by module.
std::vector<Transcript> DriveTogether(Context& c, std::vector<Placed>& placed, int steps,
                                      bool* has_gui, std::string* problem) {
  for (size_t k = 0; k < placed.size() && problem->empty(); ++k) Place(c, &placed[k], problem);
  *has_gui = problem->empty() && placed.front().patch->GuiRecord() != nullptr;
  const int turns = static_cast<int>(placed.size()) * steps;
  for (int turn = 0; turn < turns && problem->empty(); ++turn) {
    std::vector<size_t> waiting;
    for (size_t k = 0; k < placed.size(); ++k) {
      if (placed[k].next < steps) waiting.push_back(k);
    }
    if (waiting.empty()) break;
    TakeStep(&placed[waiting[c.rng.Below(static_cast<uint32_t>(waiting.size()))]], problem);
  }
  std::vector<Transcript> together;
  std::vector<size_t> open;
  for (size_t k = 0; k < placed.size(); ++k) {
    together.push_back(placed[k].results);
    if (placed[k].patch != nullptr) open.push_back(k);
  }
  while (!open.empty()) {
    const size_t at = c.rng.Below(static_cast<uint32_t>(open.size()));
    Placed& p = placed[open[at]];
    if (problem->empty()) Close(c, *p.patch, problem);
    p.patch.reset();
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return together;
}

// Each module again, alone, with the same steps: the first whose GUI shows
// or writes otherwise than beside the others, said; empty when none does.
std::string DriveAlone(Context& c, std::vector<Placed>& placed,
                       const std::vector<Transcript>& together, int steps, std::string* problem) {
  const std::string of = " of " + std::to_string(placed.size());
  for (size_t k = 0; k < placed.size() && problem->empty(); ++k) {
    Step("module " + std::to_string(k + 1) + of + " alone");
    if (!Place(c, &placed[k], problem)) break;
    while (placed[k].next < steps && problem->empty()) TakeStep(&placed[k], problem);
    if (problem->empty()) Close(c, *placed[k].patch, problem);
    placed[k].patch.reset();
    const std::string d =
        Difference(together[k], placed[k].results, " beside the others", " alone");
    if (!d.empty()) {
      return "module " + std::to_string(k + 1) + of +
             ", its GUI driven beside the others' as alone: " + d;
    }
  }
  return std::string();
}

}  // namespace

void CheckModulesAtOnce(Context& c) {
  const int count = 2 + c.plan.strictness / 4;
  const int steps = 12 + 3 * c.plan.strictness;
  std::vector<Placed> placed(static_cast<size_t>(count));
  for (Placed& p : placed) p.seed = c.rng.Next();
  std::string problem;
  // Memory nobody wrote holds the same then, alone or not: what it changes
  // is the fresh memory check's to find, not this one's.
  alloc_hook::SetFill(0);
  Step(std::to_string(count) + " modules placed at once, audio and GUI, driven in turns");
  bool has_gui = false;
  const std::vector<Transcript> together = DriveTogether(c, placed, steps, &has_gui, &problem);
  const std::string difference = DriveAlone(c, placed, together, steps, &problem);
  alloc_hook::SetFill(-1);
  if (!problem.empty()) {
    Report("modules at once", Result::Fail, problem);
  } else if (!difference.empty()) {
    Report("modules at once", Result::Fail, difference);
  } else if (!has_gui) {
    Report("modules at once", Result::Skip, "the module makes no GUI instance");
  } else {
    Report("modules at once", Result::Pass,
           std::to_string(count) + " modules placed at once, each an audio instance and a GUI, " +
               std::to_string(steps) +
               " steps each in turns (paints, mouse scripts, pin changes, blocks): every paint "
               "and every text a GUI wrote the same as with the module alone");
  }
}

}  // namespace validate
}  // namespace modrun
