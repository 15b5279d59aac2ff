#include "mouse_script.h"

namespace modrun {

void PlayMouseScript(host::Patch& patch, const MouseScript& script, const MouseCallHook& before,
                     const MouseCallHook& after) {
  for (const host::ModuleCall& call : script) {
    if (!call.IsMouse()) continue;
    if (before) before(call);
    switch (call.opcode) {
      case GUIOP_MOUSE_DOWN:
        patch.MouseDown(call.index, call.value, call.opt);
        break;
      case GUIOP_MOUSE_MOVE:
        patch.MouseMove(call.index, call.value, call.opt);
        break;
      default:
        patch.MouseUp(call.index, call.value, call.opt);
        break;
    }
    if (after) after(call);
  }
}

}  // namespace modrun
