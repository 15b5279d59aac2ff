#include "process_state.h"

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "alloc_hook.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace modrun {
namespace validate {
namespace process_state {

namespace {

constexpr size_t TEXT = 512;

#if !defined(_WIN32)
// The signals whose handlers report a crash, and the one a write to a
// closed pipe raises: a module that takes one over hides the host's report.
constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE};
constexpr int SIGNAL_COUNT = static_cast<int>(sizeof SIGNALS / sizeof SIGNALS[0]);
#endif

struct Snapshot {
  char locale[TEXT];
  char directory[TEXT];
  uint16_t x87_tags;
#if defined(_WIN32)
  LCID thread_locale;
  int per_thread_locale;
#else
  locale_t thread_locale;
  struct sigaction handlers[SIGNAL_COUNT];
#endif
};

Snapshot before;
std::optional<Change> first;

void CopyText(char* to, const char* from) {
  std::strncpy(to, from != nullptr ? from : "", TEXT - 1);
  to[TEXT - 1] = '\0';
}

// fnstenv masks every x87 exception as it stores; fldenv puts them back.
uint16_t X87Tags() {
  uint32_t environment[7];
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
  return static_cast<uint16_t>(environment[2] & 0xFFFF);
}

int RegistersInUse(uint16_t tags) {
  int used = 0;
  for (int k = 0; k < 8; ++k) used += ((tags >> (2 * k)) & 3) != 3 ? 1 : 0;
  return used;
}

void Take(Snapshot* s) {
  CopyText(s->locale, std::setlocale(LC_ALL, nullptr));
  s->x87_tags = X87Tags();
#if defined(_WIN32)
  const DWORD length = GetCurrentDirectoryA(TEXT, s->directory);
  if (length == 0 || length >= TEXT) s->directory[0] = '\0';
  s->thread_locale = GetThreadLocale();
  s->per_thread_locale = _configthreadlocale(0);
#else
  if (getcwd(s->directory, TEXT) == nullptr) s->directory[0] = '\0';
  s->thread_locale = uselocale(static_cast<locale_t>(0));
  for (int k = 0; k < SIGNAL_COUNT; ++k) sigaction(SIGNALS[k], nullptr, &s->handlers[k]);
#endif
}

void Add(std::string* text, const std::string& part) {
  if (!text->empty()) *text += "; ";
  *text += part;
}

std::string Quote(const char* text) { return "\"" + std::string(text) + "\""; }

#if !defined(_WIN32)
const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "SIGPIPE";
  }
}

bool SameHandler(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO);
}
#endif

}  // namespace

void Before() { Take(&before); }

void Note(const std::string& call, const std::string& what) {
  if (!first) first = Change{call, what};
}

const std::optional<Change>& FirstChange() { return first; }

std::string After() {
  Snapshot now;
  Take(&now);
  std::string changed;
  // Only the finding allocates, and its blocks are the validator's.
  alloc_hook::SuspendInside();
  if (RegistersInUse(now.x87_tags) != 0) {
    Add(&changed, std::to_string(RegistersInUse(now.x87_tags)) +
                      " of the 8 x87 registers in use (MMX without EMMS, or a value left on "
                      "the x87 stack)");
    __asm__ volatile("emms");
  }
  if (std::strcmp(now.locale, before.locale) != 0) {
    Add(&changed, "the C library's locale " + Quote(before.locale) + " -> " + Quote(now.locale));
    std::setlocale(LC_ALL, before.locale);
  }
  if (std::strcmp(now.directory, before.directory) != 0) {
    Add(&changed, "the current directory " + Quote(before.directory) + " -> " + Quote(now.directory));
#if defined(_WIN32)
    SetCurrentDirectoryA(before.directory);
#else
    if (chdir(before.directory) != 0) Add(&changed, "which could not be set back");
#endif
  }
#if defined(_WIN32)
  if (now.thread_locale != before.thread_locale) {
    Add(&changed, "the thread's locale " + std::to_string(before.thread_locale) + " -> " +
                      std::to_string(now.thread_locale));
    SetThreadLocale(before.thread_locale);
  }
  if (now.per_thread_locale != before.per_thread_locale) {
    Add(&changed, "the C runtime's per-thread locale setting " +
                      std::to_string(before.per_thread_locale) + " -> " +
                      std::to_string(now.per_thread_locale));
    _configthreadlocale(before.per_thread_locale);
  }
#else
  if (now.thread_locale != before.thread_locale) {
    Add(&changed, "the thread's locale (uselocale) replaced");
    uselocale(before.thread_locale);
  }
  for (int k = 0; k < SIGNAL_COUNT; ++k) {
    if (SameHandler(now.handlers[k], before.handlers[k])) continue;
    Add(&changed, std::string("the handler of ") + SignalName(SIGNALS[k]) + " replaced");
    sigaction(SIGNALS[k], &before.handlers[k], nullptr);
  }
#endif
  alloc_hook::ResumeInside();
  return changed;
}

}  // namespace process_state
}  // namespace validate
}  // namespace modrun
