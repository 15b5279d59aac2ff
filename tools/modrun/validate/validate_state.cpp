// The processor's state: the SSE control register and the x87 control word
// compared around every call into the module (validate_calls.cpp), over a
// task that makes every kind of call there is.
#include <algorithm>

#include "child_process.h"
#include "console_watch.h"
#include "heap_faults.h"
#include "process_state.h"
#include "validate_calls.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// The calls a host makes outside a patch's life: descriptions, instances
// made and closed unopened, the opcodes a patch never sends.
void ByHand(Context& c) {
  SEModuleInfo info{};
  for (int32_t number : {0, 1}) {
    const InCall in(host::ModuleCall::Properties(number));
    c.library.GetModuleProperties()(number, &info);
  }
  MakeByHand(c, 3);
  if (auto* record = static_cast<SEModuleInstance*>(MakeByHand(c, MODULE_TYPE_AUDIO))) {
    AudioByHand(record, MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, 96000.0f);
    AudioByHand(record, MODOP_SET_BLOCK_SIZE, 0, 333);
    host::WalkPinDescriptions([record](int32_t j, SEPinProperties* p) {
      return AudioByHand(record, MODOP_GET_PIN_PROPERTIES, j, 0, p);
    });
    AudioByHand(record, MODOP_GET_PROCESS_ROUTINE_INFO);
    AudioByHand(record, MODOP_HOST_NOTICE);
    AudioByHand(record, MODOP_CLOSE);
  }
  if (auto* record = static_cast<SEGuiInstance*>(MakeByHand(c, MODULE_TYPE_GUI))) {
    GuiByHand(record, GUIOP_QUERY_10);
    GuiByHand(record, GUIOP_CLOSE);
  }
}

// What the guard zones and the free wrappers saw over every call of the task.
void ReportHeapFaults(const Context& c) {
  if (!c.counts_allocations) {
    Report("heap bounds", Result::Skip, c.no_count_reason);
    Report("frees", Result::Skip, c.no_count_reason);
    return;
  }
  const std::string bounds = FirstBoundsFault(), frees = FirstFreeFault();
  Report("heap bounds", bounds.empty() ? Result::Pass : Result::Fail,
         bounds.empty() ? "every block the module made kept its guard zones of 16 bytes on each "
                          "side whole, looked at after every call and at its free"
                        : bounds);
  Report("frees", frees.empty() ? Result::Pass : Result::Fail,
         frees.empty() ? "every free from the module's code was of a live block" : frees);
}

}  // namespace

void CheckProcessorState(Context& c) {
  Step("getModuleProperties, makeModule and instances closed unopened");
  ByHand(c);
  std::string problem;
  const int runs = std::max(2, c.effort.runs / 2);
  for (int run = 0; run < runs && problem.empty(); ++run) {
    host::PatchOptions options = Options(c);
    options.block_size = RandomBlockSize(c.rng);
    options.sample_rate = RandomRate(c.rng);
    Step("run " + std::to_string(run + 1) + " of " + std::to_string(runs) + ": block size " +
         std::to_string(options.block_size) + ", the GUI over it");
    std::unique_ptr<host::Patch> patch = Make(c, options, &problem);
    if (patch == nullptr) break;
    Driver driver(*patch, c.rng);
    if (!driver.Start()) {
      problem = driver.Error();
      break;
    }
    if (!Exercise(c, *patch, driver, c.rng.Between(4, 24), nullptr, "", &problem)) break;
    AudioByHand(patch->AudioRecord(), MODOP_GET_PROCESS_ROUTINE_INFO);
    if (!ExerciseGui(c, *patch, driver, &problem)) break;
    if (patch->GuiRecord() != nullptr) GuiByHand(patch->GuiRecord(), GUIOP_QUERY_10);
    if (!Exercise(c, *patch, driver, 2, nullptr, "", &problem)) break;
    Close(c, *patch, &problem);
  }
  if (const auto& process = process_state::FirstChange()) {
    Report("process-wide state", Result::Fail, process->call + " left " + process->what);
  } else {
    Report("process-wide state", Result::Pass,
           "every call left the locales, the current directory, the crash handlers and an "
           "empty x87 register stack as it found them");
  }
  ReportHeapFaults(c);
  const std::string& wrote = console_watch::First();
  Report("no console output", wrote.empty() ? Result::Pass : Result::Fail,
         wrote.empty() ? "no call wrote to standard output or standard error" : wrote);
  const std::optional<StateChange>& change = FirstStateChange();
  if (change) {
    Report("processor state", Result::Fail,
           change->call + " left " + StateDifference(change->before, change->after));
    return;
  }
  if (!problem.empty()) {
    Report("processor state", Result::Fail, problem);
    return;
  }
  auto count = [](host::ModuleCall::Kind kind, const char* what) {
    return std::to_string(CallsWatched(kind)) + " " + what;
  };
  Report("processor state", Result::Pass,
         count(host::ModuleCall::Kind::Load, "load, ") +
             count(host::ModuleCall::Kind::Properties, "getModuleProperties, ") +
             count(host::ModuleCall::Kind::Make, "makeModule, ") +
             count(host::ModuleCall::Kind::Audio, "audio opcodes, ") +
             count(host::ModuleCall::Kind::Process, "process calls, ") +
             count(host::ModuleCall::Kind::Event, "events and ") +
             count(host::ModuleCall::Kind::Gui, "GUI opcodes") +
             ": each left the SSE rounding, flush-to-zero, denormals-are-zero and exception "
             "masks and the x87 control word as it found them");
}

}  // namespace validate
}  // namespace modrun
