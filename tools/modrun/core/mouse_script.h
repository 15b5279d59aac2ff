// A mouse script over a module's panel: the steps a host sends the GUI, each
// with the key bits its message carries. paint reads one from text
// (panel_script.h); validate draws them at random (module_driver.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sehost/patch.h"

namespace modrun {

struct MouseStep {
  enum class Kind { Down, Move, Up };  // GUIOP_MOUSE_DOWN, GUIOP_MOUSE_MOVE, GUIOP_MOUSE_UP
  Kind kind;
  int32_t x, y;      // panel pixels; beyond the panel too, as a captured drag goes
  int32_t key_bits;  // MK_LBUTTON, MK_SHIFT, MK_CONTROL ... as Windows' mouse message has them
};

// "GUIOP_MOUSE_DOWN", "GUIOP_MOUSE_MOVE", "GUIOP_MOUSE_UP".
const char* MouseOpcodeName(MouseStep::Kind kind);

using MouseStepHook = std::function<void(const MouseStep&)>;

// Each step of the script as its call into the patch's GUI, with `before`
// and `after` (when given) called around it.
void PlayMouseScript(host::Patch& patch, const std::vector<MouseStep>& script,
                     const MouseStepHook& before = nullptr, const MouseStepHook& after = nullptr);

}  // namespace modrun
