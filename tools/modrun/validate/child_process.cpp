// The child's side that both platforms share: the activity it reports, the
// fault namer, and the hang watch. Starting the child and reporting its
// crashes are each platform's own (child_process_posix.cpp,
// child_process_win32.cpp).
#include "child_process.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "child_process_parts.h"

namespace modrun {

namespace {

using child::Clock;
using child::SecondsSince;

char activity[child::ACTIVITY_SIZE] = "starting";
// The last activity that had a name, for a hang between two named ones.
char last_named[sizeof activity] = "starting";
// Counts every SetActivity, for the hang watch to see the child move on.
std::atomic<uint32_t> activity_changes{0};
FaultNamer fault_namer = nullptr;

}  // namespace

void child::NameFault(char* how, size_t size, uintptr_t address, bool write) {
  if (fault_namer == nullptr) return;
  char named[256];
  if (!fault_namer(address, write, named, sizeof named)) return;
  const size_t used = std::strlen(how);
  std::snprintf(how + used, size - used, ": %s", named);
}

void SetActivity(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(activity, sizeof activity, format, arguments);
  va_end(arguments);
  if (activity[0] != '\0') std::memcpy(last_named, activity, sizeof last_named);
  activity_changes.fetch_add(1, std::memory_order_relaxed);
}

void SetFaultNamer(FaultNamer namer) { fault_namer = namer; }

void StartHangWatch(double seconds) {
  std::thread([seconds] {
    uint32_t seen = activity_changes.load();
    Clock::time_point since = Clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const uint32_t now = activity_changes.load();
      if (now != seen) {
        seen = now;
        since = Clock::now();
        continue;
      }
      if (SecondsSince(since) < seconds) continue;
      // The main thread is stuck, inside the module or in a call the host
      // made to it unnamed: it writes nothing now.
      char line[2 * sizeof activity + 64];
      const int length =
          activity[0] != '\0'
              ? std::snprintf(line, sizeof line, "\n%s\thung: no return within %g s\t%s\n",
                              CRASH_TAG, seconds, activity)
              : std::snprintf(line, sizeof line,
                              "\n%s\thung: no return within %g s\ta call after %s\n", CRASH_TAG,
                              seconds, last_named);
      std::fwrite(line, 1, length > 0 ? static_cast<size_t>(length) : 0, stdout);
      std::fflush(stdout);
      std::_Exit(4);
    }
  }).detach();
}

const char* Activity() { return activity; }

}  // namespace modrun
