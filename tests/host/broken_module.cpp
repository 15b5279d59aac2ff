// Libraries that load but are no modules: each variant lacks what one check
// of the host's loader looks for.
#include "SERecords.h"

#if defined(BROKEN_NO_ENTRIES)
SE_EXPORT int32_t SE_CDECL notAModuleEntry() { return 1; }
#else
SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t, SEModuleInfo*) { return 0; }
#endif

#if defined(BROKEN_REFUSES)
SE_EXPORT void* SE_CDECL makeModule(int32_t, int32_t, SEHostCallback, int32_t) { return nullptr; }
#endif
