// modrun render on sound files written here: what the player reads from the
// store is what the files hold, at the times and rates given.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "fixtures.h"

namespace modrun_test {
namespace {

constexpr int RATE = 44100;

// Distinct values, none of them 0, so that every played value shows.
Sound Ramp(int frames, int channels = 1, int sample_rate = RATE) {
  Sound sound{sample_rate, channels, {}};
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c)
      sound.samples.push_back((c == 0 ? 1.0f : -1.0f) * (0.1f + 0.01f * float(i)));
  }
  return sound;
}

Sound Constant(int frames, float value, int sample_rate = RATE) {
  return Sound{sample_rate, 1, std::vector<float>(size_t(frames), value)};
}

struct Rendered {
  Outcome run;
  Sound sound;
};

Rendered Render(const std::string& dir, std::vector<std::string> args) {
  const std::string out = dir + "/out.wav";
  args.insert(args.begin(), {"render", KORVATH_PATH});
  args.insert(args.end(), {"--out", out});
  Rendered r{Modrun(args), {}};
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  if (r.run.status == 0) r.sound = ReadSound(out);
  return r;
}

// Linear interpolation between a channel's values at a fractional position.
float Between(const Sound& s, double position, int channel) {
  const size_t i = size_t(position);
  const double f = position - double(i);
  return float(s.At(i, channel) + f * (s.At(i + 1, channel) - s.At(i, channel)));
}

TEST(Render, WritesStereoFloatOfTheLengthGivenAndPlaysTheFileOnce) {
  const std::string dir = ScratchDir();
  const Sound ramp = Ramp(64);
  WriteWav(dir + "/ramp.wav", ramp);
  const Rendered r = Render(dir, {"--sample", dir + "/ramp.wav", "--seconds", "0.01"});
  EXPECT_EQ(r.sound.sample_rate, RATE);
  EXPECT_EQ(r.sound.channels, 2);
  ASSERT_EQ(r.sound.Frames(), size_t(RATE / 100));
  // End mode at rate 1 copies the values up to the last, then falls silent.
  for (size_t k = 0; k + 1 < ramp.Frames(); ++k) {
    EXPECT_EQ(r.sound.At(k, 0), ramp.samples[k]) << k;
    EXPECT_EQ(r.sound.At(k, 1), ramp.samples[k]) << k;
  }
  for (size_t k = ramp.Frames(); k < r.sound.Frames(); ++k) EXPECT_EQ(r.sound.At(k, 0), 0.0f) << k;
  EXPECT_NE(r.run.out.find("wrote " + dir + "/out.wav: 441 frames"), std::string::npos)
      << r.run.out;
}

// A file at half the run's rate plays at its own pitch: every second output
// frame is one of its frames, the ones between are interpolated.
TEST(Render, StereoFileAtAnotherRatePlaysAtItsOwnPitch) {
  const std::string dir = ScratchDir();
  const Sound ramp = Ramp(40, 2, RATE / 2);
  WriteWav(dir + "/stereo.wav", ramp);
  const Rendered r = Render(dir, {"--sample", dir + "/stereo.wav", "--seconds", "0.01"});
  for (size_t k = 0; k + 2 < 2 * ramp.Frames(); ++k) {
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(r.sound.At(k, c), Between(ramp, k / 2.0, c), 1e-6) << k;
  }
}

struct GateCase {
  const char* name;
  std::vector<std::string> args;  // beside --sample; "GATE" names the gate file
  size_t first_sound;
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gates : public ::testing::TestWithParam<GateCase> {};

// The gate rises at a step's time, or where a streaming gate file (read at
// its own rate, here half the run's) turns positive.
TEST_P(Gates, TheSampleStartsWhereTheGateRises) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/ramp.wav", Ramp(64));
  Sound gate = Constant(300, 0.0f, RATE / 2);
  gate.samples.resize(400, 1.0f);
  WriteWav(dir + "/gate.wav", gate);
  std::vector<std::string> args{"--sample", dir + "/ramp.wav", "--seconds", "0.03"};
  for (const std::string& arg : GetParam().args)
    args.push_back(arg == "GATE" ? dir + "/gate.wav" : arg);
  const Rendered r = Render(dir, args);
  const size_t start = GetParam().first_sound;
  ASSERT_GT(r.sound.Frames(), start + 10);
  for (size_t k = 0; k < start; ++k) ASSERT_EQ(r.sound.At(k, 0), 0.0f) << k;
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(r.sound.At(start + k, 0), Ramp(64).samples[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Each, Gates,
    ::testing::Values(GateCase{"HeldByDefault", {}, 0},
                      GateCase{"Steps", {"--gate", "0:0,0.01:10"}, RATE / 100},
                      GateCase{"VoltsAboveZeroHold", {"--gate", "0.02:0.5"}, RATE / 50},
                      GateCase{"StreamingFile", {"--gate", "GATE"}, 600}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
  const char* name;
  std::vector<std::string> args;           // beside --sample; "RATE" names the rate file
  std::function<double(size_t)> position;  // of output frame k in the sample
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class Rates : public ::testing::TestWithParam<RateCase> {};

// A ratio from the command line, or a rate signal streaming from a file,
// where a value of 0.1 is a ratio of 1.
TEST_P(Rates, PlayAtTheRatioGiven) {
  const std::string dir = ScratchDir();
  const Sound ramp = Ramp(200);
  WriteWav(dir + "/ramp.wav", ramp);
  Sound rate = Constant(20, 0.1f);
  rate.samples.resize(100, 0.2f);
  WriteWav(dir + "/rate.wav", rate);
  std::vector<std::string> args{"--sample", dir + "/ramp.wav", "--seconds", "0.005"};
  for (const std::string& arg : GetParam().args)
    args.push_back(arg == "RATE" ? dir + "/rate.wav" : arg);
  const Rendered r = Render(dir, args);
  for (size_t k = 0; GetParam().position(k) < 150.0; ++k) {
    EXPECT_NEAR(r.sound.At(k, 0), Between(ramp, GetParam().position(k), 0), 1e-5) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, Rates,
    ::testing::Values(
        RateCase{"Double", {"--rate", "2"}, [](size_t k) { return 2.0 * k; }},
        RateCase{"ThreeQuarters", {"--rate", "0.75"}, [](size_t k) { return 0.75 * k; }},
        RateCase{
            "SetInVolts", {"--set", "Playback Rate (ratio)=2"}, [](size_t k) { return 2.0 * k; }},
        RateCase{"StreamingFile",
                 {"--rate", "RATE"},
                 [](size_t k) { return k < 20 ? double(k) : 20.0 + 2.0 * double(k - 20); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A loop that reaches past the last value by a fraction starts its second
// pass that fraction later: at half positions for loop=0.5.
TEST(Render, TheLoopFractionShiftsEveryPass) {
  const std::string dir = ScratchDir();
  const Sound ramp = Ramp(32);
  WriteWav(dir + "/ramp.wav", ramp);
  const size_t n = ramp.Frames();
  for (double fraction : {0.0, 0.5, 0.25}) {
    SCOPED_TRACE(fraction);
    std::vector<std::string> args{"--sample", dir + "/ramp.wav", "--seconds",
                                  "0.005",    "--set",           "Playback Mode=Repeat"};
    if (fraction > 0.0) args[1] += ":loop=" + std::to_string(fraction);
    const Rendered r = Render(dir, args);
    // The first pass: the values; a loop without a fraction spans them all.
    const double loop = fraction > 0.0 ? double(n - 1) + fraction : double(n);
    for (size_t k = 0; k < n - 1; ++k) EXPECT_EQ(r.sound.At(k, 0), ramp.samples[k]) << k;
    for (size_t j = 0; j + 2 < n; ++j) {
      const double position = double(n + j) - loop;  // into the second pass
      EXPECT_NEAR(r.sound.At(n + j, 0), Between(ramp, position, 0), 1e-6) << j;
    }
  }
}

// --set takes a pin's name or number, and a list item's text or value;
// Active is switched on unless --set says otherwise.
TEST(Render, SetTakesNamesNumbersItemsAndValues) {
  const std::string dir = ScratchDir();
  const Sound a = Ramp(64), b = Constant(64, -0.75f);
  WriteWav(dir + "/a.wav", a);
  WriteWav(dir + "/b.wav", b);
  const std::vector<host::PinDescription> pins = Pins(KORVATH_PATH);
  auto number = [&pins](const std::string& name) {
    for (size_t i = 0; i < pins.size(); ++i) {
      if (pins[i].name == name) return std::to_string(i);
    }
    ADD_FAILURE() << "Korvath has no pin " << name;
    return std::string();
  };
  const struct {
    std::vector<std::string> sets;
    const Sound* plays;  // null: silence
    // clang-format off
  } cases[] = {
      {{}, &a},
      {{"Sample #=2"}, &b},
      {{number("Sample #") + "=2"}, &b},
      {{"Sample #=1"}, &a},
      {{"Active=OFF"}, nullptr},
      {{"Active=0"}, nullptr},
      {{"Active=ON", "Sample #=2"}, &b},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> args{"--sample",     dir + "/a.wav", "--sample",
                                  dir + "/b.wav", "--seconds",    "0.002"};
    std::string trace;
    for (const std::string& set : c.sets)
      args.insert(args.end(), {"--set", set}), trace += set + " ";
    SCOPED_TRACE(trace);
    const Rendered r = Render(dir, args);
    ASSERT_GE(r.sound.Frames(), 63u);
    for (size_t k = 0; k < 63; ++k)
      ASSERT_EQ(r.sound.At(k, 0), c.plays ? c.plays->samples[k] : 0.0f) << k;
  }
  // The mode by item, by value and by pin number: one result, and not End's.
  std::vector<std::vector<float>> results;
  for (const std::string& mode :
       {std::string("Playback Mode=Repeat"), std::string("Playback Mode=4"),
        number("Playback Mode") + "=Repeat", std::string("Playback Mode=End")}) {
    results.push_back(Render(dir, {"--sample", dir + "/a.wav", "--seconds", "0.005", "--set", mode})
                          .sound.samples);
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  EXPECT_NE(results[3], results[0]);
}

}  // namespace
}  // namespace modrun_test

namespace modrun_test {
namespace {

struct LengthCase {
  const char* name;
  std::vector<std::string> args;  // beside the samples; "RATE" names a rate file
  size_t frames;                  // of the result
  bool sounds_to_the_end = true;  // not in Repeat mode, where the length is at most this
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class DefaultLengths : public ::testing::TestWithParam<LengthCase> {};

// Without --seconds the result lasts as long as what plays: the selected
// sample at its increment, from the gate's last rise in End mode, to the last
// gate step plus a pass in Repeat mode. The sound goes on to the last frames.
TEST_P(DefaultLengths, FollowWhatPlays) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/long.wav", Ramp(400));
  WriteWav(dir + "/short.wav", Ramp(100));
  WriteWav(dir + "/slow.wav", Ramp(100, 1, RATE / 2));
  WriteWav(dir + "/rate.wav", Constant(10, 0.05f, RATE / 10));  // a ratio of 0.5
  std::vector<std::string> args{"--sample",         dir + "/long.wav", "--sample",
                                dir + "/short.wav", "--sample",        dir + "/slow.wav"};
  for (const std::string& arg : GetParam().args)
    args.push_back(arg == "RATE" ? dir + "/rate.wav" : arg);
  const Rendered r = Render(dir, args);
  ASSERT_EQ(r.sound.Frames(), GetParam().frames);
  size_t last = 0;
  for (size_t k = 0; k < r.sound.Frames(); ++k) last = r.sound.At(k, 0) != 0.0f ? k : last;
  if (GetParam().sounds_to_the_end) {
    EXPECT_GE(last + 4, r.sound.Frames()) << "the sound stops early";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, DefaultLengths,
    ::testing::Values(LengthCase{"TheFirstSample", {}, 400},
                      LengthCase{"RateSetHalf", {"--set", "Playback Rate (ratio)=0.5"}, 800},
                      LengthCase{"RootPitchHalf", {"--set", "Root Pitch Adjust (ratio)=0.5"}, 800},
                      LengthCase{"RateTwiceRootHalf",
                                 {"--rate", "2", "--set", "Root Pitch Adjust (ratio)=0.5"},
                                 400},
                      LengthCase{"Backward", {"--rate", "-1"}, 400},
                      LengthCase{"AShorterSampleSelected", {"--set", "Sample #=2"}, 100},
                      LengthCase{"AFileAtHalfTheRate", {"--set", "Sample #=3"}, 200},
                      LengthCase{"RateFromAFile", {"--rate", "RATE"}, 800},
                      LengthCase{"EndFromTheLastRise", {"--gate", "0.01:10"}, 441 + 400},
                      LengthCase{"RepeatToTheLastStepAndAPass",
                                 {"--gate", "0:10,0.02:0", "--set", "Playback Mode=Repeat"},
                                 882 + 400,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A sample is held once, in the store's slot: the run's peak memory grows
// by the sample's size as the store keeps it (32-bit floats), not by two or
// three times that. A 16-bit file of three minutes of stereo at 48 kHz,
// sparse, so that it costs no time to make.
TEST(Render, HoldsEachSampleOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory sets modrun's peak, not the sample";
#endif
  const std::string dir = ScratchDir();
  constexpr uint32_t FRAMES = 3 * 60 * 48000;
  constexpr uint32_t DATA = FRAMES * 2 * 2;
  std::vector<uint8_t> header{'R', 'I', 'F', 'F'};
  auto put = [&header](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header.push_back(uint8_t(v >> (8 * i)));
  };
  put(36 + DATA, 4);
  header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
  header.insert(header.end(), {'d', 'a', 't', 'a'});
  put(DATA, 4);
  const std::string big = dir + "/big.wav", small = dir + "/small.wav";
  WriteBytes(big, header);
  ASSERT_EQ(truncate(big.c_str(), off_t(header.size()) + DATA), 0);
  WriteWav(small, Ramp(100, 2));
  auto peak = [&](const std::string& sample) {
    const Outcome run = Modrun({"render", KORVATH_PATH, "--sample", sample, "--out",
                                dir + "/out.wav", "--seconds", "0.01", "--sample-rate", "48000"});
    EXPECT_EQ(run.status, 0) << run.err;
    return double(run.peak_kib) * 1024.0;
  };
  const double held = double(FRAMES + 1) * 2 * sizeof(float);  // both channels, the value after
  const double grown = peak(big) - peak(small);
  EXPECT_GT(grown, 0.9 * held) << "the sample is not all there";
  EXPECT_LT(grown, 1.2 * held) << "more than one copy: " << grown / held << " x the sample";
}

// A FLAC header whose count of frames claims more than the stream holds, as
// a damaged file's may: far beyond any memory, or beyond what a record
// counts. The sample is what the file holds, with a warning.
TEST(Render, AHeaderThatPromisesTooMuchGivesWhatTheFileHolds) {
  const std::string dir = ScratchDir();
  WriteWav(dir + "/in.wav", Ramp(3000, 2));
  const Outcome made = Modrun({"render", KORVATH_PATH, "--sample", dir + "/in.wav", "--out",
                               dir + "/made.flac", "--quiet"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<uint8_t> flac = FileBytes(dir + "/made.flac");
  ASSERT_GT(flac.size(), 26u);
  // STREAMINFO: 36 bits of total frames end its 64-bit word at byte 18.
  uint64_t word = 0;
  for (int i = 18; i < 26; ++i) word = word << 8 | flac[i];
  ASSERT_EQ(word & ((uint64_t(1) << 36) - 1), 3000u);
  for (uint64_t claim : {uint64_t(400000000), uint64_t(1) << 33}) {
    SCOPED_TRACE(claim);
    std::vector<uint8_t> lie = flac;
    const uint64_t lying = (word & ~((uint64_t(1) << 36) - 1)) | claim;
    for (int i = 0; i < 8; ++i) lie[18 + i] = uint8_t(lying >> (8 * (7 - i)));
    WriteBytes(dir + "/lie.flac", lie);
    const Outcome run =
        Modrun({"render", KORVATH_PATH, "--sample", dir + "/lie.flac", "--out", dir + "/out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("promises more sound than the file holds; the 3000 frames there are read"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadSound(dir + "/out.wav").Frames(), 3000u);
  }
}

// The output's name gives its format; each reads back with what was played.
TEST(Render, TheExtensionGivesTheFormat) {
  const std::string dir = ScratchDir();
  Sound loud = Ramp(64);
  loud.samples[10] = 1.5f;  // beyond full scale
  WriteWav(dir + "/loud.wav", loud);
  const struct {
    const char* name;
    int format;  // libsndfile's
    double tolerance;
    bool clipped;
    const char* format_option;  // --format, for a name without the extension; null: none
    // clang-format off
  } cases[] = {
      {"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0, false, nullptr},
      {"OUT.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0, false, nullptr},
      {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0, false, nullptr},
      {"out.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0, false, nullptr},
      {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / (1 << 23), true, nullptr},
      {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.35, false, nullptr},  // lossy, and a spike at 10
      {"out.data", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / (1 << 23), true, "FLAC"},
      {"out", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0, false, "aiff"},
      {"again.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0, false, "wav"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/" + c.name;
    std::vector<std::string> args{"render", KORVATH_PATH, "--sample", dir + "/loud.wav", "--out", out};
    if (c.format_option != nullptr) args.insert(args.end(), {"--format", c.format_option});
    const Outcome run = Modrun(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("clipped") != std::string::npos, c.clipped) << run.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, c.format);
    const Sound back = ReadSound(out);
    ASSERT_EQ(back.Frames(), loud.Frames());
    for (size_t k = 0; k + 1 < loud.Frames(); ++k) {
      const float expected = c.clipped ? std::min(loud.samples[k], 1.0f) : loud.samples[k];
      EXPECT_NEAR(back.At(k, 0), expected, c.tolerance) << k;
    }
  }
  // A float WAV's format chunk as sox and other readers expect it: 18 bytes,
  // IEEE float, an extension of size 0; then the frame count.
  const std::vector<uint8_t> wav = FileBytes(dir + "/out.wav");
  ASSERT_GT(wav.size(), 58u);
  const uint8_t head[] = {'f', 'm', 't', ' ', 18, 0, 0, 0, 3, 0, 2, 0};
  EXPECT_TRUE(std::equal(head, head + sizeof head, wav.begin() + 12));
  const uint8_t tail[] = {0, 0, 'f', 'a', 'c', 't', 4, 0, 0, 0, 64, 0, 0, 0, 'd', 'a', 't', 'a'};
  EXPECT_TRUE(std::equal(tail, tail + sizeof tail, wav.begin() + 36));
}

}  // namespace
}  // namespace modrun_test
