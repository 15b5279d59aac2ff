// The library entry point: it only remembers the instance handle.
#include "SERecords.h"

void* se_library_instance = nullptr;

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  se_library_instance = instance;
  return TRUE;
}
#endif
