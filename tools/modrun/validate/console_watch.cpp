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
// wrappers that keep what goes to standard output or error and write
// nothing: the bytes stay out of the child's report.
char written[2][SHOWN + 1];
size_t written_size[2] = {};

int Stream(FILE* stream) { return stream == stdout ? 0 : stream == stderr ? 1 : -1; }

void Keep(int stream, const char* bytes, size_t size) {
  char* into = written[stream];
  size_t& kept = written_size[stream];
  for (size_t k = 0; k < size && kept < SHOWN; ++k) into[kept++] = bytes[k];
  into[kept] = '\0';
  if (size > 0 && kept == 0) kept = 1;
}

int KeepFormatted(int stream, const char* format, va_list arguments) {
  char text[SHOWN + 1];
  const int size = std::vsnprintf(text, sizeof text, format, arguments);
  if (size > 0) Keep(stream, text, static_cast<size_t>(size) < SHOWN ? size : SHOWN);
  return size;
}

int(__cdecl* real_vfprintf)(FILE*, const char*, va_list) = nullptr;
int(__cdecl* real_vprintf)(const char*, va_list) = nullptr;
int(__cdecl* real_fputs)(const char*, FILE*) = nullptr;
int(__cdecl* real_fputc)(int, FILE*) = nullptr;
size_t(__cdecl* real_fwrite)(const void*, size_t, size_t, FILE*) = nullptr;
int(__cdecl* real_puts)(const char*) = nullptr;
int(__cdecl* real_putchar)(int) = nullptr;
int(__cdecl* real_printf)(const char*, ...) = nullptr;
int(__cdecl* real_fprintf)(FILE*, const char*, ...) = nullptr;

int __cdecl WatchedVfprintf(FILE* f, const char* format, va_list arguments) {
  return Stream(f) >= 0 ? KeepFormatted(Stream(f), format, arguments)
                        : real_vfprintf(f, format, arguments);
}
int __cdecl WatchedVprintf(const char* format, va_list arguments) {
  return KeepFormatted(0, format, arguments);
}
int __cdecl WatchedPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int size = KeepFormatted(0, format, arguments);
  va_end(arguments);
  return size;
}
int __cdecl WatchedFprintf(FILE* f, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int size = Stream(f) >= 0 ? KeepFormatted(Stream(f), format, arguments)
                                  : std::vfprintf(f, format, arguments);
  va_end(arguments);
  return size;
}
int __cdecl WatchedFputs(const char* text, FILE* f) {
  if (Stream(f) < 0) return real_fputs(text, f);
  Keep(Stream(f), text, std::strlen(text));
  return 0;
}
int __cdecl WatchedFputc(int c, FILE* f) {
  if (Stream(f) < 0) return real_fputc(c, f);
  const char ch = static_cast<char>(c);
  Keep(Stream(f), &ch, 1);
  return c & 0xFF;
}
size_t __cdecl WatchedFwrite(const void* bytes, size_t size, size_t count, FILE* f) {
  if (Stream(f) < 0) return real_fwrite(bytes, size, count, f);
  Keep(Stream(f), static_cast<const char*>(bytes), size * count);
  return count;
}
int __cdecl WatchedPuts(const char* text) {
  Keep(0, text, std::strlen(text));
  return 0;
}
int __cdecl WatchedPutchar(int c) { return WatchedFputc(c, stdout); }

// What was kept since the last take, as if it waited in a buffer.
size_t Pending(FILE* stream, const char** bytes) {
  const int k = Stream(stream);
  *bytes = written[k];
  return written_size[k];
}

void Drop(FILE* stream) { written_size[Stream(stream)] = 0; }
#else
// The bytes waiting in a stream's buffer, and where they start.
size_t Pending(FILE* stream, const char** bytes) {
  const size_t pending = __fpending(stream);
  *bytes = stream->_IO_write_base;
  return pending;
}

void Drop(FILE* stream) { __fpurge(stream); }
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
  HMODULE library = LibraryHolding(address);
  if (library == nullptr) return;
  HookImport(library, nullptr, "vfprintf", &WatchedVfprintf, &real_vfprintf);
  HookImport(library, nullptr, "vprintf", &WatchedVprintf, &real_vprintf);
  HookImport(library, nullptr, "printf", &WatchedPrintf, &real_printf);
  HookImport(library, nullptr, "fprintf", &WatchedFprintf, &real_fprintf);
  HookImport(library, nullptr, "fputs", &WatchedFputs, &real_fputs);
  HookImport(library, nullptr, "fputc", &WatchedFputc, &real_fputc);
  HookImport(library, nullptr, "putc", &WatchedFputc, &real_fputc);
  HookImport(library, nullptr, "fwrite", &WatchedFwrite, &real_fwrite);
  HookImport(library, nullptr, "puts", &WatchedPuts, &real_puts);
  HookImport(library, nullptr, "putchar", &WatchedPutchar, &real_putchar);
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
    Drop(streams[k]);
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
