// The half of the child-process runner that both platforms share: the
// child's report channel, its activity in shared memory, the fault namer,
// the hang watch and heartbeat; the parent's token, report reader and
// output keeper. Starting the child and reporting its crashes are each
// platform's own (child_process_posix.cpp, child_process_win32.cpp).
#include "child_process.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "child_process_parts.h"

namespace modrun {

namespace {

using child::Clock;
using child::SecondsSince;

// Until the parent's shared memory is mapped, and for a child run by hand.
child::Status own_status{"starting", "starting", ""};
child::Status* status = &own_status;
// Standard output and no token until the parent names its channel.
uintptr_t channel = 1;
char token[40] = "";
std::mutex channel_lock;
// Counts every SetActivity, for the hang watch to see the child move on.
std::atomic<uint32_t> activity_changes{0};
FaultNamer fault_namer = nullptr;

// The line's fields after the token, cut to the longest report line.
size_t FormatLine(char* line, size_t size, const char* fields) {
  const int length = std::snprintf(line, size, "%s%s%s\n", token, token[0] != '\0' ? "\t" : "",
                                   fields);
  if (length < 0) return 0;
  if (static_cast<size_t>(length) < size) return static_cast<size_t>(length);
  line[size - 2] = '\n';
  return size - 1;
}

}  // namespace

void child::NameFault(char* how, size_t size, uintptr_t address, bool write) {
  if (fault_namer == nullptr) return;
  char named[256];
  if (!fault_namer(address, write, named, sizeof named)) return;
  const size_t used = std::strlen(how);
  std::snprintf(how + used, size - used, ": %s", named);
}

char child::crash_fields[CRASH_FIELDS_SIZE];
char child::crash_line[CRASH_FIELDS_SIZE + 64];

void child::WriteReport(const char* fields, char* line, size_t size) {
  WriteChannel(channel, line, FormatLine(line, size, fields));
}

namespace {

// From the hang watch's thread, beside the main thread's lines. Allocates
// nothing: the allocation count is the whole process's while a call runs.
void WriteLocked(const char* fields) {
  char line[child::REPORT_LINE_MAX];
  const std::lock_guard<std::mutex> hold(channel_lock);
  child::WriteReport(fields, line, sizeof line);
}

}  // namespace

void OpenReportChannel() {
  char* named = std::getenv(child::ENVIRONMENT);
  if (named == nullptr) return;
  unsigned long long report = 0, shared = 0;
  char given[sizeof token] = "";
  if (std::sscanf(named, "%llu %llu %32s", &report, &shared, given) == 3) {
    channel = static_cast<uintptr_t>(report);
    std::memcpy(token, given, sizeof token);
    if (child::Status* mapped = child::MapStatus(static_cast<uintptr_t>(shared))) {
      std::memcpy(mapped, status, sizeof *mapped);
      status = mapped;
    }
  }
  // The module has no business knowing where the report goes or its token:
  // the text is wiped where it lies too.
  std::memset(named, 'x', std::strlen(named));
  child::ForgetEnvironment();
}

void ReportLine(const std::string& fields) {
  std::string line = token;
  if (!line.empty()) line += '\t';
  line += fields.size() > child::REPORT_LINE_MAX - 64 ? fields.substr(0, child::REPORT_LINE_MAX - 64)
                                                      : fields;
  line += '\n';
  const std::lock_guard<std::mutex> hold(channel_lock);
  child::WriteChannel(channel, line.data(), line.size());
}

void SetActivity(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(status->activity, sizeof status->activity, format, arguments);
  va_end(arguments);
  if (status->activity[0] != '\0') {
    std::memcpy(status->last_named, status->activity, sizeof status->last_named);
  }
  activity_changes.fetch_add(1, std::memory_order_relaxed);
}

void SetCallKey(const char* key) {
  std::snprintf(status->call, sizeof status->call, "%s", key);
}

void SetFaultNamer(FaultNamer namer) { fault_namer = namer; }

void StartHangWatch(double seconds) {
  std::thread([seconds] {
    uint32_t seen = activity_changes.load();
    Clock::time_point since = Clock::now();
    Clock::time_point beat = Clock::now();
    WriteLocked(ALIVE_TAG);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (SecondsSince(beat) >= 1.0) {
        WriteLocked(ALIVE_TAG);
        beat = Clock::now();
      }
      const uint32_t now = activity_changes.load();
      if (now != seen) {
        seen = now;
        since = Clock::now();
        continue;
      }
      if (SecondsSince(since) < seconds) continue;
      // The main thread is stuck, inside the module or in a call the host
      // made to it unnamed: it writes nothing now.
      char fields[2 * child::ACTIVITY_SIZE + 64];
      if (status->activity[0] != '\0') {
        std::snprintf(fields, sizeof fields, "%s\thung: no return within %g s\t%s", CRASH_TAG,
                      seconds, status->activity);
      } else {
        std::snprintf(fields, sizeof fields, "%s\thung: no return within %g s\ta call after %s",
                      CRASH_TAG, seconds, status->last_named);
      }
      WriteLocked(fields);
      child::EndNow(4);
    }
  }).detach();
}

const char* Activity() { return status->activity; }

// --------------------------------------------------------------- the parent's

std::string child::NewToken() {
  std::random_device device;
  const uint64_t mixed = (static_cast<uint64_t>(device()) << 32 ^ device()) ^
                         static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mixed));
  return text;
}

void child::ReportReader::Add(const char* data, size_t size, std::vector<std::string>* lines) {
  for (size_t k = 0; k < size; ++k) {
    if (data[k] != '\n') {
      // A line past any we write is no line of ours: dropped as it grows.
      if (m_partial.size() < REPORT_LINE_MAX) m_partial += data[k];
      continue;
    }
    if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
    if (m_partial.size() > m_token.size() && m_partial.compare(0, m_token.size(), m_token) == 0 &&
        m_partial[m_token.size()] == '\t') {
      m_heard = true;
      std::string line = m_partial.substr(m_token.size() + 1);
      if (line != ALIVE_TAG) lines->push_back(std::move(line));
    }
    m_partial.clear();
  }
}

namespace {
constexpr size_t LONGEST_OUTPUT_LINE = 1024;
}  // namespace

void child::OutputKeeper::Add(const char* data, size_t size) {
  m_bytes += size;
  m_tail.append(data, size);
  if (m_tail.size() > 2 * OUTPUT_KEPT) m_tail.erase(0, m_tail.size() - OUTPUT_KEPT);
  for (size_t k = 0; k < size; ++k) {
    if (data[k] == '\n') {
      if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
      if (m_on_line) m_on_line(m_line);
      m_line.clear();
    } else if (m_line.size() < LONGEST_OUTPUT_LINE) {
      m_line += data[k];
    }
  }
}

void child::OutputKeeper::Finish(ChildResult* result) {
  if (!m_line.empty() && m_on_line) m_on_line(m_line);
  if (m_tail.size() > OUTPUT_KEPT) m_tail.erase(0, m_tail.size() - OUTPUT_KEPT);
  result->output_tail = m_tail;
  result->output_bytes = m_bytes;
}

ChildResult::End child::Limits::Overdue(bool heard) {
  if (heard) {
    m_heard = Clock::now();
    m_ever_heard = true;
  }
  if (SecondsSince(m_start) > m_time_limit) return ChildResult::End::TimedOut;
  const double silence = m_ever_heard ? SILENCE_SECONDS : FIRST_HEARTBEAT_SECONDS;
  if (SecondsSince(m_heard) > silence) return ChildResult::End::Silent;
  return ChildResult::End::Exited;
}

void child::TakeStatus(const Status& shared, ChildResult* result) {
  Status copy = shared;
  copy.activity[sizeof copy.activity - 1] = '\0';
  copy.last_named[sizeof copy.last_named - 1] = '\0';
  copy.call[sizeof copy.call - 1] = '\0';
  result->activity = copy.activity[0] != '\0' ? copy.activity : copy.last_named;
  result->call = copy.call;
}

}  // namespace modrun
