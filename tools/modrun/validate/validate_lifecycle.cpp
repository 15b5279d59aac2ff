// The lifecycle a host puts a module through: make, open, blocks and close
// over and over, several instances alive at once, the GUI opened and closed
// over running audio, and instances closed without ever being opened.
#include <memory>
#include <set>

#include "validate_tasks.h"

namespace modrun {
namespace validate {

// Puts instances through their lifecycle in four ways and reports each once. Three of the checks
// work on host::Patch objects with a Driver for their inputs, and Exercise runs the blocks; the
// last sends operations by hand, since it must leave out the opening. In all of them a shared
// problem text steers control: loops and later steps run only while it is empty, so the first
// failure is the one reported. Close is called explicitly to have its outcome recorded, and while
// the driver is still alive.
void CheckCycles(Context& c) {
  std::string problem;
  int gui_cycles = 0;
  for (int k = 0; k < c.effort.cycles && problem.empty(); ++k) {
    host::PatchOptions options = Options(c);
    options.block_size = RandomBlockSize(c.rng);
    options.sample_rate = RandomRate(c.rng);
    Step("cycle " + std::to_string(k + 1) + " of " + std::to_string(c.effort.cycles) +
         ": block size " + std::to_string(options.block_size));
    std::unique_ptr<host::Patch> patch = Make(c, options, &problem);
    if (patch == nullptr) break;
    Driver driver(*patch, c.rng);
    if (!driver.Start() ||
        !Exercise(c, *patch, driver, c.rng.Between(1, 2), nullptr, "", &problem)) {
      // Exercise writes its own reason into problem, but a failed Start leaves it in the driver,
      // so the driver is asked only when problem is still empty.
      if (problem.empty()) problem = driver.Error();
      break;
    }
    // Cycles 1, 4, 7 and so on try the GUI; ten cycles make four tries. A GUI that does not open
    // is no failure here and is merely left out of the count.
    if (k % 3 == 0 && patch->OpenGui()) {
      ++gui_cycles;
      Paint(*patch, c.rng.Between(1, 300), c.rng.Between(1, 300));
      CloseGui(*patch, &problem);
    }
    if (problem.empty()) Close(c, *patch, &problem);
  }
  if (!problem.empty()) {
    Report("make/open/close cycles", Result::Fail, problem);
    return;
  }
  Report("make/open/close cycles", Result::Pass,
         std::to_string(c.effort.cycles) +
             " cycles of makeModule, MODOP_OPEN, a block or two and MODOP_CLOSE, " +
             std::to_string(gui_cycles) +
             " with the GUI opened, painted and closed; every close answered 1");
}

// Makes all instances first and closes none until the rounds are over, so that they are alive
// together. drivers[k] belongs to patches[k] throughout, and code that adds or removes one must do
// the same to the other.
void CheckInstances(Context& c) {
  Step("several instances at once");
  // The drivers first, so that their sample stores outlive the patches'
  // closes, however the check ends.
  std::vector<std::unique_ptr<Driver>> drivers;
  std::vector<std::unique_ptr<host::Patch>> patches;
  std::string problem;
  int guis = 0;
  for (int k = 0; k < c.effort.instances && problem.empty(); ++k) {
    host::PatchOptions options = Options(c);
    options.block_size = RandomBlockSize(c.rng);
    patches.push_back(Make(c, options, &problem));
    // The null entry stays in patches without a driver beside it, which is why the loop over
    // patches tests for null.
    if (patches.back() == nullptr) break;
    drivers.push_back(std::make_unique<Driver>(*patches.back(), c.rng));
    if (!drivers.back()->Start()) problem = drivers.back()->Error();
    // Instances 0, 2, 4 and so on get a GUI, which stays open through the rounds and into the
    // close.
    if (k % 2 == 0 && patches.back()->OpenGui()) ++guis;
  }
  std::set<const void*> objects;
  for (const auto& patch : patches) {
    if (patch != nullptr) objects.insert(patch->AudioRecord()->object);
  }
  // Addresses can be compared because none of the instances has been closed, so none can have been
  // reused. After an earlier problem the sizes may differ for want of a patch, hence the first
  // test.
  if (problem.empty() && objects.size() != patches.size())
    problem = "two instances share one object";
  const int rounds = 8 + 2 * c.plan.strictness;
  for (int round = 0; round < rounds && problem.empty(); ++round) {
    // Starts at a random instance and goes round once: with 4 patches and a start at 2 the order
    // is 2, 3, 0, 1. Each instance thus gets one block per round while its predecessor varies.
    for (uint32_t turn = c.rng.Below(static_cast<uint32_t>(patches.size())), n = 0;
         n < patches.size() && problem.empty(); ++n, turn = (turn + 1) % patches.size()) {
      if (!Exercise(c, *patches[turn], *drivers[turn], 1, nullptr, "", &problem)) break;
      if (patches[turn]->GuiRecord() != nullptr && c.rng.Chance(0.3)) {
        Paint(*patches[turn], c.rng.Between(1, 300), c.rng.Between(1, 300));
      }
    }
  }
  // Closed in an order of their own.
  while (!patches.empty() && problem.empty()) {
    const uint32_t k = c.rng.Below(static_cast<uint32_t>(patches.size()));
    if (patches[k] != nullptr) Close(c, *patches[k], &problem);
    // Both erasures use the same k to keep the pairs aligned, and come after Close so that the
    // driver's samples last through it.
    drivers.erase(drivers.begin() + k);
    patches.erase(patches.begin() + k);
  }
  if (!problem.empty()) {
    Report("instances at once", Result::Fail, problem);
    return;
  }
  Report("instances at once", Result::Pass,
         std::to_string(c.effort.instances) + " audio instances and " + std::to_string(guis) +
             " GUIs at once, " + std::to_string(rounds) +
             " blocks each in turns, closed in random order");
}

void CheckGuiAndAudio(Context& c) {
  std::string problem;
  const int openings = 3 + c.plan.strictness;
  bool has_gui = true;
  // The user closes and opens the panel while the audio runs; then the patch
  // closes with the panel open (audio first), and once with it closed first.
  for (int pass = 0; pass < 2 && problem.empty() && has_gui; ++pass) {
    Step(pass == 0 ? "the GUI opened and closed while the audio runs"
                   : "the GUI closed before the audio");
    std::unique_ptr<host::Patch> patch = Make(c, Options(c), &problem);
    if (patch == nullptr) break;
    Driver driver(*patch, c.rng);
    if (!driver.Start()) problem = driver.Error();
    for (int k = 0; k < (pass == 0 ? openings : 1) && problem.empty(); ++k) {
      SetActivity("makeModule for the GUI and GUIOP_OPEN");
      if (!patch->OpenGui()) {
        has_gui = false;
        break;
      }
      for (int step = 0; step < 3 && problem.empty(); ++step) {
        const int32_t width = c.rng.Between(20, 500), height = c.rng.Between(20, 500);
        Paint(*patch, width, height);
        Mouse(*patch, RandomMouseScript(c.rng, width, height, c.rng.Between(3, 15)));
        if (!driver.ChangeGuiPin()) problem = driver.Error();
        if (problem.empty())
          Exercise(c, *patch, driver, c.rng.Between(1, 3), nullptr, "", &problem);
      }
      if (problem.empty() && (pass == 1 || k + 1 < openings)) {
        CloseGui(*patch, &problem);
        if (problem.empty()) Exercise(c, *patch, driver, 2, nullptr, "", &problem);
      }
    }
    if (problem.empty()) Close(c, *patch, &problem);
  }
  if (!problem.empty()) {
    Report("GUI and audio together", Result::Fail, problem);
  } else if (!has_gui) {
    Report("GUI and audio together", Result::Skip, "the module makes no GUI instance");
  } else {
    Report("GUI and audio together", Result::Pass,
           "the GUI opened and closed " + std::to_string(openings) +
               " times over running audio, with paints, mouse scripts and pin changes; "
               "the patch closed audio first, and GUI first; every close answered 1");
  }
}

void CheckCloseUnopened(Context& c) {
  Step("instances closed without MODOP_OPEN or GUIOP_OPEN");
  std::string problem;
  // Makes and closes one audio instance, with describe adding settings and pin descriptions in
  // between. It reports through the captured problem, so the caller must test that before going
  // on.
  auto audio = [&](bool describe) {
    SetActivity("makeModule(0, MODULE_TYPE_AUDIO, ...)");
    auto* record = static_cast<SEModuleInstance*>(MakeByHand(c, MODULE_TYPE_AUDIO));
    if (record == nullptr) {
      problem = "makeModule(0, MODULE_TYPE_AUDIO) answered null";
      return;
    }
    if (describe) {
      SetActivity("MODOP_SET_SAMPLE_RATE, MODOP_SET_BLOCK_SIZE, MODOP_GET_PIN_PROPERTIES");
      AudioByHand(record, MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
      AudioByHand(record, MODOP_SET_BLOCK_SIZE, 0, 512);
      // The descriptions themselves are not judged here; asking for them only gives the module the
      // chance to do work that the close must then cope with.
      host::WalkPinDescriptions([record](int32_t j, SEPinProperties* p) {
        return AudioByHand(record, MODOP_GET_PIN_PROPERTIES, j, 0, p);
      });
    }
    SetActivity("MODOP_CLOSE without MODOP_OPEN");
    if (AudioByHand(record, MODOP_CLOSE) != 1) problem = "MODOP_CLOSE answered other than 1";
  };
  audio(false);
  if (problem.empty()) audio(true);
  bool gui = false;
  if (problem.empty()) {
    SetActivity("makeModule(0, MODULE_TYPE_GUI, ...)");
    auto* record = static_cast<SEGuiInstance*>(MakeByHand(c, MODULE_TYPE_GUI));
    // A null answer only drops the GUI from the report, unlike a null audio instance, which is a
    // failure.
    gui = record != nullptr;
    SetActivity("GUIOP_CLOSE without GUIOP_OPEN");
    if (gui && GuiByHand(record, GUIOP_CLOSE) != 1) problem = "GUIOP_CLOSE answered other than 1";
  }
  SetActivity("%s", "");
  if (!problem.empty()) {
    Report("close without open", Result::Fail, problem);
    return;
  }
  Report("close without open", Result::Pass,
         std::string(
             "audio instances closed right after makeModule and after their pin descriptions") +
             (gui ? ", a GUI instance without GUIOP_OPEN" : "") + "; every close answered 1");
}

}  // namespace validate
}  // namespace modrun
