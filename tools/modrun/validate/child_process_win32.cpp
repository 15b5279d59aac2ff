// The Windows half of the child-process runner: CreateProcess of this
// program again in a job object of its own, which ends every process it
// started, and the crash report from the unhandled-exception filter.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <csignal>
#include <functional>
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
  static char how[512];
  std::snprintf(how, sizeof how, "exception 0x%08lx (%s)", static_cast<unsigned long>(code),
                ExceptionName(code));
  if (code == EXCEPTION_ACCESS_VIOLATION && info->ExceptionRecord->NumberParameters >= 2) {
    NameFault(how, sizeof how, info->ExceptionRecord->ExceptionInformation[1],
              info->ExceptionRecord->ExceptionInformation[0] == 1);
  }
  std::snprintf(crash_fields, sizeof crash_fields, "%s\t%s\t%s", CRASH_TAG, how, Activity());
  child::WriteReport(crash_fields, crash_line, sizeof crash_line);
  // Ends the process with the exception's code, without a debugger.
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  std::snprintf(crash_fields, sizeof crash_fields, "%s\tabort\t%s", CRASH_TAG, Activity());
  child::WriteReport(crash_fields, crash_line, sizeof crash_line);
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

void child::WriteChannel(uintptr_t channel, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(channel), data, static_cast<DWORD>(size), &written,
                   nullptr) ||
        written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

child::Status* child::MapStatus(uintptr_t handle) {
  void* mapped =
      MapViewOfFile(reinterpret_cast<HANDLE>(handle), FILE_MAP_WRITE, 0, 0, sizeof(Status));
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return static_cast<Status*>(mapped);
}

void child::ForgetEnvironment() { SetEnvironmentVariableA(ENVIRONMENT, nullptr); }

void child::EndNow(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(1000);
}

namespace {

// What a started child holds: its process, the job that holds it and all it
// starts, the reading ends of its report channel and its output, the status
// memory it shares.
struct Started {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE report = nullptr;
  HANDLE output = nullptr;
  HANDLE memory = nullptr;
  child::Status* status = nullptr;
};

void CloseAll(Started* started) {
  if (started->status != nullptr) UnmapViewOfFile(started->status);
  for (HANDLE handle :
       {started->process, started->job, started->report, started->output, started->memory}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  *started = Started{};
}

// A pipe whose writing end the child inherits and whose reading end stays here.
bool MakePipe(HANDLE* read_end, HANDLE* write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(read_end, write_end, &inherit, 0)) return false;
  SetHandleInformation(*read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// This program again, suspended until it is in a job of its own (killed
// when the job's last handle closes), its standard output and error into one
// pipe, its report channel another; false, with the reason in *why, when it
// cannot start.
bool StartSelf(const std::vector<std::string>& arguments, const std::string& token,
               Started* started, std::string* why) {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length == sizeof program) {
    *why = "cannot find this program's own file";
    return false;
  }
  std::string command = QuoteArgument(program);
  for (const std::string& argument : arguments) command += " " + QuoteArgument(argument);

  HANDLE report_write = nullptr;
  HANDLE output_write = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  started->memory = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                       sizeof(Status), nullptr);
  if (started->memory != nullptr) {
    started->status = static_cast<Status*>(
        MapViewOfFile(started->memory, FILE_MAP_WRITE, 0, 0, sizeof(Status)));
  }
  started->job = CreateJobObjectA(nullptr, nullptr);
  if (started->status == nullptr || started->job == nullptr ||
      !MakePipe(&started->report, &report_write) || !MakePipe(&started->output, &output_write)) {
    *why = "cannot make the pipes, the shared memory or the job of a child";
    if (report_write != nullptr) CloseHandle(report_write);
    CloseAll(started);
    return false;
  }
  *started->status = Status{"starting", "starting", ""};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(started->job, JobObjectExtendedLimitInformation, &limits,
                          sizeof limits);

  char named[128];
  std::snprintf(named, sizeof named, "%llu %llu %s",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(report_write)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(started->memory)),
                token.c_str());
  SetEnvironmentVariableA(ENVIRONMENT, named);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output_write;
  startup.hStdError = output_write;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  // A group of its own, so that a console event the module raises stays in it.
  const BOOL ok = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                                 &startup, &process);
  SetEnvironmentVariableA(ENVIRONMENT, nullptr);
  CloseHandle(report_write);
  CloseHandle(output_write);
  if (!ok) {
    CloseAll(started);
    *why = "cannot start this program again";
    return false;
  }
  AssignProcessToJobObject(started->job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  started->process = process.hProcess;
  return true;
}

// What the pipe holds now, up to `budget` bytes, without waiting. False once
// it has closed.
bool Drain(HANDLE pipe, size_t budget, const std::function<void(const char*, size_t)>& into) {
  size_t taken = 0;
  DWORD available = 0;
  for (;;) {
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0 || taken >= budget) return true;
    char buffer[16384];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    into(buffer, got);
    taken += got;
  }
}

}  // namespace

ChildResult RunSelf(const std::vector<std::string>& arguments, double time_limit,
                    const OutputLine& on_output) {
  ChildResult result;
  const std::string token = NewToken();
  Started started;
  if (!StartSelf(arguments, token, &started, &result.how)) return result;
  child::ReportReader reader(token);
  child::OutputKeeper keeper(on_output);
  auto report = [&](const char* data, size_t size) { reader.Add(data, size, &result.report); };
  auto output = [&](const char* data, size_t size) { keeper.Add(data, size); };
  child::Limits limits(time_limit);
  ChildResult::End cut_short = ChildResult::End::Exited;
  for (;;) {
    Drain(started.report, 1 << 20, report);
    Drain(started.output, 1 << 20, output);
    const bool heard = reader.TakeHeard();
    if (WaitForSingleObject(started.process, 20) == WAIT_OBJECT_0) break;
    cut_short = limits.Overdue(heard);
    if (cut_short != ChildResult::End::Exited) break;
  }
  // Every process of the job: the child, when it was cut short, and all it started.
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (QueryInformationJobObject(started.job, JobObjectBasicAccountingInformation, &accounting,
                                sizeof accounting, nullptr)) {
    const DWORD alive = accounting.ActiveProcesses;
    result.leftovers = static_cast<int>(alive) - (cut_short == ChildResult::End::Exited ? 0 : 1);
    if (result.leftovers < 0) result.leftovers = 0;
  }
  TerminateJobObject(started.job, 1);
  WaitForSingleObject(started.process, 5000);
  const Clock::time_point draining = Clock::now();
  while ((Drain(started.report, 1 << 20, report) | Drain(started.output, 1 << 20, output)) &&
         SecondsSince(draining) < 1.0) {
    Sleep(10);
  }
  DWORD code = 0;
  GetExitCodeProcess(started.process, &code);
  keeper.Finish(&result);
  TakeStatus(*started.status, &result);
  CloseAll(&started);

  result.status = static_cast<int>(code);
  if (cut_short != ChildResult::End::Exited) {
    result.end = cut_short;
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
