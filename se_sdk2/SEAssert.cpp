/*
 * Formats a failed check as one line, cut at 1023 characters, for stderr and, on Windows, the
 * debugger too.
 */
#include "SEAssert.h"

#include <cstdio>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

void SEReportAssertion(const char* expression, const char* source, int line) {
  char text[1024];
  std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d\n", expression, source,
                line);
  std::fputs(text, stderr);
#if defined(_WIN32)
  OutputDebugStringA(text);
#endif
}
