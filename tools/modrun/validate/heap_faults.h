// The module's heap blocks kept in bounds and freed once: what the guard
// zones and the free wrappers of alloc_hook found, named with the call in
// which they were found.
#pragma once

#include <cstdint>
#include <string>

#include "alloc_hook.h"

namespace modrun {
namespace validate {

// After every outermost call (validate_calls.cpp): the guards looked at,
// and a fault new since the last call kept with the call's name.
void NoteHeapFaults(const std::string& call);
// The host is about to write into pin `description`'s variable, which lies
// in `block`, a block the module freed.
void NoteFreedBinding(int32_t description, const alloc_hook::HeapFault& block);

// The first fault in bounds and the first wrong free, as a report says
// them; empty while there was none.
std::string FirstBoundsFault();
std::string FirstFreeFault();

}  // namespace validate
}  // namespace modrun
