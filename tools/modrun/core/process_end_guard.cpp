// The guard of process_end_guard.h. On Linux this program defines exit,
// _exit and _Exit itself (exported, so that every library it loads binds to
// them) and forwards to the C library's when disarmed; on Windows it hooks
// what the shared C runtime runs on exit and abort, and its way out of the
// process.
#include "process_end_guard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(_WIN32)
#include "import_patch.h"
#else
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace modrun {

namespace {

volatile sig_atomic_t armed = 0;
const char* command_name = "";
void (*cleanup_function)() = nullptr;

// Signal-safe: formats into the stack, one write, and ends with status 1.
[[noreturn]] void EndAsFailure(const char* how) {
  armed = 0;
  if (cleanup_function != nullptr) cleanup_function();
  char line[320];
  const int length = std::snprintf(
      line, sizeof line,
      "modrun %s: the module ended the process (%s) before %s was done, so it failed "
      "(modrun validate runs a module where it cannot end the run)\n",
      command_name, how, command_name);
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, length > 0 ? static_cast<DWORD>(length) : 0,
            &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  for (;;) {
  }
#else
  const ssize_t written = write(STDERR_FILENO, line, length > 0 ? static_cast<size_t>(length) : 0);
  (void)written;
  syscall(SYS_exit_group, 1);
  __builtin_unreachable();
#endif
}

const char* SignalText(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "a crash: signal 11, segmentation fault";
    case SIGILL:
      return "a crash: illegal instruction";
    case SIGFPE:
      return "a crash: arithmetic exception";
    case SIGABRT:
      return "abort()";
#if !defined(_WIN32)
    case SIGBUS:
      return "a crash: bus error";
#endif
    default:
      return "a signal";
  }
}

void OnSignal(int signal_number) {
  if (armed) EndAsFailure(SignalText(signal_number));
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

#if defined(_WIN32)
void OnExit() {
  if (armed) EndAsFailure("exit()");
}

// _exit runs no atexit function: it ends the process through the C
// runtime's import of ExitProcess, which is pointed here.
using ExitProcessFunction = VOID(WINAPI*)(UINT);
ExitProcessFunction real_exit_process = nullptr;

VOID WINAPI OnExitProcess(UINT code) {
  if (armed) EndAsFailure("_exit()");
  real_exit_process(code);
}

LONG WINAPI OnException(EXCEPTION_POINTERS* info) {
  if (!armed) return EXCEPTION_CONTINUE_SEARCH;
  static char how[64];
  std::snprintf(how, sizeof how, "a crash: exception 0x%08lx",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
  EndAsFailure(how);
}
#else
// Room for the line when the stack itself has overflowed.
char alternate_stack[64 * 1024];
#endif

}  // namespace

void GuardProcessEnd(const char* command, void (*cleanup)()) {
  command_name = command;
  cleanup_function = cleanup;
#if defined(_WIN32)
  static const bool registered = std::atexit(&OnExit) == 0;
  (void)registered;
  SetUnhandledExceptionFilter(&OnException);
  std::signal(SIGABRT, &OnSignal);
  for (const char* runtime : {"msvcrt.dll", "ucrtbase.dll"}) {
    if (HMODULE library = GetModuleHandleA(runtime)) {
      HookImport(library, nullptr, "ExitProcess", &OnExitProcess, &real_exit_process);
    }
  }
#else
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  // A sanitizer reports a crash better; an abort stays ours.
#if defined(SE_SANITIZED)
  constexpr int SIGNALS[] = {SIGABRT};
#else
  constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
#endif
  for (int signal_number : SIGNALS) {
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
#endif
  armed = 1;
}

void ReleaseProcessEnd() { armed = 0; }

}  // namespace modrun

#if !defined(_WIN32)
namespace {

using ExitFunction = void (*)(int);
ExitFunction next_exit = nullptr;
ExitFunction next_underscore_exit = nullptr;

// Looked up before main: at an exit the loader's lock may be held by a
// thread that will never let it go (a library whose initialiser hangs).
__attribute__((constructor)) void FindNext() {
  next_exit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
  next_underscore_exit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "_exit"));
}

void EndIfArmed(const char* name, int status) {
  if (!modrun::armed) return;
  char how[32];
  std::snprintf(how, sizeof how, "%s(%d)", name, status);
  modrun::EndAsFailure(how);
}

}  // namespace

// What the C library offers under these names, unless the guard is armed.
extern "C" void exit(int status) noexcept {
  EndIfArmed("exit", status);
  next_exit(status);
  __builtin_unreachable();
}

extern "C" void _exit(int status) noexcept {
  EndIfArmed("_exit", status);
  next_underscore_exit(status);
  __builtin_unreachable();
}

extern "C" void _Exit(int status) noexcept { _exit(status); }
#endif
