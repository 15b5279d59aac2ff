/*
 * Tells the host what the library holds, a single module numbered 0, and creates that module's
 * audio or GUI object on request.
 */
#include "library.h"

#include <new>

#include "gui_module.h"
#include "module.h"

namespace korvath {

namespace {

constexpr const char* MODULE_NAME = "Qorv_Korvath";
constexpr const char* MODULE_ID = "Korvath_Qorv2007";
constexpr const char* MODULE_ABOUT =
    "Korvath (Using Reskel)\n"
    "Ver:2.0 sample player\n"
    "\n"
    "\n"
    "\n"
    "Plays the samples of a Reskel sample store:\n"
    "connect the store's link output to >Qorv_Sample Link,\n"
    "choose the Sample # and hold the Gate/Trigger.";

}  // namespace

// Any number but 0 gets 0 and leaves info untouched; the texts assigned are literals with static
// storage.
int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = MODULE_NAME;
  info->id = MODULE_ID;
  info->about = MODULE_ABOUT;
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

void* MakeInstance(int32_t module_number, int32_t type, SEHostCallback callback,
                   int32_t host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) {
    // With nothrow, a failed allocation becomes a null answer instead of std::bad_alloc. The host
    // receives Instance(), not the object's own pointer, and nothing here deletes the object.
    Module* module = new (std::nothrow) Module(callback, host_handle);
    return module != nullptr ? module->Instance() : nullptr;
  }
  if (type == MODULE_TYPE_GUI) {
    GuiModule* gui = new (std::nothrow) GuiModule(callback, host_handle);
    return gui != nullptr ? gui->Instance() : nullptr;
  }
  return nullptr;
}

}  // namespace korvath
