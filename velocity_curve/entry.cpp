// The library's two exports: trampolines into the module's own code.
#include "SERecords.h"
#include "library.h"

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  return tamsel::DescribeModule(module_number, info);
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  return tamsel::MakeInstance(module_number, type, callback, host_handle);
}
