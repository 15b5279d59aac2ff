/*
 * Redirects one loaded library's calls to an imported function by overwriting its address table
 * entry in memory. LibraryHolding supplies the module handle, and PatchImport walks that image's
 * import descriptors from it, handing back the old entry so a wrapper can still call through.
 */
#include "import_patch.h"

#include <cstring>

namespace modrun {

HMODULE LibraryHolding(const void* address) {
  HMODULE library = nullptr;
  // The reference count stays as it was, so the handle needs no FreeLibrary but does not keep the
  // library loaded either.
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &library)) return nullptr;
  return library;
}

void* PatchImport(HMODULE library, const char* dll, const char* function, void* replacement) {
  // A module handle is the image's load address, and the header offsets below are relative to it.
  unsigned char* base = reinterpret_cast<unsigned char*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* import =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    if (dll != nullptr && _stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) {
      continue;
    }
    // The names stand in the lookup table; the addresses the library calls
    // through stand in the address table beside it.
    const DWORD names =
        import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk;
    auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    // Both tables run in parallel, so name and slot must advance together, skipped entries
    // included.
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
      // An ordinal import holds a number, not the offset of a name.
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
      DWORD protection;
      if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                          &protection)) {
        return nullptr;
      }
      void* previous = reinterpret_cast<void*>(slot->u1.Function);
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      // Puts back the page's former protection.
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

}  // namespace modrun
