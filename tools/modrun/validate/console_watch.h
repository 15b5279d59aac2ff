// Whether a call into the module wrote to standard output or error, which a
// host may not have (or may be using for its own), seen around every
// outermost call (validate_calls.cpp): on Linux in the C library's buffers
// of both (the child's standard error made buffered for that), on Windows
// through the module's imports of the runtime's writers. What it wrote goes
// on where the child keeps the module's output.
#pragma once

#include <string>

namespace modrun {
namespace validate {
namespace console_watch {

// In the child, before the library is loaded.
void Start();
// On Windows the C runtime's console writers the library that holds
// `address` imports are watched instead (the runtime's streams are its own
// business there).
void Watch(const void* address);
void Before();
// The call ended: what it wrote, quoted, with where; empty when nothing.
std::string After();

// The first call that wrote, once Note was told of it.
void Note(const std::string& call, const std::string& what);
const std::string& First();

}  // namespace console_watch
}  // namespace validate
}  // namespace modrun
