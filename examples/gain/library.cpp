// What the library offers the host: the module's identity, its instances
// and the two exports.
#include <new>

#include "SEExports.h"
#include "gain_module.h"

namespace gain {

namespace {

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Example Gain";
  info->id = "se_sdk2 example gain";
  info->about = "Example Gain\nOut is In times Gain (10 V passes In unchanged).";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

void* MakeInstance(int32_t module_number, int32_t type, SEHostCallback callback,
                   int32_t host_handle) {
  // An effect without a panel: no GUI instance.
  if (module_number != 0 || type != MODULE_TYPE_AUDIO) return nullptr;
  GainModule* module = new (std::nothrow) GainModule(callback, host_handle);
  return module != nullptr ? module->Instance() : nullptr;
}

}  // namespace

}  // namespace gain

SE_MODULE_EXPORTS(gain::DescribeModule, gain::MakeInstance)
