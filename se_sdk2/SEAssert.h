// Diagnostic checks of programming errors. Compiled in only when
// SE_DIAGNOSTICS is defined; a failed check reports and carries on, so the
// behaviour is the one without checks.
#pragma once

void SEReportAssertion(const char* expression, const char* source, int line);

#if defined(SE_DIAGNOSTICS)
#define SE_ASSERT(source, expression) \
  ((expression) ? (void)0 : SEReportAssertion(#expression, source, __LINE__))
#else
#define SE_ASSERT(source, expression) ((void)0)
#endif
