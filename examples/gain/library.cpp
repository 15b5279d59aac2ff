// What the library offers the host: the module's identity, its audio
// instances and the two exports.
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

// An effect without a panel: no GUI instance.
constexpr SEMakeInstanceFn MakeInstance = &SENewInstance<GainModule>;

}  // namespace

}  // namespace gain

SE_MODULE_EXPORTS(gain::DescribeModule, gain::MakeInstance)
