// The POSIX half of the child-process runner: fork and exec of this program
// again, and the crash report from signal handlers.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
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
  char line[ACTIVITY_SIZE + 512];
  const int length = std::snprintf(line, sizeof line, "\n%s\tsignal %d (%s)%s\t%s\n", CRASH_TAG,
                                   signal_number, SignalName(signal_number), how_extra, Activity());
  if (length > 0) {
    const ssize_t written = write(
        STDOUT_FILENO, line,
        static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1);
    (void)written;
  }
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

namespace {

// This program again, its standard output and error into the pipe whose
// reading end goes to *output; -1, with the reason in *why, when it cannot start.
pid_t StartSelf(const std::vector<std::string>& arguments, int* output, std::string* why) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    *why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  std::vector<std::string> argv_text{"modrun"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    *why = std::string("cannot start a child: ") + std::strerror(errno);
    return -1;
  }
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  *output = pipe_ends[0];
  return child;
}

// The child's output into *into until every writer has gone, or until the
// time limit, when the child is killed. True when it was.
bool ReadUntilClosed(int output, pid_t child, Clock::time_point start, double time_limit,
                     std::string* into) {
  for (;;) {
    const double left = time_limit - SecondsSince(start);
    if (left <= 0.0) {
      kill(child, SIGKILL);
      return true;
    }
    pollfd wait_for{output, POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left * 1000.0) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // every writer has gone
    into->append(buffer, static_cast<size_t>(got));
  }
}

// The child's end into *status. A child may close its output and still run
// on: the time limit holds. True when it timed out, before or now.
bool WaitForEnd(pid_t child, Clock::time_point start, double time_limit, bool timed_out,
                int* status) {
  for (;;) {
    const pid_t done = waitpid(child, status, timed_out ? 0 : WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return timed_out;
    if (done == 0 && SecondsSince(start) > time_limit) {
      kill(child, SIGKILL);
      timed_out = true;
    } else if (done == 0) {
      usleep(10000);
    }
  }
}

}  // namespace

ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit) {
  ChildResult result;
  int output = -1;
  const pid_t child = StartSelf(arguments, &output, &result.how);
  if (child < 0) return result;
  const Clock::time_point start = Clock::now();
  bool timed_out = ReadUntilClosed(output, child, start, time_limit, &result.output);
  close(output);
  int status = 0;
  timed_out = WaitForEnd(child, start, time_limit, timed_out, &status);

  if (timed_out) {
    result.end = ChildResult::End::TimedOut;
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
