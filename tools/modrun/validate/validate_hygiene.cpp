// Opcodes the interface does not define, sent to open instances: a module
// must answer each with 0, as a host that grows new ones relies on.
#include <climits>
#include <memory>

#include "child_process.h"
#include "validate_calls.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// The gaps between the defined opcodes, the next ones a host may add, and
// the far ends. 7 and 10 are left out: no host asks them, and a
// diagnostic build reports them.
constexpr int32_t AUDIO_UNDEFINED[] = {4, 5, 9, 11, 14, 15, 16, 31, 100, 1000, INT32_MAX, -1, INT32_MIN};
constexpr int32_t GUI_UNDEFINED[] = {13, 14, 15, 16, 31, 100, 1000, INT32_MAX, -1, INT32_MIN};

std::string Refusal(const char* side, int32_t opcode, int32_t answer) {
  return std::string(side) + " opcode " + std::to_string(opcode) +
         " on an open instance answered " + std::to_string(answer) + ", not 0";
}

}  // namespace

void CheckUndefinedOpcodes(Context& c) {
  Step("undefined opcodes on an open audio instance and its open GUI");
  std::unique_ptr<Driver> driver;
  std::string problem;
  std::unique_ptr<host::Patch> patch = MakeRunning(c, &driver, &problem);
  int sent = 0;
  for (int32_t opcode : AUDIO_UNDEFINED) {
    if (patch == nullptr || !problem.empty()) break;
    SetActivity("audio opcode %d on an open instance", opcode);
    const int32_t answer = AudioByHand(patch->AudioRecord(), opcode);
    ++sent;
    if (answer != 0) problem = Refusal("audio", opcode, answer);
  }
  const bool gui = patch != nullptr && problem.empty() && patch->OpenGui();
  for (int32_t opcode : GUI_UNDEFINED) {
    if (!gui || !problem.empty()) break;
    SetActivity("GUI opcode %d on an open instance", opcode);
    const int32_t answer = GuiByHand(patch->GuiRecord(), opcode);
    ++sent;
    if (answer != 0) problem = Refusal("GUI", opcode, answer);
  }
  // The instances must still work after them.
  if (patch != nullptr && problem.empty()) {
    if (gui) Paint(*patch, 64, 48);
    if (!patch->RunBlocks(2)) problem = "the audio instance stopped after the undefined opcodes";
  }
  std::string closing;
  if (patch != nullptr && !Close(c, *patch, &closing) && problem.empty()) problem = closing;
  SetActivity("%s", "");
  if (!problem.empty()) {
    Report("undefined opcodes", Result::Fail, problem);
    return;
  }
  Report("undefined opcodes", Result::Pass,
         std::to_string(sent) + " undefined opcodes" + (gui ? ", audio and GUI," : "") +
             " sent to open instances: each answered 0, and the instances ran on");
}

}  // namespace validate
}  // namespace modrun
