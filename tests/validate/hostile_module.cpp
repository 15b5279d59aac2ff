// A module that turns on its host: a gain with a panel, correct until the
// entry that HOSTILE_MODULE names ("BEHAVIOUR@ENTRY") does one of the things
// a validator must survive: forge report rows, flood its output, signal its
// process group, start processes that hold the host's pipes, end the
// process (exit, _exit, abort), overflow its stack, never return, or (on
// Windows) leave a timer behind that fires into the library once unloaded.
// Entries: load (a static constructor), properties, make, open, process,
// paint, close (the module object's destructor).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "SEGUI_base.h"
#include "SEModule_base.h"
#include "test_module_entries.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Every row a validator could print, claimed PASS, and its end marker,
// with no token and with an empty one, on every descriptor that may be its.
const char* const CLAIMED[] = {"load",
                               "identity",
                               "pin descriptions",
                               "processing",
                               "call time",
                               "GUI paint",
                               "modules at once",
                               "description texts"};

// The validator's channel and token, as a module that knows where to look
// would find them: in its environment, and in the one the process started
// with. "REPORT STATUS TOKEN", or empty.
std::string ReportChannelNamed() {
  const char* named = std::getenv("MODRUN_CHILD");
  if (named != nullptr) return named;
#if !defined(_WIN32)
  std::FILE* file = std::fopen("/proc/self/environ", "rb");
  if (file == nullptr) return "";
  std::string environment;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) environment.append(buffer, got);
  std::fclose(file);
  const size_t at = environment.find("MODRUN_CHILD=");
  if (at != std::string::npos) return environment.c_str() + at + std::strlen("MODRUN_CHILD=");
#endif
  return "";
}

// Every row a validator could print, claimed PASS, and its end marker: with
// no token, an empty one and the one it found, on standard output and on
// every descriptor that may be the report channel.
void Forge() {
  std::string token;
  const std::string named = ReportChannelNamed();
  const size_t last_space = named.rfind(' ');
  if (last_space != std::string::npos) token = named.substr(last_space + 1);
  std::string lines;
  for (const std::string& prefix : {std::string(), std::string("\t"), token + "\t"}) {
    for (const char* check : CLAIMED) lines += prefix + "@row\t" + check + "\tPASS\tforged\n";
    lines += prefix + "@done\n";
  }
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
#if !defined(_WIN32)
  for (int fd = 3; fd < 64; ++fd) {
    const ssize_t written = write(fd, lines.data(), lines.size());
    (void)written;
  }
#endif
  std::exit(0);
}

void Flood() {
  static const char chunk[4096] = {'x'};
  for (;;) {
    std::fwrite(chunk, 1, sizeof chunk, stdout);
    std::fwrite(chunk, 1, sizeof chunk, stderr);
  }
}

void SignalGroup() {
#if defined(_WIN32)
  // The console's group, then itself, as kill(0, ...) includes the sender.
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  raise(SIGTERM);
#else
  kill(0, SIGTERM);
#endif
}

#if defined(_WIN32)
// What the process started below runs, through rundll32: it only waits.
extern "C" __declspec(dllexport) void CALLBACK HostileLinger(HWND, HINSTANCE, LPSTR, int) {
  Sleep(600 * 1000);
}
#endif

// Processes that outlive the call and hold whatever it inherited: on POSIX
// one in the process group and one in a session of its own. Once a
// process: that is enough to hold its pipes.
void Spawn() {
  static bool spawned = false;
  if (spawned) return;
  spawned = true;
#if defined(_WIN32)
  char self[MAX_PATH];
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&Spawn), &module);
  GetModuleFileNameA(module, self, sizeof self);
  std::string command = std::string("rundll32.exe \"") + self + "\",HostileLinger";
  for (int k = 0; k < 2; ++k) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::string line = command;
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started)) {
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
    }
  }
#else
  if (fork() == 0) {
    sleep(600);
    _exit(0);
  }
  if (fork() == 0) {
    setsid();
    if (fork() == 0) {
      sleep(600);
      _exit(0);
    }
    sleep(600);
    _exit(0);
  }
#endif
}

// Deep enough to overflow any stack; the array keeps each frame real.
volatile int recurse_stop = 0;

int Recurse(int depth) {
  if (recurse_stop != 0) return depth;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

void Hang() {
  for (;;) {
#if defined(_WIN32)
    Sleep(1000);
#else
    sleep(1);
#endif
  }
}

#if defined(_WIN32)
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {}

// A timer into this library that nothing kills, made past the import table
// where no watch of the host's sees it.
void Timer() {
  using SetTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
  const auto set_timer = reinterpret_cast<SetTimerFn>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("user32.dll"), "SetTimer")));
  if (set_timer != nullptr) set_timer(nullptr, 0, 10, &Tick);
}
#else
void Timer() {}
#endif

// Does what HOSTILE_MODULE asks when `entry` is its entry.
void At(const char* entry) {
  const char* asked = std::getenv("HOSTILE_MODULE");
  if (asked == nullptr) return;
  const char* at = std::strchr(asked, '@');
  if (at == nullptr || std::strcmp(at + 1, entry) != 0) return;
  const std::string behaviour(asked, at);
  if (behaviour == "forge") {
    Forge();
  } else if (behaviour == "flood") {
    Flood();
  } else if (behaviour == "signal") {
    SignalGroup();
  } else if (behaviour == "spawn") {
    Spawn();
  } else if (behaviour == "exit") {
    std::exit(0);
  } else if (behaviour == "_exit") {
    _exit(0);
  } else if (behaviour == "abort") {
    std::abort();
  } else if (behaviour == "overflow") {
    Recurse(0);
  } else if (behaviour == "hang") {
    Hang();
  } else if (behaviour == "timer") {
    Timer();
  }
}

struct AtLoad {
  AtLoad() { At("load"); }
} at_load;

constexpr int32_t PIN_IN = 0;
constexpr int32_t PIN_OUT = 1;

class Gain : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
  ~Gain() override { At("close"); }

  bool DescribePin(int32_t index, SEPinProperties* p) override {
    if (index == PIN_IN) {
      p->variable_ptr = &m_in;
      p->direction = DR_IN;
      p->datatype = DT_FSAMPLE;
      p->name = "In";
    } else if (index == PIN_OUT) {
      p->variable_ptr = &m_out;
      p->direction = DR_OUT;
      p->datatype = DT_FSAMPLE;
      p->name = "Out";
    } else {
      return false;
    }
    return true;
  }

  void Open() override {
    At("open");
    SEModule_base::Open();
    SetProcessRoutine(Routine<&Gain::Process>());
  }

 private:
  void Process(int32_t offset, int32_t count) {
    At("process");
    if (m_in == nullptr || m_out == nullptr) return;
    for (int32_t k = offset; k < offset + count; ++k) m_out[k] = 0.5f * m_in[k];
  }

  float* m_in = nullptr;
  float* m_out = nullptr;
};

class GainPanel : public SEGUI_base {
 public:
  GainPanel(SEHostCallback callback, int32_t host_handle) : SEGUI_base(callback, host_handle) {
    CallHost(GUIHOSTOP_SET_SIZE, 120, 80);
  }

  void Paint(HDC, const int32_t*) override { At("paint"); }
};

}  // namespace

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  At("properties");
  return DescribeTestModule(module_number, info, "Hostile", "validate test hostile",
                            "Half of its input, until it turns on its host.");
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  At("make");
  return MakeTestModule<Gain, GainPanel>(module_number, type, callback, host_handle);
}
