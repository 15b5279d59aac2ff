#include "console_watch.h"

#include <cstdio>
#include <cstring>

#include "alloc_hook.h"

#if defined(_WIN32)
#include <cstdarg>

#include "import_patch.h"
#else
#include <stdio_ext.h>
#endif

namespace modrun {
namespace validate {
namespace console_watch {

namespace {

constexpr size_t SHOWN = 60;
char error_buffer[8192];
bool started = false;
std::string first;

#if defined(_WIN32)
// The module's imports of the C runtime's console writers, pointed at
// wrappers that keep the start of what goes to standard output or error
// and hand it on.
char written[2][SHOWN + 1];
size_t written_size[2] = {};

int Stream(FILE* stream) { return stream == stdout ? 0 : stream == stderr ? 1 : -1; }

void Keep(FILE* stream, const char* bytes, size_t size) {
  const int k = Stream(stream);
  if (k < 0) return;
  char* into = written[k];
  size_t& kept = written_size[k];
  for (size_t n = 0; n < size && kept < SHOWN; ++n) into[kept++] = bytes[n];
  into[kept] = '\0';
}

void KeepFormatted(FILE* stream, const char* format, va_list arguments) {
  if (Stream(stream) < 0) return;
  char text[SHOWN + 1];
  const int size = std::vsnprintf(text, sizeof text, format, arguments);
  if (size > 0) Keep(stream, text, static_cast<size_t>(size) < SHOWN ? size : SHOWN);
}

int __cdecl WatchedVfprintf(FILE* f, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  KeepFormatted(f, format, copy);
  va_end(copy);
  return std::vfprintf(f, format, arguments);
}
int __cdecl WatchedVprintf(const char* format, va_list arguments) {
  return WatchedVfprintf(stdout, format, arguments);
}
int __cdecl WatchedPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int size = WatchedVfprintf(stdout, format, arguments);
  va_end(arguments);
  return size;
}
int __cdecl WatchedFprintf(FILE* f, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int size = WatchedVfprintf(f, format, arguments);
  va_end(arguments);
  return size;
}
int __cdecl WatchedFputs(const char* text, FILE* f) {
  Keep(f, text, std::strlen(text));
  return std::fputs(text, f);
}
int __cdecl WatchedFputc(int c, FILE* f) {
  const char ch = static_cast<char>(c);
  Keep(f, &ch, 1);
  return std::fputc(c, f);
}
size_t __cdecl WatchedFwrite(const void* bytes, size_t size, size_t count, FILE* f) {
  Keep(f, static_cast<const char*>(bytes), size * count);
  return std::fwrite(bytes, size, count, f);
}
int __cdecl WatchedPuts(const char* text) {
  Keep(stdout, text, std::strlen(text));
  return std::puts(text);
}
int __cdecl WatchedPutchar(int c) { return WatchedFputc(c, stdout); }

// What was kept since the last take.
size_t Pending(FILE* stream, const char** bytes) {
  const int k = Stream(stream);
  *bytes = written[k];
  return written_size[k];
}

void Taken(FILE* stream) { written_size[Stream(stream)] = 0; }
#else
// The bytes waiting in a stream's buffer, and where they start.
size_t Pending(FILE* stream, const char** bytes) {
  const size_t pending = __fpending(stream);
  *bytes = stream->_IO_write_base;
  return pending;
}

// They go out with the next flush, to where the module's output is kept.
void Taken(FILE*) {}
#endif

std::string Shown(const char* bytes, size_t size) {
  std::string text(bytes, size < SHOWN ? size : SHOWN);
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return "\"" + text + (size > SHOWN ? "...\"" : "\"");
}

}  // namespace

void Start() {
  std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
  started = true;
}

void Watch(const void* address) {
#if defined(_WIN32)
  // The wrappers hand on through this program's own runtime, the module's.
  HMODULE library = LibraryHolding(address);
  if (library == nullptr) return;
  PatchImport(library, nullptr, "vfprintf", reinterpret_cast<void*>(&WatchedVfprintf));
  PatchImport(library, nullptr, "vprintf", reinterpret_cast<void*>(&WatchedVprintf));
  PatchImport(library, nullptr, "printf", reinterpret_cast<void*>(&WatchedPrintf));
  PatchImport(library, nullptr, "fprintf", reinterpret_cast<void*>(&WatchedFprintf));
  PatchImport(library, nullptr, "fputs", reinterpret_cast<void*>(&WatchedFputs));
  PatchImport(library, nullptr, "fputc", reinterpret_cast<void*>(&WatchedFputc));
  PatchImport(library, nullptr, "putc", reinterpret_cast<void*>(&WatchedFputc));
  PatchImport(library, nullptr, "fwrite", reinterpret_cast<void*>(&WatchedFwrite));
  PatchImport(library, nullptr, "puts", reinterpret_cast<void*>(&WatchedPuts));
  PatchImport(library, nullptr, "putchar", reinterpret_cast<void*>(&WatchedPutchar));
#else
  (void)address;
#endif
}

void Before() {
  if (!started) return;
  const char* bytes = nullptr;
  // Our own lines go out first, so that what is left after the call is the module's.
  if (Pending(stdout, &bytes) > 0) std::fflush(stdout);
  if (Pending(stderr, &bytes) > 0) std::fflush(stderr);
  Taken(stdout);
  Taken(stderr);
}

std::string After() {
  if (!started) return std::string();

  std::string wrote;
  FILE* const streams[] = {stdout, stderr};
  const char* const names[] = {"standard output", "standard error"};
  for (int k = 0; k < 2; ++k) {
    const char* bytes = nullptr;
    const size_t size = Pending(streams[k], &bytes);
    if (size == 0) continue;
    alloc_hook::SuspendInside();
    if (wrote.empty()) wrote = Shown(bytes, size) + " to " + names[k];
    alloc_hook::ResumeInside();
    Taken(streams[k]);
  }
  return wrote;
}

void Note(const std::string& call, const std::string& what) {
  if (first.empty()) first = call + " wrote " + what;
}

const std::string& First() { return first; }

}  // namespace console_watch
}  // namespace validate
}  // namespace modrun
