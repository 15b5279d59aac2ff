// The two entry points of the test modules here: module 0 alone, its audio
// and GUI objects made without exceptions.
#pragma once

#include <new>

#include "SEGUI_base.h"
#include "SEModule_base.h"

inline int32_t DescribeTestModule(int32_t module_number, SEModuleInfo* info, const char* name,
                                  const char* id, const char* about) {
  if (module_number != 0) return 0;
  info->name = name;
  info->id = id;
  info->about = about;
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

template <class Audio, class Gui>
void* MakeTestModule(int32_t module_number, int32_t type, SEHostCallback callback,
                     int32_t host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) {
    auto* module = new (std::nothrow) Audio(callback, host_handle);
    return module != nullptr ? module->Instance() : nullptr;
  }
  if (type == MODULE_TYPE_GUI) {
    auto* gui = new (std::nothrow) Gui(callback, host_handle);
    return gui != nullptr ? gui->Instance() : nullptr;
  }
  return nullptr;
}
