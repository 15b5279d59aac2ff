/*
 * Supplies the tests with a running module: MakeEditor builds on MakePatch, and MakePatch on the
 * library that the first call to Library loads.
 */
#include "tamsel_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tamsel_test {

const host::ModuleLibrary& Library() {
  static const std::unique_ptr<host::ModuleLibrary> library = [] {
    std::string error;
    auto loaded = host::ModuleLibrary::Load(TAMSEL_LIBRARY, &error);
    if (loaded == nullptr) {
      // Nothing can run without it; say why once instead of failing every test.
      std::fprintf(stderr, "cannot load %s: %s\n", TAMSEL_LIBRARY, error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return *library;
}

std::unique_ptr<host::Patch> MakePatch(const std::string& shape,
                                       const host::PatchOptions& options) {
  std::string error;
  auto patch = host::Patch::Create(Library(), options, &error);
  EXPECT_NE(patch, nullptr) << error;
  // An empty `shape` sends nothing, so the pin keeps the text it started with. If SetText fails,
  // the test is marked as failed but the patch is still returned.
  if (patch != nullptr && !shape.empty()) {
    const bool set = patch->SetText(SHAPE_AUDIO, shape);
    EXPECT_TRUE(set) << patch->Error();
  }
  return patch;
}

std::unique_ptr<host::Patch> MakeEditor(const std::string& shape,
                                        const host::PatchOptions& options) {
  auto patch = MakePatch(shape, options);
  // A null patch has already been reported by MakePatch and is passed on as it is.
  if (patch != nullptr) {
    const bool opened = patch->OpenGui();
    EXPECT_TRUE(opened) << patch->Error();
  }
  return patch;
}

}  // namespace tamsel_test
