// Checks of what the module leaves behind and of what the reference host
// records of its manners: the processor's state after every call, its heap
// (fresh memory, leaks, failed allocations), its GDI objects and capture
// over the GUI's whole life, its description texts, and several modules'
// GUIs at once. Each is a task of the check table (validate_checks.cpp).
#pragma once

#include "validate_run.h"

namespace modrun {
namespace validate {

// "processor state"
void CheckProcessorState(Context& c);
// "fresh memory", "leak over cycles", "close after a failed open"
void CheckHeap(Context& c);
// "GUI objects until close", "mouse capture"
void CheckGuiLife(Context& c);
// "modules at once"
void CheckModulesAtOnce(Context& c);
// "description texts"
void CheckDescriptionTexts(Context& c);

}  // namespace validate
}  // namespace modrun
