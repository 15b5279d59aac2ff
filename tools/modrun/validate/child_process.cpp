#include "child_process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>


#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <csignal>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace modrun {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any activity line; a longer one is cut.
char activity[512] = "starting";
// The last activity that had a name, for a hang between two named ones.
char last_named[sizeof activity] = "starting";
// Counts every SetActivity, for the hang watch to see the child move on.
std::atomic<uint32_t> activity_changes{0};
FaultNamer fault_namer = nullptr;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// "<how>: <what the address belongs to>" when the namer knows it.
void NameFault(char* how, size_t size, uintptr_t address, bool write) {
  if (fault_namer == nullptr) return;
  char named[256];
  if (!fault_namer(address, write, named, sizeof named)) return;
  const size_t used = std::strlen(how);
  std::snprintf(how + used, size - used, ": %s", named);
}

}  // namespace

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

#if defined(_WIN32)

namespace {

// The command-line quoting that the C runtime's argument parser undoes.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    case EXCEPTION_BREAKPOINT:
      return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "array bounds exceeded";
    case EXCEPTION_IN_PAGE_ERROR:
      return "page error";
    case 0xC0000409:
      return "stack buffer overrun";
    default:
      return "exception";
  }
}

bool IsException(DWORD code) { return code >= 0xC0000000u || code == EXCEPTION_BREAKPOINT; }

std::string ExceptionText(DWORD code) {
  char text[64];
  std::snprintf(text, sizeof text, "exception 0x%08lx (%s)", static_cast<unsigned long>(code),
                ExceptionName(code));
  return text;
}

LONG WINAPI ReportException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  char how[512];
  std::snprintf(how, sizeof how, "%s", ExceptionText(code).c_str());
  if (code == EXCEPTION_ACCESS_VIOLATION && info->ExceptionRecord->NumberParameters >= 2) {
    NameFault(how, sizeof how, info->ExceptionRecord->ExceptionInformation[1],
              info->ExceptionRecord->ExceptionInformation[0] == 1);
  }
  std::fprintf(stdout, "\n%s\t%s\t%s\n", CRASH_TAG, how, activity);
  std::fflush(stdout);
  // Ends the process with the exception's code, without a debugger.
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  std::fprintf(stdout, "\n%s\tabort\t%s\n", CRASH_TAG, activity);
  std::fflush(stdout);
  _exit(3);
}

}  // namespace

void InstallCrashReport() {
  // No dialog may stop a headless run.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Room for the report when the stack itself has overflowed.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(&ReportException);
  signal(SIGABRT, &ReportAbort);
}

ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit) {
  ChildResult result;
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length == sizeof program) {
    result.how = "cannot find this program's own file";
    return result;
  }
  std::string command = QuoteArgument(program);
  for (const std::string& argument : arguments) command += " " + QuoteArgument(argument);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    result.how = "cannot make a pipe";
    return result;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    result.how = "cannot start this program again";
    return result;
  }
  CloseHandle(process.hThread);

  const Clock::time_point start = Clock::now();
  auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      result.output.append(buffer, got);
    }
  };
  bool timed_out = false;
  for (;;) {
    drain();
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    if (SecondsSince(start) > time_limit) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      timed_out = true;
      break;
    }
  }
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(read_end);

  result.status = static_cast<int>(code);
  if (timed_out) {
    result.end = ChildResult::End::TimedOut;
  } else if (IsException(code)) {
    result.end = ChildResult::End::Crashed;
    result.how = ExceptionText(code);
  } else {
    result.end = ChildResult::End::Exited;
    result.how = "exited with status " + std::to_string(code);
  }
  return result;
}

#else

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
  char line[sizeof activity + 512];
  const int length =
      std::snprintf(line, sizeof line, "\n%s\tsignal %d (%s)%s\t%s\n", CRASH_TAG, signal_number,
                    SignalName(signal_number), how_extra, activity);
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

ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit) {
  ChildResult result;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    result.how = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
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
    result.how = std::string("cannot start a child: ") + std::strerror(errno);
    return result;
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

  const Clock::time_point start = Clock::now();
  bool timed_out = false;
  for (;;) {
    const double left = time_limit - SecondsSince(start);
    if (left <= 0.0) {
      kill(child, SIGKILL);
      timed_out = true;
      break;
    }
    pollfd wait_for{pipe_ends[0], POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left * 1000.0) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // every writer has gone
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  // A child may close its output and still run on: the time limit holds.
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, timed_out ? 0 : WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (done == 0 && SecondsSince(start) > time_limit) {
      kill(child, SIGKILL);
      timed_out = true;
    } else if (done == 0) {
      usleep(10000);
    }
  }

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

#endif

}  // namespace modrun
