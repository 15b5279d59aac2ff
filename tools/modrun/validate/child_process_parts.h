// What the shared half of the child-process runner (child_process.cpp) gives
// its two platform halves (child_process_posix.cpp, child_process_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace modrun {
namespace child {

using Clock = std::chrono::steady_clock;

// Room for any activity line; a longer one is cut.
constexpr size_t ACTIVITY_SIZE = 512;
constexpr size_t CALL_KEY_SIZE = 64;
// A report line's longest: under a pipe's atomic write (4096 bytes on Linux).
constexpr size_t REPORT_LINE_MAX = 3072;
// Until its first heartbeat a child may take this long: a cold Wine starts slowly.
constexpr double FIRST_HEARTBEAT_SECONDS = 60.0;

// The environment variable that hands the child its report channel, its
// status memory and its token: "REPORT STATUS TOKEN", the first two as
// numbers (descriptors, or handle values on Windows).
constexpr const char* ENVIRONMENT = "MODRUN_CHILD";

// What the child does now, in memory the parent shares.
struct Status {
  char activity[ACTIVITY_SIZE];
  char last_named[ACTIVITY_SIZE];  // the last activity that had a name
  char call[CALL_KEY_SIZE];
};

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Appends ": <what the address belongs to>" to the zero-ended `how` when the
// fault namer knows it. Called from a crash report: formats only.
void NameFault(char* how, size_t size, uintptr_t address, bool write);

// The token and fields as one report line, formatted into `line` and
// written at once; from a signal handler or a filter of exceptions too.
void WriteReport(const char* fields, char* line, size_t size);

// Room for a crash report, off the stack: a stack that overflowed has
// little left for the report (under Wine, less than a page).
constexpr size_t CRASH_FIELDS_SIZE = ACTIVITY_SIZE + 600;
extern char crash_fields[CRASH_FIELDS_SIZE];
extern char crash_line[CRASH_FIELDS_SIZE + 64];

// --- each platform's own

// Writes all of data to the channel (a descriptor or a handle).
void WriteChannel(uintptr_t channel, const char* data, size_t size);
// The shared status memory behind `handle`, mapped; null when it cannot be.
Status* MapStatus(uintptr_t handle);
void ForgetEnvironment();
// Ends this process at once with `status`, waiting for no lock: the thread
// that hung may hold the loader's.
[[noreturn]] void EndNow(int status);

// --- the parent's

// A token no module can guess: 16 hexadecimal digits from the system's
// random source and the clock.
std::string NewToken();

// The child's report stream, cut into lines: those that start with the
// token and a tab go into `lines` without it; any other is dropped.
class ReportReader {
 public:
  explicit ReportReader(std::string token) : m_token(std::move(token)) {}
  void Add(const char* data, size_t size, std::vector<std::string>* lines);
  // Whether a line came since the last call.
  bool TakeHeard() {
    const bool heard = m_heard;
    m_heard = false;
    return heard;
  }

 private:
  std::string m_token;
  std::string m_partial;
  bool m_heard = false;
};

// The module's own output: its last OUTPUT_KEPT bytes kept, each line
// handed on as it completes.
class OutputKeeper {
 public:
  explicit OutputKeeper(const OutputLine& on_line) : m_on_line(on_line) {}
  void Add(const char* data, size_t size);
  void Finish(ChildResult* result);

 private:
  const OutputLine& m_on_line;
  std::string m_tail;
  std::string m_line;
  uint64_t m_bytes = 0;
};

// The two limits on a running child: its time, and the gap between its
// heartbeats (longer before the first).
class Limits {
 public:
  explicit Limits(double time_limit) : m_time_limit(time_limit) {}
  // Exited while the child may go on; TimedOut or Silent once it must end.
  // `heard`: whether a report line came since the last call.
  ChildResult::End Overdue(bool heard);

 private:
  double m_time_limit;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_heard = m_start;
  bool m_ever_heard = false;
};

// The status a child left, into *result.
void TakeStatus(const Status& status, ChildResult* result);

}  // namespace child
}  // namespace modrun
