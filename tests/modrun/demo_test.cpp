// modrun demo: every file in its table exists and is what it says, and
// every check passes.
#include <sys/stat.h>

#include <sstream>

#include "fixtures.h"

namespace modrun_test {
namespace {

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(Demo, WritesEveryFileOfItsTableAndPassesEveryCheck) {
  const std::string dir = ScratchDir() + "/out";
  const Outcome run = Modrun({"demo", "--out", dir, "--lib-dir", Directory(TAMSEL_PATH)});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  size_t checks = 0, material = 0;
  for (const std::string& line : Lines(run.out)) {
    std::istringstream row(line);
    std::string status, file;
    row >> status >> file;
    if (status != "ok" && status != "in") continue;
    SCOPED_TRACE(line);
    (status == "ok" ? checks : material) += 1;
    const std::string path = dir + "/" + file;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0);
    const std::string type = file.substr(file.rfind('.') + 1);
    if (type == "mid") {
      EXPECT_FALSE(ReadMidi(path).tracks.empty());
    } else if (type == "png") {
      EXPECT_GT(ReadPng(path).width, 0);
    } else if (file.rfind("korvath_", 0) == 0 || file.rfind("played_", 0) == 0) {
      EXPECT_EQ(ReadSound(path).channels, 2);
    }
  }
  EXPECT_GT(material, 0u);
  EXPECT_NE(run.out.find("all " + std::to_string(checks) + " checks passed"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
}

TEST(Demo, NamesTheLibraryItCannotFind) {
  const std::string dir = ScratchDir();
  const Outcome run = Modrun({"demo", "--out", dir + "/out", "--lib-dir", dir});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "modrun demo: no such file: " + dir + "/Tamsel.so\n");
}

}  // namespace
}  // namespace modrun_test
