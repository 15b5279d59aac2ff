#include <dlfcn.h>

#include "library_loader.h"

namespace host {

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

}  // namespace host
