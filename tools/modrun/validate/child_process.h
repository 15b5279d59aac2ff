// Running a piece of work in a child process, so that whatever a module does
// to it (a crash, an abort, a hang) is a result instead of the end: the
// parent re-runs this same program with arguments that name the work; the
// child reports through its standard output and, when it crashes, says what
// it was doing as its last line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modrun {

// --- Parent side

struct ChildResult {
  enum class End { Exited, Crashed, TimedOut, NotStarted };
  End end = End::NotStarted;
  int status = 0;      // exit status, signal number or exception code
  std::string how;     // "exited with status 1", "signal 11 (segmentation fault)", ...
  std::string output;  // standard output and standard error as they came
};

// This program again with `arguments` (argv[1] on), its standard output and
// error in one pipe, killed once it has run for `time_limit` seconds.
ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit);

// --- Child side

// The line a crash report starts with, followed by a tab, how the child died,
// a tab and the activity set last.
constexpr const char* CRASH_TAG = "@crash";

// A crash (a fault, an illegal instruction, an abort) writes the report line
// before the process dies. Not under a sanitizer, which reports better.
void InstallCrashReport();

// Says what an address that faulted belongs to (into `text`, a zero-ended
// line), or false when it knows nothing of it. Called from the crash
// report, so it may only format into the buffer it is given.
using FaultNamer = bool (*)(uintptr_t address, bool write, char* text, size_t size);
// The namer the crash report asks; null for none. A fault it names is
// reported under a sanitizer too, which otherwise reports its own way.
void SetFaultNamer(FaultNamer namer);

// From here on, an activity that stays the same for `seconds` ends the
// child with a report like a crash's: "hung: no return within 5 s", and the
// activity (or the last one with a name). A working child changes its
// activity many times a second, so only a call that does not return holds
// one that long. The parent's time limit for the whole task stays as a last
// resort.
void StartHangWatch(double seconds);

// What the child does now, in printf style; kept for the crash report.
// Formats into a fixed buffer: nothing is allocated.
void SetActivity(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The activity set last.
const char* Activity();

}  // namespace modrun
