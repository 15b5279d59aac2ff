// The library's two exports; everything else is reached through the records
// they hand out.
#include "SERecords.h"
#include "tamsel_gui.h"
#include "tamsel_module.h"

SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) {
  return TamselModule::GetModuleProperties(module_number, info);
}

SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type, SEHostCallback callback,
                                    int32_t host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) return TamselModule::Create(callback, host_handle);
  if (type == MODULE_TYPE_GUI) return TamselGui::Create(callback, host_handle);
  return nullptr;
}
