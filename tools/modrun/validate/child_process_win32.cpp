// The Windows half of the child-process runner: CreateProcess of this
// program again, and the crash report from the unhandled-exception filter.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "child_process.h"
#include "child_process_parts.h"

namespace modrun {

using namespace child;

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
  std::fprintf(stdout, "\n%s\t%s\t%s\n", CRASH_TAG, how, Activity());
  std::fflush(stdout);
  // Ends the process with the exception's code, without a debugger.
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  std::fprintf(stdout, "\n%s\tabort\t%s\n", CRASH_TAG, Activity());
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

namespace {

// This program again, its standard output and error into a pipe whose
// reading end goes to *output; false, with the reason in *why, when it
// cannot start.
bool StartSelf(const std::vector<std::string>& arguments, HANDLE* process, HANDLE* output,
               std::string* why) {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length == sizeof program) {
    *why = "cannot find this program's own file";
    return false;
  }
  std::string command = QuoteArgument(program);
  for (const std::string& argument : arguments) command += " " + QuoteArgument(argument);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    *why = "cannot make a pipe";
    return false;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION started{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL ok = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &started);
  CloseHandle(write_end);
  if (!ok) {
    CloseHandle(read_end);
    *why = "cannot start this program again";
    return false;
  }
  CloseHandle(started.hThread);
  *process = started.hProcess;
  *output = read_end;
  return true;
}

// What the pipe holds now, into *into, without waiting.
void Drain(HANDLE output, std::string* into) {
  DWORD available = 0;
  while (PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(output, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    into->append(buffer, got);
  }
}

// The child's output into *into until it ends, or until the time limit,
// when it is ended. True when it was.
bool ReadUntilEnd(HANDLE process, HANDLE output, double time_limit, std::string* into) {
  const Clock::time_point start = Clock::now();
  bool timed_out = false;
  for (;;) {
    Drain(output, into);
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) break;
    if (SecondsSince(start) > time_limit) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
      timed_out = true;
      break;
    }
  }
  Drain(output, into);
  return timed_out;
}

}  // namespace

ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit) {
  ChildResult result;
  HANDLE process = nullptr;
  HANDLE output = nullptr;
  if (!StartSelf(arguments, &process, &output, &result.how)) return result;
  const bool timed_out = ReadUntilEnd(process, output, time_limit, &result.output);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  CloseHandle(output);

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

}  // namespace modrun
