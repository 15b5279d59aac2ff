/*
 * Answers the host's two requests: the identity of module 0 and a new instance of it.
 * DescribeModule points the record at string constants that live as long as the library, so there
 * is nothing to free. MakeInstance picks the audio or the editor class by type and returns what
 * Instance() gives, not the object's own address.
 */
#include "library.h"

#include <new>

#include "tamsel_gui.h"
#include "tamsel_module.h"

namespace tamsel {

namespace {

constexpr const char* MODULE_NAME = "Tamsel";
constexpr const char* MODULE_ID = "marbek Tamsel ";  // the trailing blank belongs to it
constexpr const char* MODULE_ABOUT = "Tamsel v1.0.1\nCopyright marbek. All rights reserved.";
// The host's module flag bits 7 and 8, as this module has always reported them.
constexpr int32_t MODULE_FLAG_BIT_7 = 1 << 7;
constexpr int32_t MODULE_FLAG_BIT_8 = 1 << 8;
constexpr int32_t MODULE_FLAGS = MODULE_FLAG_BIT_7 | MODULE_FLAG_BIT_8;

}  // namespace

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (info == nullptr) return 0;
  info->sdk_version = SE_SDK_VERSION;
  if (module_number != 0) return 0;
  info->name = MODULE_NAME;
  info->id = MODULE_ID;
  info->about = MODULE_ABOUT;
  info->flags = MODULE_FLAGS;
  return 1;
}

void* MakeInstance(int32_t module_number, int32_t type, SEHostCallback callback,
                   int32_t host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) {
    // A failed allocation comes back as null here, not as an exception passing through the host's
    // call.
    TamselModule* module = new (std::nothrow) TamselModule(callback, host_handle);
    return module != nullptr ? module->Instance() : nullptr;
  }
  if (type == MODULE_TYPE_GUI) {
    TamselGui* gui = new (std::nothrow) TamselGui(callback, host_handle);
    return gui != nullptr ? gui->Instance() : nullptr;
  }
  return nullptr;
}

}  // namespace tamsel
