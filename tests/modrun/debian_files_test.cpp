// Real input that nobody here wrote: the ALSA test sounds and pianobooster's
// MIDI files, from the Debian packages themselves. fetch_debian_files.sh
// unpacks them into the build tree when they are not installed.
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>

#include "fixtures.h"

namespace modrun_test {
namespace {

// The first of the places a package puts a file, installed or unpacked.
std::string Find(const std::string& package, const std::string& path) {
  for (const std::string& root : {std::string(), std::string(DEBIAN_FILES) + "/" + package}) {
    if (Exists(root + path)) return root + path;
  }
  return "";
}

std::vector<std::string> MidiFiles(const std::string& dir) {
  std::vector<std::string> files;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return files;
  for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    const std::string path = dir + "/" + name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".mid") {
      files.push_back(path);
    } else if (name.find('.') == std::string::npos) {
      for (const std::string& inner : MidiFiles(path)) files.push_back(inner);
    }
  }
  closedir(listing);
  return files;
}

class AlsaSound : public ::testing::TestWithParam<int> {};

// At the file's own rate the player copies it; at another it interpolates
// between its values, at the file's pitch.
TEST_P(AlsaSound, RenderPlaysItAtItsOwnPitch) {
  const std::string wav = Find("alsa-utils", "/usr/share/sounds/alsa/Front_Center.wav");
  if (wav.empty())
    GTEST_SKIP()
        << "no ALSA test sound: alsa-utils is neither installed nor unpacked in " DEBIAN_FILES;
  const std::string dir = ScratchDir();
  const int rate = GetParam();
  const Outcome run = Modrun({"render", KORVATH_PATH, "--sample", wav, "--out", dir + "/out.wav",
                              "--sample-rate", std::to_string(rate)});
  ASSERT_EQ(run.status, 0) << run.err;
  const Sound in = ReadSound(wav), out = ReadSound(dir + "/out.wav");
  ASSERT_EQ(in.channels, 1);
  ASSERT_EQ(out.sample_rate, rate);
  // As long as the file, by default.
  EXPECT_NEAR(double(out.Frames()) / rate, double(in.Frames()) / in.sample_rate, 1.0 / rate);
  const double step = double(float(double(in.sample_rate) / rate));
  size_t sounding = 0;
  for (size_t k = 0; k * step + 1 < double(in.Frames() - 1); ++k) {
    const double position = k * step;
    const size_t i = size_t(position);
    const double expected = in.At(i, 0) + (position - double(i)) * (in.At(i + 1, 0) - in.At(i, 0));
    ASSERT_NEAR(out.At(k, 0), expected, 1e-4) << k;  // within the 16-bit quantum
    ASSERT_EQ(out.At(k, 1), out.At(k, 0)) << k;
    sounding += expected != 0.0 ? 1 : 0;
  }
  EXPECT_GT(sounding, out.Frames() / 2);
}

INSTANTIATE_TEST_SUITE_P(Rates, AlsaSound, ::testing::Values(48000, 44100));

TEST(PianoboosterMidi, EveryFileComesBackWithOnlyItsVelocitiesChanged) {
  const std::string dir = Find("pianobooster", "/usr/share/doc/pianobooster");
  const std::vector<std::string> files = dir.empty() ? std::vector<std::string>{} : MidiFiles(dir);
  if (files.empty())
    GTEST_SKIP() << "no pianobooster MIDI file: pianobooster is neither installed nor unpacked "
                    "in " DEBIAN_FILES;
  const std::string scratch = ScratchDir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Outcome run = Modrun({"midi", TAMSEL_PATH, "--in", file, "--out", scratch + "/out.mid",
                                "--set", "shape=(0,127)(127,0)"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectRoundTrip(ReadMidi(file), ReadMidi(scratch + "/out.mid"), [](int v) { return 127 - v; });
  }
}

}  // namespace
}  // namespace modrun_test

namespace modrun_test {
namespace {

// Real files cut short, inside the header and at a few points of their
// tracks: one line naming the file and the cut, status 1, nothing written.
TEST(PianoboosterMidi, CutFilesFailWithTheCut) {
  const std::string dir = Find("pianobooster", "/usr/share/doc/pianobooster");
  std::vector<std::string> files = dir.empty() ? std::vector<std::string>{} : MidiFiles(dir);
  if (files.empty()) GTEST_SKIP() << "no pianobooster MIDI file";
  files.resize(std::min<size_t>(files.size(), 3));
  const std::string scratch = ScratchDir();
  for (const std::string& file : files) {
    const std::vector<uint8_t> whole = FileBytes(file);
    for (const size_t size : {size_t(9), whole.size() / 20, whole.size() / 2, whole.size() - 1}) {
      SCOPED_TRACE(file + " cut to " + std::to_string(size));
      const std::string cut = scratch + "/cut.mid";
      WriteBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(size)));
      const Outcome run = Modrun({"midi", TAMSEL_PATH, "--in", cut, "--out", scratch + "/o.mid"});
      EXPECT_EQ(run.status, 1);
      ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_EQ(run.err.rfind("modrun midi: " + cut + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find("the file ends after"), std::string::npos) << run.err;
      EXPECT_FALSE(Exists(scratch + "/o.mid"));
    }
  }
}

}  // namespace
}  // namespace modrun_test
