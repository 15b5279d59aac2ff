// The POSIX half of the child-process runner: fork and exec of this program
// again in a process group of its own, the end of every process it left,
// and the crash report from signal handlers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>

#include "child_process.h"
#include "child_process_parts.h"

namespace modrun {

using namespace child;

namespace {

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "segmentation fault";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "arithmetic exception";
    case SIGILL:
      return "illegal instruction";
    case SIGABRT:
      return "abort";
    case SIGKILL:
      return "killed";
    case SIGTERM:
      return "terminated";
    default:
      return "signal";
  }
}

std::string SignalText(int signal_number) {
  return "signal " + std::to_string(signal_number) + " (" + SignalName(signal_number) + ")";
}

// Whether the faulting access wrote: the page fault's error code says so.
bool FaultWasWrite(void* context) {
#if defined(__i386__)
  return (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
  return false;
#endif
}

void WriteReport(int signal_number, const char* how_extra) {
  std::snprintf(crash_fields, sizeof crash_fields, "%s\tsignal %d (%s)%s\t%s", CRASH_TAG,
                signal_number, SignalName(signal_number), how_extra, Activity());
  child::WriteReport(crash_fields, crash_line, sizeof crash_line);
}

// Only what a signal handler may do: formatting into fixed buffers and
// write(2), then the default action again, so that the parent sees the signal.
[[noreturn]] void Die(int signal_number) {
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  _exit(128 + signal_number);
}

// A fault the namer knows, said; false for any other.
bool ReportNamedFault(int signal_number, siginfo_t* info, void* context) {
  if (signal_number != SIGSEGV && signal_number != SIGBUS) return false;
  char how[300] = "";
  NameFault(how, sizeof how, reinterpret_cast<uintptr_t>(info->si_addr), FaultWasWrite(context));
  if (how[0] == '\0') return false;
  WriteReport(signal_number, how);
  return true;
}

#if !defined(SE_SANITIZED)
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void ReportSignal(int signal_number, siginfo_t* info, void* context) {
  if (!ReportNamedFault(signal_number, info, context)) WriteReport(signal_number, "");
  Die(signal_number);
}

// A stack of its own, so that a stack overflow is reported too.
char alternate_stack[64 * 1024];
#else
// The sanitizer's own handler, for every fault the namer does not know.
struct sigaction sanitizer_action;

void ReportNamedOrPassOn(int signal_number, siginfo_t* info, void* context) {
  if (ReportNamedFault(signal_number, info, context)) Die(signal_number);
  if ((sanitizer_action.sa_flags & SA_SIGINFO) != 0) {
    sanitizer_action.sa_sigaction(signal_number, info, context);
  } else if (sanitizer_action.sa_handler != SIG_DFL && sanitizer_action.sa_handler != SIG_IGN) {
    sanitizer_action.sa_handler(signal_number);
  } else {
    Die(signal_number);
  }
}
#endif

}  // namespace

void InstallCrashReport() {
#if !defined(SE_SANITIZED)
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int signal_number : CRASH_SIGNALS) {
    struct sigaction action {};
    action.sa_sigaction = &ReportSignal;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
#else
  struct sigaction action {};
  action.sa_sigaction = &ReportNamedOrPassOn;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &sanitizer_action);
#endif
}

void child::WriteChannel(uintptr_t channel, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(static_cast<int>(channel), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

child::Status* child::MapStatus(uintptr_t handle) {
  void* mapped = mmap(nullptr, sizeof(Status), PROT_READ | PROT_WRITE, MAP_SHARED,
                      static_cast<int>(handle), 0);
  close(static_cast<int>(handle));
  return mapped == MAP_FAILED ? nullptr : static_cast<Status*>(mapped);
}

// The environment the process started with, as /proc/self/environ shows it,
// lies between these (fields 50 and 51 of /proc/self/stat); a sanitizer's
// start-up may leave getenv pointing at a copy.
bool StartingEnvironment(char** start, char** end) {
  std::FILE* file = std::fopen("/proc/self/stat", "r");
  if (file == nullptr) return false;
  char text[2048];
  const size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  const char* field = std::strrchr(text, ')');
  unsigned long long value[2] = {0, 0};
  // After the name come field 3 (the state) to field 52.
  for (int number = 3; field != nullptr && number <= 51; ++number) {
    field = std::strchr(field + 1, ' ');
    if (field != nullptr && number >= 50) value[number - 50] = std::strtoull(field + 1, nullptr, 10);
  }
  *start = reinterpret_cast<char*>(static_cast<uintptr_t>(value[0]));
  *end = reinterpret_cast<char*>(static_cast<uintptr_t>(value[1]));
  return *start != nullptr && *end > *start;
}

void child::ForgetEnvironment() {
  char* start = nullptr;
  char* end = nullptr;
  const size_t name = std::strlen(ENVIRONMENT);
  if (StartingEnvironment(&start, &end)) {
    for (char* entry = start; entry < end; entry += std::strlen(entry) + 1) {
      if (std::strncmp(entry, ENVIRONMENT, name) == 0 && entry[name] == '=') {
        std::memset(entry + name + 1, 'x', std::strlen(entry + name + 1));
      }
    }
  }
  unsetenv(ENVIRONMENT);
}

void child::EndNow(int status) {
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

namespace {

// What a started child holds: its pid (and process group), the reading ends
// of its report channel and its output, the status memory it shares.
struct Started {
  pid_t pid = -1;
  int report = -1;
  int output = -1;
  child::Status* status = nullptr;
};

// A descriptor of at least 3 that the child keeps across exec.
int Inheritable(int fd) { return fcntl(fd, F_DUPFD, 3); }

// This program again in a process group of its own, its standard output and
// error into one pipe, its report channel another; false, with the reason in
// *why, when it cannot start.
bool StartSelf(const std::vector<std::string>& arguments, const std::string& token,
               Started* started, std::string* why) {
  int report[2], output[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    *why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  const int memory = memfd_create("modrun-child-status", MFD_CLOEXEC);
  void* mapped = MAP_FAILED;
  if (memory >= 0 && ftruncate(memory, sizeof(Status)) == 0) {
    mapped = mmap(nullptr, sizeof(Status), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  }
  if (mapped == MAP_FAILED) {
    *why = std::string("cannot share memory with a child: ") + std::strerror(errno);
    for (int fd : {report[0], report[1], output[0], output[1], memory}) close(fd);
    return false;
  }
  started->status = new (mapped) Status{"starting", "starting", ""};
  std::vector<std::string> argv_text{"modrun"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("cannot start a child: ") + std::strerror(errno);
    for (int fd : {report[0], report[1], output[0], output[1], memory}) close(fd);
    munmap(mapped, sizeof(Status));
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    char named[128];
    std::snprintf(named, sizeof named, "%d %d %s", Inheritable(report[1]), Inheritable(memory),
                  token.c_str());
    setenv(ENVIRONMENT, named, 1);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  // Both sides set the group, so that it is the child's before either goes on.
  setpgid(pid, pid);
  close(report[1]);
  close(output[1]);
  close(memory);
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  started->pid = pid;
  started->report = report[0];
  started->output = output[0];
  return true;
}

// Whether the child has ended, leaving it to be reaped: until then its
// process group cannot pass to another.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// The processes whose parent is this one: from the kernel's list of the
// thread's children when it keeps one, else from every process's stat.
std::vector<pid_t> OwnChildren() {
  std::vector<pid_t> children;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
  if (std::FILE* file = std::fopen(path, "r")) {
    int pid = 0;
    while (std::fscanf(file, "%d", &pid) == 1) children.push_back(static_cast<pid_t>(pid));
    std::fclose(file);
    return children;
  }
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return children;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(processes)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) continue;
    char text[512];
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    const char* close_paren = std::strrchr(text, ')');
    char state = 0;
    int parent = 0;
    if (close_paren != nullptr && std::sscanf(close_paren + 1, " %c %d", &state, &parent) == 2 &&
        parent == self) {
      children.push_back(pid);
    }
  }
  closedir(processes);
  return children;
}

// Ends every process the child left: its group, then whatever came to this
// process as their orphans' reaper (those that left the group, and theirs
// in turn); the number ended.
int EndLeftovers(pid_t group) {
  int ended = 0;
  kill(-group, SIGKILL);
  for (int round = 0; round < 100; ++round) {
    int found = 0;
    for (pid_t pid : OwnChildren()) {
      if (pid == group) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ++found;
    }
    if (found == 0) break;
    ended += found;
  }
  return ended;
}

// Reads what each pipe holds now, into the reader and the keeper. False
// once both have closed.
bool ReadAvailable(const Started& started, child::ReportReader* reader, child::OutputKeeper* keeper,
                   std::vector<std::string>* lines, size_t budget) {
  bool open = false;
  for (const int fd : {started.report, started.output}) {
    size_t taken = 0;
    for (;;) {
      char buffer[16384];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        open = true;  // nothing now
        break;
      }
      if (got == 0) break;
      if (fd == started.report) {
        reader->Add(buffer, static_cast<size_t>(got), lines);
      } else {
        keeper->Add(buffer, static_cast<size_t>(got));
      }
      taken += static_cast<size_t>(got);
      // A flood is read in turns with the report.
      if (taken >= budget) {
        open = true;
        break;
      }
    }
  }
  return open;
}

}  // namespace

ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit,
                    const OutputLine& on_output) {
  // Orphans of the child's own children come to this process, to be ended.
  static const int reaper = prctl(PR_SET_CHILD_SUBREAPER, 1);
  (void)reaper;
  ChildResult result;
  const std::string token = NewToken();
  Started started;
  if (!StartSelf(arguments, token, &started, &result.how)) return result;
  child::ReportReader reader(token);
  child::OutputKeeper keeper(on_output);
  child::Limits limits(time_limit);
  ChildResult::End cut_short = ChildResult::End::Exited;
  for (;;) {
    pollfd wait_for[2] = {{started.report, POLLIN, 0}, {started.output, POLLIN, 0}};
    poll(wait_for, 2, 20);
    ReadAvailable(started, &reader, &keeper, &result.report, 1 << 20);
    const bool heard = reader.TakeHeard();
    if (HasEnded(started.pid)) break;
    cut_short = limits.Overdue(heard);
    if (cut_short != ChildResult::End::Exited) {
      kill(-started.pid, SIGKILL);
      break;
    }
  }
  result.leftovers = EndLeftovers(started.pid);
  // What the pipes still hold, until every writer has gone (a second at
  // most, should one have escaped).
  const Clock::time_point draining = Clock::now();
  while (ReadAvailable(started, &reader, &keeper, &result.report, 1 << 20) &&
         SecondsSince(draining) < 1.0) {
    pollfd wait_for[2] = {{started.report, POLLIN, 0}, {started.output, POLLIN, 0}};
    poll(wait_for, 2, 10);
  }
  close(started.report);
  close(started.output);
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  keeper.Finish(&result);
  TakeStatus(*started.status, &result);
  munmap(started.status, sizeof(Status));

  if (cut_short != ChildResult::End::Exited) {
    result.end = cut_short;
  } else if (WIFSIGNALED(status)) {
    result.end = ChildResult::End::Crashed;
    result.status = WTERMSIG(status);
    result.how = SignalText(result.status);
  } else {
    result.end = ChildResult::End::Exited;
    result.status = WEXITSTATUS(status);
    result.how = "exited with status " + std::to_string(result.status);
  }
  return result;
}

}  // namespace modrun
