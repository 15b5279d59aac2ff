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

namespace modrun_test {
namespace {

// The samples of a sound file as libsndfile gives integers: each value in
// the top bits of an int32, whatever its depth.
std::vector<int32_t> ReadInts(const std::string& path, SF_INFO* info) {
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return {};
  std::vector<int32_t> samples(size_t(info->frames) * size_t(info->channels));
  sf_readf_int(file, samples.data(), info->frames);
  sf_close(file);
  return samples;
}

// --bits, --encoding and the dither as sox takes them: the integers are the
// float result rounded, or within a step of that when dithered, the same on
// every run; floats stay our own WAV, byte for byte; what lies beyond full
// scale warns in every format that clips it, Ogg too.
TEST(Render, BitsEncodingAndDitherAsSoxHasThem) {
  const std::string dir = ScratchDir();
  Sound sample = Ramp(600);
  sample.samples[10] = 1.5f;    // beyond full scale
  sample.samples[11] = -1.25f;  // and below it
  for (size_t k = 20; k < 600; ++k) sample.samples[k] = 0.3f * std::sin(float(k) * 0.05f);
  WriteWav(dir + "/in.wav", sample);
  const std::vector<std::string> common{"render",        KORVATH_PATH, "--sample",
                                        dir + "/in.wav", "--seconds",  "0.01"};
  auto render = [&](const std::string& out, const std::vector<std::string>& options) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--out", dir + "/" + out});
    args.insert(args.end(), options.begin(), options.end());
    return Modrun(args);
  };
  ASSERT_EQ(render("float.wav", {}).status, 0);
  const Sound reference = ReadSound(dir + "/float.wav");
  const std::vector<uint8_t> float_wav = FileBytes(dir + "/float.wav");

  const struct {
    const char* out;
    std::vector<std::string> options;
    int format;  // libsndfile's
    int bits;    // 0: float
    bool dithered;
    const char* description;  // in the summary
    const char* warning;      // the clipping warning, after its peak
  } cases[] = {
      {"a.wav",
       {"--bits", "16"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       16,
       true,
       "stereo 16-bit WAV, dithered",
       "lies beyond full scale: clipped in the 16-bit WAV"},
      {"b.wav",
       {"--bits", "16", "--no-dither"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       16,
       false,
       "stereo 16-bit WAV;",
       "clipped in the 16-bit WAV"},
      {"c.wav",
       {"--bits=24"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_24,
       24,
       false,
       "stereo 24-bit WAV;",
       "clipped in the 24-bit WAV"},
      {"d.wav",
       {"--bits", "32", "--encoding", "signed-integer"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_32,
       32,
       false,
       "stereo 32-bit WAV;",
       "clipped in the 32-bit WAV"},
      {"e.aiff",
       {"--bits", "16", "--no-dither"},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
       16,
       false,
       "stereo 16-bit AIFF;",
       "clipped in the 16-bit AIFF"},
      {"f.aiff",
       {"--bits", "24", "--dither"},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
       24,
       true,
       "stereo 24-bit AIFF, dithered",
       "clipped in the 24-bit AIFF"},
      {"g.flac",
       {"--bits", "16", "--no-dither"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       16,
       false,
       "stereo 16-bit FLAC;",
       "clipped in the 16-bit FLAC"},
      {"h.aiff",
       {"--encoding", "float"},
       SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
       0,
       false,
       "stereo 32-bit float AIFF;",
       nullptr},
      {"i.wav",
       {"--encoding", "floating-point", "--bits", "32"},
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       0,
       false,
       "stereo 32-bit float WAV;",
       nullptr},
      {"j.ogg",
       {},
       SF_FORMAT_OGG | SF_FORMAT_VORBIS,
       0,
       false,
       "stereo Ogg Vorbis;",
       "lies beyond full scale: the Ogg Vorbis keeps it, but players clip it when they decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const Outcome run = render(c.out, c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.description), std::string::npos) << run.out;
    if (c.warning != nullptr) {
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_EQ(run.err.rfind("modrun render: warning: the peak of 1.500000 ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    const std::string path = dir + "/" + c.out;
    SF_INFO info{};
    const std::vector<int32_t> ints = ReadInts(path, &info);
    EXPECT_EQ(info.format, c.format);
    if (c.format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT)) {
      EXPECT_EQ(FileBytes(path), float_wav);
    }
    if (c.bits == 0) continue;
    ASSERT_EQ(ints.size(), reference.samples.size());
    size_t moved = 0;
    for (size_t i = 0; i < ints.size(); ++i) {
      const double step = std::ldexp(1.0, c.bits - 1);
      // To the nearest, ties to even: a float lies on a half step of 24 bits often.
      const double exact = std::clamp(std::nearbyint(reference.samples[i] * step), -step, step - 1);
      const double got = double(ints[i]) / std::ldexp(1.0, 32 - c.bits);
      if (!c.dithered) {
        ASSERT_EQ(got, exact) << i << ": " << reference.samples[i];
      } else {
        ASSERT_LE(std::fabs(got - exact), 1.0) << i;
        moved += got != exact;
      }
    }
    if (c.dithered) {
      EXPECT_GT(moved, ints.size() / 10) << "no dither to be seen";
      const std::vector<uint8_t> first = FileBytes(path);
      ASSERT_EQ(render(c.out, c.options).status, 0);
      EXPECT_EQ(FileBytes(path), first) << "the dither differs from run to run";
    }
  }
}

}  // namespace
}  // namespace modrun_test

namespace modrun_test {
namespace {

// A sample of more channels than two: those named with channels=, or a
// downmix to stereo as sox does, with a warning that says which.
TEST(Render, ChannelsNamedOrMixedDown) {
  const std::string dir = ScratchDir();
  constexpr int FRAMES = 50;
  Sound four{RATE, 4, {}};
  for (int i = 0; i < FRAMES; ++i) {
    for (int c = 0; c < 4; ++c) four.samples.push_back(0.01f * float(c + 1) * float(i + 1));
  }
  WriteWav(dir + "/four.wav", four);
  WriteWav(dir + "/two.wav", Ramp(FRAMES, 2));
  const std::string mixed_warning =
      "modrun render: warning: " + dir +
      "/four.wav has 4 channels: mixed down to stereo as sox "
      "does, the left the mean of channels 1 and 3, the right of 2 and 4; " +
      dir + "/four.wav:channels=1,2 takes two of them as they are\n";
  const struct {
    std::string sample;
    Sound source;
    std::vector<std::vector<int>> from;  // the source's channels that make left and right
    std::string err;
  } cases[] = {
      {"four.wav:channels=3", four, {{2}, {2}}, ""},
      {"four.wav:channels=4,2", four, {{3}, {1}}, ""},
      {"four.wav:channels=2:loop=0", four, {{1}, {1}}, ""},
      {"four.wav", four, {{0, 2}, {1, 3}}, mixed_warning},
      {"two.wav:channels=2", Ramp(FRAMES, 2), {{1}, {1}}, ""},
      {"two.wav:channels=2,1", Ramp(FRAMES, 2), {{1}, {0}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const Rendered r = Render(dir, {"--sample", dir + "/" + c.sample, "--seconds", "0.002"});
    EXPECT_EQ(r.run.err, c.err);
    ASSERT_GE(r.sound.Frames(), size_t(FRAMES - 1));
    for (size_t k = 0; k + 1 < FRAMES; ++k) {
      for (int side = 0; side < 2; ++side) {
        double sum = 0.0;
        for (int channel : c.from[side]) sum += c.source.At(k, channel);
        EXPECT_FLOAT_EQ(r.sound.At(k, side), float(sum / double(c.from[side].size())))
            << k << " side " << side;
      }
    }
  }
}

// Loop points in a WAV's smpl chunk: the store loops the whole sample, and
// says how to get the file's loop, or its fraction where it is the whole.
TEST(Render, SmplLoopsWarnWithHowToGetThem) {
  const std::string dir = ScratchDir();
  auto with_loops = [&](const std::string& name, std::vector<std::vector<uint32_t>> loops) {
    WriteWav(dir + "/plain.wav", Ramp(600));
    std::vector<uint8_t> wav = FileBytes(dir + "/plain.wav");
    std::vector<uint8_t> smpl{'s', 'm', 'p', 'l'};
    auto put = [&smpl](uint32_t v) {
      for (int i = 0; i < 4; ++i) smpl.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(36 + 24 * loops.size()));
    for (uint32_t word : {0u, 0u, 22676u, 60u, 0u, 0u, 0u}) put(word);
    put(uint32_t(loops.size()));
    put(0);
    for (const std::vector<uint32_t>& loop : loops) {
      put(0);
      for (uint32_t word : loop) put(word);  // type, start, end, fraction
      put(0);
    }
    wav.insert(wav.end(), smpl.begin(), smpl.end());
    const uint32_t riff = uint32_t(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + i] = uint8_t(riff >> (8 * i));
    WriteBytes(dir + "/" + name, wav);
    return dir + "/" + name;
  };
  const std::string part = with_loops("part.wav", {{0, 100, 399, 0x40000000}});
  const std::string whole = with_loops("whole.wav", {{0, 0, 599, 0x40000000}});
  const std::string exact = with_loops("exact.wav", {{0, 0, 599, 0}});
  const std::string two = with_loops("two.wav", {{1, 10, 19, 0}, {0, 0, 599, 0}});
  const struct {
    std::string sample;
    std::string warning;  // empty: none
  } cases[] = {
      {part, part +
                 ": its smpl loop, frames 100 to 399 of 600, is not used: the store loops the "
                 "whole sample (in Repeat and Osc mode). For that loop, cut the file to those "
                 "frames (sox " +
                 part + " loop.wav trim 100s =400s) and give loop.wav:loop=0.25"},
      {whole, whole +
                  ": its smpl loop runs over the whole sample, as the store's does, and "
                  "reaches 0.25 of a frame further, which " +
                  whole + ":loop=0.25 gives"},
      {whole + ":loop=0.25", ""},
      {exact, ""},
      {two, two +
                ": the first of its 2 smpl loops (ping-pong), frames 10 to 19 of 600, is not "
                "used: the store loops the whole sample (in Repeat and Osc mode). For that loop, "
                "cut the file to those frames (sox " +
                two +
                " loop.wav trim 10s =20s) and give "
                "loop.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const Outcome run = Modrun({"render", KORVATH_PATH, "--sample", c.sample, "--out",
                                dir + "/out.wav", "--seconds", "0.01", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "modrun render: warning: " + c.warning + "\n");
  }
}

}  // namespace
}  // namespace modrun_test
