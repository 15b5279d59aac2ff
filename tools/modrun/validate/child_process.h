// Running a piece of work in a child process, so that whatever a module does
// to it (a crash, an abort, a hang, an exit, a flood of output, a signal to
// its group, processes of its own) is a result instead of the end: the
// parent re-runs this same program with arguments that name the work.
//
// The child reports on a channel of its own, not on its standard output: a
// descriptor (a handle on Windows) that the environment names, each line
// starting with a token made for that child alone, so that nothing the
// module prints can stand in for a report. Its standard output and error
// are the module's, kept apart and capped. What it does now lives in memory
// the parent shares, so that a child that froze still says where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modrun {

// --- Parent side

struct ChildResult {
  // Silent: it stopped sending its heartbeat (a process frozen whole).
  enum class End { Exited, Crashed, TimedOut, Silent, NotStarted };
  End end = End::NotStarted;
  int status = 0;                   // exit status, signal number or exception code
  std::string how;                  // "exited with status 1", "signal 11 (segmentation fault)", ...
  std::vector<std::string> report;  // its report lines, without their token
  std::string output_tail;          // the end of its standard output and error
  uint64_t output_bytes = 0;        // how much it wrote there in all
  std::string activity;  // what it did when it ended (the last named activity when none)
  std::string call;      // the kind of module call it was in then (CallKey); empty: none
  int leftovers = 0;     // processes it started that were still alive after it, ended
};

// The module's output kept for the report: its last this many bytes.
constexpr size_t OUTPUT_KEPT = 8 * 1024;
// A child whose heartbeat (one a second) stops for this long is frozen whole.
constexpr double SILENCE_SECONDS = 15.0;

// Called with each line of the child's own output as it comes (cut at 1 KB).
using OutputLine = std::function<void(const std::string& line)>;

// This program again with `arguments` (argv[1] on), in a process group (a
// job object) of its own, ended once it has run for `time_limit` seconds.
// The task ends when the child ends, whatever its own children hold; every
// process in its group or started from it is ended then.
ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit,
                    const OutputLine& on_output = nullptr);

// --- Child side

// The report lines the parent reads, after the token.
constexpr const char* CRASH_TAG = "@crash";  // then how it died, and the activity
constexpr const char* ALIVE_TAG = "@alive";  // the heartbeat

// Opens the report channel the parent named in the environment (standard
// output when it named none, for a child run by hand) and takes the name
// out of the environment again, before any module is loaded.
void OpenReportChannel();
// One line of fields (tab-separated, no line end) on the report channel,
// written whole; a line past 3 KB is cut.
void ReportLine(const std::string& fields);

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
// one that long. The same thread sends the heartbeat. The parent's time
// limit for the whole task stays as a last resort.
void StartHangWatch(double seconds);

// What the child does now, in printf style; kept for the crash report and
// for the parent. Formats into a fixed buffer: nothing is allocated.
void SetActivity(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The activity set last.
const char* Activity();

// The kind of module call the child is in now ("GUIOP_PAINT", "process"),
// empty between calls: the parent learns from it which call hung.
void SetCallKey(const char* key);

}  // namespace modrun
