#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "probe_fixture.h"
#include "sehost/module_library.h"

using host::ModuleLibrary;

TEST(ModuleLibrary, LoadFailuresSayWhy) {
  const std::string text_file = testing::TempDir() + "not_a_library" SEHOST_TEST_LIB_SUFFIX;
  std::FILE* file = std::fopen(text_file.c_str(), "wb");
  ASSERT_NE(file, nullptr) << text_file;
  std::fputs("just some text, no code\n", file);
  std::fclose(file);

  // Without its last separator, which some systems' stat refuses.
  std::string directory = testing::TempDir();
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }

  struct Case {
    std::string path;
    std::string says;
  };
  // clang-format off
  std::vector<Case> cases = {
      {TestLibrary("NoSuchModule"), "no such file"},
      {text_file, "is not a loadable library"},
      {directory, "is not a loadable library: not a regular file"},
      {TestLibrary("BrokenNoEntries"), "exports no getModuleProperties"},
      {TestLibrary("BrokenNoMakeModule"), "exports no makeModule"},
      {TestLibrary("BrokenRefuses"), "getModuleProperties(0, ...) answered 0"},
  };
  // clang-format on
#if !defined(_WIN32)
  // A FIFO with text waiting in it: the loader must not read (or wait on) it.
  const std::string fifo = testing::TempDir() + "fifo" SEHOST_TEST_LIB_SUFFIX;
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
  const int fifo_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo_end, 0) << fifo;
  ASSERT_EQ(write(fifo_end, "no code\n", 8), 8);
  cases.push_back({fifo, "is not a loadable library: not a regular file"});
#endif
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ModuleLibrary::Load(c.path, &error), nullptr) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << "names the file: " << error;
  }
  std::remove(text_file.c_str());
#if !defined(_WIN32)
  close(fifo_end);
  std::remove(fifo.c_str());
#endif
}

TEST(ModuleLibrary, DescribesModuleZeroAndLendsItsEntries) {
  std::string error;
  const auto library = ModuleLibrary::Load(TestLibrary("ProbeModule"), &error);
  ASSERT_TRUE(library) << error;
  EXPECT_EQ(library->Path(), TestLibrary("ProbeModule"));

  SEModuleInfo info{};
  ASSERT_TRUE(library->Describe(&info));
  EXPECT_STREQ(info.name, "Probe");
  EXPECT_STREQ(info.id, "sehost probe");
  EXPECT_EQ(info.sdk_version, SE_SDK_VERSION);

  // Starts zeroed, so a name that is still null shows that the refused index wrote nothing there.
  SEModuleInfo untouched{};
  EXPECT_EQ(library->GetModuleProperties()(1, &untouched), 0);
  EXPECT_EQ(untouched.name, nullptr);
  // An unknown module type and an unknown module index must each give null. The null host callback
  // is never needed on these refusals.
  EXPECT_EQ(library->MakeModule()(0, 3, nullptr, 0), nullptr);
  EXPECT_EQ(library->MakeModule()(1, MODULE_TYPE_AUDIO, nullptr, 0), nullptr);
}
