// What a module can change for the whole process, or for the host's thread,
// that the host relies on: the C library's locale (and the thread's), the
// current directory, the crash and fault handlers, and the x87 register
// stack, which must be empty between calls. Taken before the outermost call
// into the module and compared after it (validate_calls.cpp). Nothing here
// allocates unless a change is found.
#pragma once

#include <optional>
#include <string>

namespace modrun {
namespace validate {
namespace process_state {

// The outermost call into the module begins.
void Before();
// It ended: what it changed, each part undone so that the host and the
// later calls run as they would without it; empty when nothing changed.
std::string After();

struct Change {
  std::string call;  // as CallName names it
  std::string what;  // as After told it
};
// The first call that changed anything, once Note was told of it.
void Note(const std::string& call, const std::string& what);
const std::optional<Change>& FirstChange();

}  // namespace process_state
}  // namespace validate
}  // namespace modrun
