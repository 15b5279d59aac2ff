/*
 * Runs this same program again as a child, gathers what it prints and says how it ended: by
 * itself, by a crash or by the time limit. RunSelf is the parent's side: it sends the child's
 * standard output and error into one pipe, reads while it waits, and kills a child that runs too
 * long. InstallCrashReport and SetActivity are for the process that may crash: its handlers print
 * a tagged line with the last activity set, which reaches a parent through that pipe. The end
 * itself is judged from the exit code or signal, not from that line.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// GCC tells of AddressSanitizer by a macro, Clang through __has_feature. The second test is nested
// because a preprocessor without __has_feature could not parse it in the same condition.
#define MODRUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODRUN_SANITIZED 1
#endif
#endif

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <csignal>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace modrun {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any activity line; a longer one is cut.
char activity[512] = "starting";

// Measured on the steady clock, so that setting the system's time does not stretch or cut a time
// limit.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Writes into a fixed buffer, which the crash handlers can read without allocating. At most 511
// characters are kept, with the closing null. No argument may point into Activity()'s text, since
// that buffer is being overwritten.
void SetActivity(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(activity, sizeof activity, format, arguments);
  va_end(arguments);
}

// The buffer itself, not a copy: the text changes with the next SetActivity.
const char* Activity() { return activity; }

#if defined(_WIN32)

namespace {

// The command-line quoting that the C runtime's argument parser undoes.
std::string QuoteArgument(const std::string& argument) {
  // An empty argument has to be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    // Backslashes are held back until the next character shows what they mean. Before a quote, one
    // backslash becomes 2 * 1 + 1 = 3, so x\"y is written "x\\\"y"; before anything else they stay
    // as they are.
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

// Tells a crash from an ordinary exit by the code alone. Codes from 0xC0000000 up carry the error
// severity of a Windows status; a breakpoint, 0x80000003, lies below them and is named separately.
bool IsException(DWORD code) { return code >= 0xC0000000u || code == EXCEPTION_BREAKPOINT; }

// 0xC0000005 gives "exception 0xc0000005 (access violation)". The longest name makes 47
// characters, which fits the buffer.
std::string ExceptionText(DWORD code) {
  char text[64];
  std::snprintf(text, sizeof text, "exception 0x%08lx (%s)", static_cast<unsigned long>(code),
                ExceptionName(code));
  return text;
}

// The leading newline starts the report on a line of its own, even when the program was in the
// middle of one. Tabs part the tag, the cause and the activity. The flush is needed because the
// process ends right after.
LONG WINAPI ReportException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  std::fprintf(stdout, "\n%s\t%s\t%s\n", CRASH_TAG, ExceptionText(code).c_str(), activity);
  std::fflush(stdout);
  // Ends the process with the exception's code, without a debugger.
  return EXCEPTION_EXECUTE_HANDLER;
}

// Status 3 is not an exception code, so RunSelf reports this end as Exited; the tagged line is
// what tells of the abort. _exit leaves out exit handlers and static destructors, which could fail
// in a broken process.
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
  // Applies to the calling thread only.
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(&ReportException);
  signal(SIGABRT, &ReportAbort);
}

// Each pass empties the pipe and then waits up to 20 ms for the child to end. On an early failure
// only the reason is filled in.
ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit) {
  ChildResult result;
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  // A length equal to the buffer's size means that the path was cut short.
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
  // Both ends were made inheritable; the child needs only the one for writing.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcess takes a writable command line, so it gets a copy of its own, closed with a null.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The child holds its inherited copy by now, and after a failed start nobody needs this one.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    result.how = "cannot start this program again";
    return result;
  }
  CloseHandle(process.hThread);

  const Clock::time_point start = Clock::now();
  // Peeks before it reads, since ReadFile on an empty pipe would block and the time limit would go
  // unchecked.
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
    // Without regular reading a talkative child would fill the pipe and hang in its next write.
    drain();
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    if (SecondsSince(start) > time_limit) {
      TerminateProcess(process.hProcess, 1);
      // TerminateProcess only begins the end; the exit code is final once the handle is signalled.
      WaitForSingleObject(process.hProcess, INFINITE);
      timed_out = true;
      break;
    }
  }
  // Picks up what the child wrote between the last pass and its end.
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(read_end);

  result.status = static_cast<int>(code);
  // Asked first, because the code 1 given to TerminateProcess would pass for an ordinary exit.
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

// Serves the handler in the child and RunSelf in the parent. SIGKILL and SIGTERM are not in
// CRASH_SIGNALS, so their names are for the parent alone.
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

#if !defined(MODRUN_SANITIZED)
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only what a signal handler may do: write(2) of fixed buffers, then the
// default action again, so that the parent sees the signal.
void ReportSignal(int signal_number) {
  char line[sizeof activity + 64];
  const char* name = SignalName(signal_number);
  // snprintf returns the length the whole line would have had, so the write below is held to what
  // the buffer really contains.
  const int length = std::snprintf(line, sizeof line, "\n%s\tsignal %d (%s)\t%s\n", CRASH_TAG,
                                   signal_number, name, activity);
  if (length > 0) {
    const ssize_t written = write(
        STDOUT_FILENO, line,
        static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1);
    (void)written;
  }
  // The signal is blocked while its handler runs, so the raised one arrives on return and ends the
  // process by the default action. The parent then sees a death by signal rather than an exit.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A stack of its own, so that a stack overflow is reported too.
char alternate_stack[64 * 1024];
#endif

}  // namespace

void InstallCrashReport() {
#if !defined(MODRUN_SANITIZED)
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int signal_number : CRASH_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = &ReportSignal;
    // Moves the handler to the alternate stack; on an overflowed stack it could not run at all.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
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
  // These pointers lead into argv_text, which must not change from here until execv.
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
    // Names the running program's own file, whatever the working directory or the name it was
    // started by.
    execv("/proc/self/exe", argv.data());
    // Reached only when execv fails; the parent then reports an exit with status 127.
    _exit(127);
  }
  // While the parent kept this end open, read would never report the end of the output, and the
  // loop would run to the time limit.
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
    // Adding 1 keeps the wait from rounding down to zero and spinning: 0.0004 s left gives 1 ms,
    // 1.5 s gives 1501 ms.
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
    // A killed child is sure to end, so that wait may block. Otherwise the child is asked after
    // every 10 ms, so that the limit can still be applied.
    const pid_t done = waitpid(child, &status, timed_out ? 0 : WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (done == 0 && SecondsSince(start) > time_limit) {
      kill(child, SIGKILL);
      timed_out = true;
    } else if (done == 0) {
      usleep(10000);
    }
  }

  // Asked first, since the SIGKILL sent at the limit would otherwise be reported as a crash.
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
