#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "library_loader.h"
#include "sehost/system_error.h"

namespace host {

namespace {

std::string LoadErrorText(DWORD code) {
  std::string result = SystemErrorText(code);
  // Some texts expect the file name as an insert, which we leave unfilled.
  const size_t insert = result.find("%1");
  if (insert != std::string::npos) result.replace(insert, 2, "this file");
  return result;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* why) {
  // No error dialog may stop a headless run.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryA(path.c_str());
  const DWORD code = GetLastError();
  SetErrorMode(previous);
  if (handle == nullptr) *why = LoadErrorText(code);
  return reinterpret_cast<void*>(handle);
}

void* FindEntry(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace host
