// Windows: pointing one loaded library's imports at functions of our own,
// through its import address table. The library's own calls then reach the
// replacement; nobody else's do.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace modrun {

// The library that holds `address`, or null.
HMODULE LibraryHolding(const void* address);

// Points `library`'s import of `function` from `dll` (any letter case; any
// DLL when null) at `replacement`. The entry it held before, or null when the
// library does not import that function.
void* PatchImport(HMODULE library, const char* dll, const char* function, void* replacement);

// PatchImport with `wrapper`, keeping what the import pointed at in *real
// for the wrapper to hand on to. True when the library imports it.
template <typename Fn>
bool HookImport(HMODULE library, const char* dll, const char* function, Fn wrapper, Fn* real) {
  void* previous = PatchImport(library, dll, function, reinterpret_cast<void*>(wrapper));
  if (previous != nullptr) *real = reinterpret_cast<Fn>(previous);
  return previous != nullptr;
}

}  // namespace modrun
