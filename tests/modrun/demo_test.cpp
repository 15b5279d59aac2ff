// modrun demo: every file in its table exists and is what it says, and
// every check passes.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "fixtures.h"

namespace modrun_test {
namespace {

// "/build/Tamsel.so" gives "/build". A path without a slash comes back whole, because substr then
// gets npos as its length.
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
  EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{}) << "written before the check";
}

// A second demo replaces the first whole; a folder that holds files of its
// own is refused and left as it was; no part of a folder is ever left.
TEST(Demo, ReplacesAnEarlierDemoWholeAndRefusesAFolderOfOtherFiles) {
  const std::string dir = ScratchDir();
  const std::string out = dir + "/out";
  const std::vector<std::string> demo{"demo", "--out", out, "--lib-dir", Directory(TAMSEL_PATH)};
  ASSERT_EQ(Modrun(demo).status, 0);
  const std::vector<uint8_t> phrase = FileBytes(out + "/phrase.mid");
  const std::vector<uint8_t> pluck = FileBytes(out + "/samples/pluck.wav");
  WriteBytes(out + "/phrase.mid", {1, 2, 3});
  WriteBytes(out + "/samples/pluck.wav", {});
  const Outcome again = Modrun(demo);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(FileBytes(out + "/phrase.mid"), phrase);
  EXPECT_EQ(FileBytes(out + "/samples/pluck.wav"), pluck);
  EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{"out"});

  for (const char* stranger : {"notes.txt", "samples/mine.wav"}) {
    SCOPED_TRACE(stranger);
    WriteBytes(out + "/" + stranger, {'x'});
    WriteBytes(out + "/phrase.mid", {1, 2, 3});
    const Outcome refused = Modrun(demo);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "modrun demo: --out " + out + " holds " + stranger +
                               ", which the demo does not write; it replaces a folder that "
                               "holds nothing else: name a new or empty one\n");
    EXPECT_EQ(FileBytes(out + "/" + stranger), std::vector<uint8_t>{'x'});
    EXPECT_EQ(FileBytes(out + "/phrase.mid"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{"out"});
    std::remove((out + "/" + stranger).c_str());
  }
}

}  // namespace
}  // namespace modrun_test
