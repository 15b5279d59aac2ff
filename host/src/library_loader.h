// The system's loader for module libraries, one implementation per
// platform (library_loader_posix.cpp, library_loader_win32.cpp).
#pragma once

#include <string>

namespace host {

// The library's handle, or null with *why saying the loader's reason.
void* OpenLibrary(const std::string& path, std::string* why);
void* FindEntry(void* handle, const char* name);
void CloseLibrary(void* handle);

}  // namespace host
