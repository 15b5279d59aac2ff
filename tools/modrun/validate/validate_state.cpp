// The processor's state: the SSE control register and the x87 control word
// compared around every call into the module (validate_calls.cpp), over a
// task that makes every kind of call there is.
#include <algorithm>

#include "child_process.h"
#include "validate_calls.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

Call Entry(Call::Kind kind, int32_t opcode, int32_t index = 0) {
  Call call{kind};
  call.opcode = opcode;
  call.index = index;
  return call;
}

int32_t Audio(SEModuleInstance* record, int32_t opcode, int32_t index = 0, int32_t value = 0,
              void* ptr = nullptr, float opt = 0.0f) {
  const InCall in(Entry(Call::Kind::Audio, opcode, index));
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

int32_t Gui(SEGuiInstance* record, int32_t opcode, int32_t index = 0) {
  const InCall in(Entry(Call::Kind::Gui, opcode, index));
  return record->dispatcher(record, opcode, index, 0, nullptr, 0);
}

void* MakeByHand(Context& c, int32_t type) {
  const InCall in(Entry(Call::Kind::Make, type));
  return c.library.MakeModule()(0, type, &QuietHost, 1);
}

// The calls a host makes outside a patch's life: descriptions, instances
// made and closed unopened, the opcodes a patch never sends.
void ByHand(Context& c) {
  SEModuleInfo info{};
  for (int32_t number : {0, 1}) {
    const InCall in(Entry(Call::Kind::Properties, number));
    c.library.GetModuleProperties()(number, &info);
  }
  MakeByHand(c, 3);
  if (auto* record = static_cast<SEModuleInstance*>(MakeByHand(c, MODULE_TYPE_AUDIO))) {
    Audio(record, MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, 96000.0f);
    Audio(record, MODOP_SET_BLOCK_SIZE, 0, 333);
    host::WalkPinDescriptions([record](int32_t j, SEPinProperties* p) {
      return Audio(record, MODOP_GET_PIN_PROPERTIES, j, 0, p);
    });
    Audio(record, MODOP_GET_PROCESS_ROUTINE_INFO);
    Audio(record, MODOP_HOST_NOTICE);
    Audio(record, MODOP_CLOSE);
  }
  if (auto* record = static_cast<SEGuiInstance*>(MakeByHand(c, MODULE_TYPE_GUI))) {
    Gui(record, GUIOP_QUERY_10);
    Gui(record, GUIOP_CLOSE);
  }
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
    Audio(patch->AudioRecord(), MODOP_GET_PROCESS_ROUTINE_INFO);
    if (!ExerciseGui(c, *patch, driver, &problem)) break;
    if (patch->GuiRecord() != nullptr) Gui(patch->GuiRecord(), GUIOP_QUERY_10);
    if (!Exercise(c, *patch, driver, 2, nullptr, "", &problem)) break;
    Close(c, *patch, &problem);
  }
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
  auto count = [](Call::Kind kind, const char* what) {
    return std::to_string(CallsWatched(kind)) + " " + what;
  };
  Report("processor state", Result::Pass,
         count(Call::Kind::Load, "load, ") +
             count(Call::Kind::Properties, "getModuleProperties, ") +
             count(Call::Kind::Make, "makeModule, ") + count(Call::Kind::Audio, "audio opcodes, ") +
             count(Call::Kind::Process, "process calls, ") +
             count(Call::Kind::Event, "events and ") + count(Call::Kind::Gui, "GUI opcodes") +
             ": each left the SSE rounding, flush-to-zero, denormals-are-zero and exception "
             "masks and the x87 control word as it found them");
}

}  // namespace validate
}  // namespace modrun
