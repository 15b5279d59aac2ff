// modrun play's voices: what one voice costs (a Korvath instance in its
// patch, and the mix) with 1000 of them sounding at once, and a whole run of
// the command on a file that holds 1000 simultaneous notes; then voices per
// core at 44.1 kHz in real time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "file_jobs.h"
#include "midi_file.h"
#include "output_file.h"
#include "sehost/sample_store.h"
#include "sound_file.h"
#include "voice_pool.h"

namespace {

constexpr uint32_t RATE = 44100;
constexpr size_t VOICES = 1000;
constexpr int32_t BLOCK = 1024;
constexpr int32_t MODE_REPEAT = 4;
constexpr double SONG_SECONDS = 10.0;

// Two seconds of noise, mono: long enough that no block meets the loop's end
// at once, as a real sample's would not.
host::SampleContent Noise() {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  host::SampleContent content;
  content.left.resize(2 * RATE);
  for (float& v : content.left) v = value(random);
  content.left_after = content.left.front();
  return content;
}

// The 1000 notes: 16 channels of 63 keys, none at the root, so every voice
// interpolates.
std::vector<std::pair<int, int>> Notes() {
  std::vector<std::pair<int, int>> notes;
  for (int channel = 0; channel < 16 && notes.size() < VOICES; ++channel) {
    for (int key = 30; key < 93 && notes.size() < VOICES; ++key) {
      if (key != 60) notes.push_back({channel, key});
    }
  }
  return notes;
}

struct Pool {
  std::unique_ptr<host::ModuleLibrary> library;
  std::unique_ptr<host::SampleStore> store;
  std::unique_ptr<modrun::VoicePool> pool;
  std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
};

std::unique_ptr<Pool> MakePool() {
  auto p = std::make_unique<Pool>();
  std::string error;
  p->library = host::ModuleLibrary::Load(KORVATH_LIBRARY, &error);
  p->store = host::SampleStore::Create(&error);
  if (!p->library || !p->store || !p->store->Fill(0, Noise())) {
    std::fprintf(stderr, "play_bench: %s\n", error.c_str());
    std::exit(1);
  }
  const std::vector<host::PinDescription> pins = modrun::ReadPins(*p->library);
  modrun::Zone zone;
  zone.mode = MODE_REPEAT;
  zone.pass_frames = 2.0 * RATE;
  modrun::PoolSettings settings;
  settings.voices = VOICES;
  settings.sample_rate = RATE;
  settings.block_size = BLOCK;
  p->pool =
      std::make_unique<modrun::VoicePool>(*p->library, pins, std::vector<modrun::PinValue>{},
                                          *p->store, std::vector<modrun::Zone>{zone}, settings);
  for (const auto& [channel, key] : Notes()) {
    p->pool->Message(0, uint8_t(0x90 | channel), uint8_t(key), 100);
  }
  p->pool->RunBlock(p->left.data(), p->right.data());
  return p;
}

Pool* g_pool = nullptr;

// One block of every voice, mixed: items are voice-samples.
void HeldVoices(benchmark::State& state) {
  for (auto _ : state) {
    g_pool->pool->RunBlock(g_pool->left.data(), g_pool->right.data());
    benchmark::DoNotOptimize(g_pool->left.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BLOCK * int64_t(VOICES));
}

// The same with a pitch bend on every channel in every block: a rate
// change for each voice, as a bent chord makes.
void BentVoices(benchmark::State& state) {
  int bend = 0;
  for (auto _ : state) {
    bend = (bend + 97) % 4096;
    for (int channel = 0; channel < 16; ++channel) {
      g_pool->pool->Message(uint32_t(channel * 61), uint8_t(0xE0 | channel), uint8_t(bend & 0x7F),
                            uint8_t(64 + (bend >> 7)));
    }
    g_pool->pool->RunBlock(g_pool->left.data(), g_pool->right.data());
    benchmark::DoNotOptimize(g_pool->left.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BLOCK * int64_t(VOICES));
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6 +
         double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
}

// The whole command on a file of 1000 notes held together for ten seconds:
// reading, voices, mix and the float WAV written.
double WholeRun(const std::string& dir) {
  modrun::MidiSong song;
  song.format = 0;
  song.division = 480;
  modrun::MidiTrack track;
  for (const auto& [channel, key] : Notes()) {
    track.events.push_back({0, {uint8_t(0x90 | channel), uint8_t(key), 100}});
  }
  const uint32_t end = uint32_t(SONG_SECONDS * 2 * 480);  // 120 a minute
  for (const auto& [channel, key] : Notes()) {
    track.events.push_back({end, {uint8_t(0x80 | channel), uint8_t(key), 0}});
  }
  track.end_tick = end;
  song.tracks.push_back(track);
  modrun::WriteWholeFile(dir + "/thousand.mid", modrun::EncodeMidi(song));
  modrun::Sound sample;
  sample.sample_rate = RATE;
  sample.channels = 1;
  sample.samples = Noise().left;
  modrun::WriteSound(dir + "/noise.wav", sample);

  modrun::PlayJob job;
  job.library = KORVATH_LIBRARY;
  job.in = dir + "/thousand.mid";
  job.out = dir + "/thousand.wav";
  job.samples = {dir + "/noise.wav"};
  job.voices = VOICES;
  job.settings = {"Playback Mode=Repeat"};
  job.progress = false;
  const double start = CpuSeconds();
  const modrun::PlayResult result = modrun::RunPlay(job);
  const double spent = CpuSeconds() - start;
  std::printf(
      "play/whole run: %llu notes, at most %zu voices at once, %.2f s of song "
      "(%.2f s written) in %.3f s of CPU time\n",
      static_cast<unsigned long long>(result.counts.notes), result.counts.most, result.seconds,
      double(result.frames) / RATE, spent);
  return result.seconds / spent;
}

class Fastest : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double ns = run.cpu_accumulated_time * 1e9 / double(run.iterations) / (BLOCK * VOICES);
      double& best = run.run_name.function_name == "play/held voices" ? held : bent;
      best = best == 0.0 ? ns : std::min(best, ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double held = 0.0, bent = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  modrun::InstallOutputCleanup();
  char dir[] = "/tmp/play_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const double whole = WholeRun(dir);

  std::unique_ptr<Pool> pool = MakePool();
  g_pool = pool.get();
  benchmark::RegisterBenchmark("play/held voices", HeldVoices);
  benchmark::RegisterBenchmark("play/bent voices", BentVoices);
  Fastest reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_pool = nullptr;
  pool.reset();
  for (const char* name : {"/thousand.mid", "/thousand.wav", "/noise.wav"}) {
    unlink((std::string(dir) + name).c_str());
  }
  rmdir(dir);

  std::printf("\n%-34s %10s %22s %26s\n", "modrun play, 1000 voices", "ns/voice",
              "voices per core (RT)", "1000 voices: x real time");
  for (const auto& [name, ns] :
       {std::pair<const char*, double>{"held, interpolated", reporter.held},
        {"bent in every block", reporter.bent}}) {
    std::printf("%-34s %10.3f %22.0f %25.2fx\n", name, ns, 1e9 / (ns * RATE),
                1e9 / (ns * RATE * VOICES));
  }
  std::printf("%-34s %10s %22.0f %25.2fx   goal >= 5x: %s\n", "whole run (file in, WAV out)", "",
              whole * VOICES, whole, whole >= 5.0 ? "met" : "NOT met");
  return 0;
}
