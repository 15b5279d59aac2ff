#include "sehost/module_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "sehost/system_error.h"
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
std::string LoadErrorText(DWORD code) {
  std::string result = SystemErrorText(code);
  // Some texts expect the file name as an insert, which we leave unfilled.
  const size_t insert = result.find("%1");
  if (insert != std::string::npos) result.replace(insert, 2, "this file");
  return result;
}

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
#else
void* OpenLibrary(const std::string& path, std::string* why) {
  // dlopen searches the system's directories for a bare name; we mean the file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    *why = text != nullptr ? text : "unknown reason";
  }
  return handle;
}

void* FindEntry(void* handle, const char* name) { return dlsym(handle, name); }

void CloseLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = errno == ENOENT ? "no such file: " + path
                             : "cannot read " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::fclose(file);

  std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
  library->m_path = path;
  std::string why;
  library->m_handle = OpenLibrary(path, &why);
  if (library->m_handle == nullptr) {
    *error = path + " is not a loadable library: " + why;
    return nullptr;
  }
  library->m_get_module_properties =
      reinterpret_cast<SEGetModulePropertiesFn>(FindEntry(library->m_handle, "getModuleProperties"));
  library->m_make_module =
      reinterpret_cast<SEMakeModuleFn>(FindEntry(library->m_handle, "makeModule"));
  if (library->m_get_module_properties == nullptr) {
    *error = path + " exports no getModuleProperties";
    return nullptr;
  }
  if (library->m_make_module == nullptr) {
    *error = path + " exports no makeModule";
    return nullptr;
  }
  SEModuleInfo info{};
  if (!library->Describe(&info)) {
    *error = path + ": getModuleProperties(0, ...) answered 0, so it holds no module";
    return nullptr;
  }
  return library;
}

ModuleLibrary::~ModuleLibrary() {
  if (m_handle != nullptr) CloseLibrary(m_handle);
}

bool ModuleLibrary::Describe(SEModuleInfo* info) const {
  return m_get_module_properties(0, info) == 1;
}

}  // namespace host
