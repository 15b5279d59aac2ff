// Runs the playback tests against the library named on the command line.
#include <gtest/gtest.h>

#include <cstdio>

#include "rig.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/Korvath.so|Korvath.dll\n", argv[0]);
    return 2;
  }
  korvath_test::SetLibraryPath(argv[1]);
  return RUN_ALL_TESTS();
}
