// The commands that run a module in this process (every one but validate:
// info, midi, render, play, paint, ...) must not report success when the
// module ended the process: while the guard is armed, an exit, _exit or abort from
// anywhere, or a crash, ends it with one line on standard error and status
// 1, after the cleanup (the temporary outputs removed, so that an old
// output stays as it was and nothing half-written is left). A run that must
// survive anything a module does belongs to `modrun validate`.
#pragma once

namespace modrun {

// `command` names the command in the line; `cleanup` (may be null) must be
// safe in a signal handler.
void GuardProcessEnd(const char* command, void (*cleanup)());
// The command has ended by itself: its own status stands.
void ReleaseProcessEnd();

}  // namespace modrun
