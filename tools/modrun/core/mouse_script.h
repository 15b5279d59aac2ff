// A mouse script over a module's panel: the GUI mouse calls a host sends
// (host::ModuleCall::Mouse: the opcode, x and y in panel pixels, beyond the
// panel too as a captured drag goes, and the key bits of Windows' mouse
// message). paint reads one from text (panel_script.h); validate draws them
// at random (module_driver.h).
#pragma once

#include <functional>
#include <vector>

#include "sehost/module_call.h"
#include "sehost/patch.h"

namespace modrun {

using MouseScript = std::vector<host::ModuleCall>;
using MouseCallHook = std::function<void(const host::ModuleCall&)>;

// Each call of the script made into the patch's GUI, with `before` and
// `after` (when given) called around it. A call of another kind is passed by.
void PlayMouseScript(host::Patch& patch, const MouseScript& script,
                     const MouseCallHook& before = nullptr, const MouseCallHook& after = nullptr);

}  // namespace modrun
