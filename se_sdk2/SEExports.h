// The library's two exports, written once for every module:
//
//   SE_MODULE_EXPORTS(mymodule::DescribeModule, mymodule::MakeInstance)
//
// in one source file of the library. `describe(module_number, info)` fills
// the record for module 0 and answers 1; `make(module_number, type, callback,
// host_handle)` answers the new instance's record or null, and may be
// SENewInstance<Audio, Gui> below. The framework
// keeps what holds for every module around them: no record, no answer, and
// nothing unwinds into the host.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "SERecords.h"

typedef int32_t (*SEDescribeModuleFn)(int32_t module_number, SEModuleInfo* info);
typedef void* (*SEMakeInstanceFn)(int32_t module_number, int32_t type, SEHostCallback callback,
                                  int32_t host_handle);

// [host, any time, also before any instance] A null record answers 0 and
// nothing is written; `describe` never sees it.
inline int32_t SEModuleProperties(SEDescribeModuleFn describe, int32_t module_number,
                                  SEModuleInfo* info) {
  if (info == nullptr) return 0;
  try {
    return describe(module_number, info);
  } catch (...) {
    return 0;
  }
}

// [host, any time] The instance's record, or null for whatever `make` refuses
// or throws.
inline void* SEMakeModule(SEMakeInstanceFn make, int32_t module_number, int32_t type,
                          SEHostCallback callback, int32_t host_handle) {
  try {
    return make(module_number, type, callback, host_handle);
  } catch (...) {
    return nullptr;
  }
}

// [host, any time] The usual `make` for a library of one module: its audio
// class and, unless void, its GUI class, made on the heap without
// exceptions; null for another module number or type, or without memory.
template <class Audio, class Gui = void>
void* SENewInstance(int32_t module_number, int32_t type, SEHostCallback callback,
                    int32_t host_handle) {
  if (module_number != 0) return nullptr;
  if (type == MODULE_TYPE_AUDIO) {
    Audio* audio = new (std::nothrow) Audio(callback, host_handle);
    return audio != nullptr ? audio->Instance() : nullptr;
  }
  if constexpr (!std::is_void_v<Gui>) {
    if (type == MODULE_TYPE_GUI) {
      Gui* gui = new (std::nothrow) Gui(callback, host_handle);
      return gui != nullptr ? gui->Instance() : nullptr;
    }
  }
  return nullptr;
}

#define SE_MODULE_EXPORTS(describe, make)                                                     \
  SE_EXPORT int32_t SE_CDECL getModuleProperties(int32_t module_number, SEModuleInfo* info) { \
    return SEModuleProperties(describe, module_number, info);                                 \
  }                                                                                           \
  SE_EXPORT void* SE_CDECL makeModule(int32_t module_number, int32_t type,                    \
                                      SEHostCallback callback, int32_t host_handle) {         \
    return SEMakeModule(make, module_number, type, callback, host_handle);                    \
  }
