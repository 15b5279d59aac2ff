// The framework's rule for getModuleProperties, held against every module
// library of the build: without a record there is no answer and nothing is
// written, whatever the module number; with one, module 0 still describes
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sehost/module_library.h"

namespace {

std::vector<std::string> Libraries() {
  std::vector<std::string> paths;
  std::string list = SE_TEST_MODULE_LIBRARIES;
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find('|', start), list.size());
    if (end > start) paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

TEST(ModuleProperties, ANullRecordAnswersZeroForEveryModuleNumber) {
  const std::vector<std::string> libraries = Libraries();
  ASSERT_GE(libraries.size(), 2u) << SE_TEST_MODULE_LIBRARIES;
  for (const std::string& path : libraries) {
    std::string error;
    const auto library = host::ModuleLibrary::Load(path, &error);
    ASSERT_TRUE(library) << error;
    for (int32_t number : {0, 1, -1, 0x7fffffff}) {
      EXPECT_EQ(library->GetModuleProperties()(number, nullptr), 0)
          << path << ", module " << number;
    }
    SEModuleInfo info{};
    EXPECT_EQ(library->GetModuleProperties()(0, &info), 1) << path;
    EXPECT_NE(info.name, nullptr) << path;
  }
}

}  // namespace
