#include "sehost/module_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "library_loader.h"

namespace host {

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
  // A FIFO would block opening it until someone writes to it; a directory
  // gets a loader's message that names no reason.
  struct stat entry {};
  if (stat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
    *error = path + " is not a loadable library: not a regular file";
    return nullptr;
  }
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
  library->m_get_module_properties = reinterpret_cast<SEGetModulePropertiesFn>(
      FindEntry(library->m_handle, "getModuleProperties"));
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
  // Only an answer of exactly 1 counts as success.
  return m_get_module_properties(0, info) == 1;
}

}  // namespace host
