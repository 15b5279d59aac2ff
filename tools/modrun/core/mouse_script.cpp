/*
 * Drives a patch's panel with a list of mouse steps, strictly in order, and gives each kind its
 * opcode name.
 */
#include "mouse_script.h"

namespace modrun {

const char* MouseOpcodeName(MouseStep::Kind kind) {
  switch (kind) {
    case MouseStep::Kind::Down:
      return "GUIOP_MOUSE_DOWN";
    case MouseStep::Kind::Up:
      return "GUIOP_MOUSE_UP";
    // Move lands here, so the result is never null.
    default:
      return "GUIOP_MOUSE_MOVE";
  }
}

void PlayMouseScript(host::Patch& patch, const std::vector<MouseStep>& script,
                     const MouseStepHook& before, const MouseStepHook& after) {
  for (const MouseStep& step : script) {
    // Both hooks see the same step; an empty one is skipped, since calling it would throw.
    if (before) before(step);
    switch (step.kind) {
      case MouseStep::Kind::Down:
        patch.MouseDown(step.x, step.y, step.key_bits);
        break;
      case MouseStep::Kind::Move:
        patch.MouseMove(step.x, step.y, step.key_bits);
        break;
      case MouseStep::Kind::Up:
        patch.MouseUp(step.x, step.y, step.key_bits);
        break;
    }
    if (after) after(step);
  }
}

}  // namespace modrun
