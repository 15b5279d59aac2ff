// A module library loaded by path, with its two entry points found by name.
#pragma once

#include <memory>
#include <string>

#include "SERecords.h"

namespace host {

class ModuleLibrary {
 public:
  // Loads the library and checks that it holds module 0. On failure the
  // result is null and *error says why: no such file, not a loadable
  // library, an entry point missing, or getModuleProperties(0, ...) answering 0.
  static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string* error);

  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;
  // Unloads the library: every instance made from it must be closed by then.
  ~ModuleLibrary();

  // getModuleProperties(0, info) answered 1.
  bool Describe(SEModuleInfo* info) const;

  // The raw entries, for calls with odd arguments.
  SEGetModulePropertiesFn GetModuleProperties() const { return m_get_module_properties; }
  SEMakeModuleFn MakeModule() const { return m_make_module; }

  const std::string& Path() const { return m_path; }

 private:
  ModuleLibrary() = default;

  std::string m_path;
  void* m_handle = nullptr;
  SEGetModulePropertiesFn m_get_module_properties = nullptr;
  SEMakeModuleFn m_make_module = nullptr;
};

}  // namespace host
