// What the library offers the host: the one module's identity and its instances.
#pragma once

#include <cstdint>

#include "SERecords.h"

namespace tamsel {

// Writes sdk_version for every module number; fills the rest of `info` and
// answers 1 for module 0 only. A null `info` answers 0.
int32_t DescribeModule(int32_t module_number, SEModuleInfo* info);

// The record of a new audio or GUI instance of module 0, or null.
void* MakeInstance(int32_t module_number, int32_t type, SEHostCallback callback,
                   int32_t host_handle);

}  // namespace tamsel
