// The real library in the reference host, with a sample store on its link:
// the player as the host program runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sehost/module_library.h"
#include "sehost/patch.h"
#include "sehost/sample_store.h"

namespace korvath_test {

// The library under test, loaded once from the path on the command line.
const host::ModuleLibrary& Library();
void SetLibraryPath(const std::string& path);

namespace pin {
constexpr const char* LINK = ">Qorv_Sample Link";
constexpr const char* RATE = "Playback Rate (ratio)";
constexpr const char* GATE = "Gate/Trigger";
constexpr const char* SAMPLE = "Sample #";
constexpr const char* MODE = "Playback Mode";
constexpr const char* LEFT = "Left";
constexpr const char* RIGHT = "Right";
constexpr const char* ROOT = "Root Pitch Adjust (ratio)";
constexpr const char* ACCURACY = "Playback Mod Accuracy";
constexpr const char* QUALITY = "Wave Quality";
constexpr const char* ACTIVE = "Active";
}  // namespace pin

constexpr int32_t MODE_END = 3, MODE_REPEAT = 4, MODE_OSC = 5;
constexpr int32_t LEFT_PIN = 5, RIGHT_PIN = 6;

host::PatchOptions Options(int32_t block_size = 64);

// Values 0, 1, 2, ... (plus `base`), and after the last the value `length`.
host::SampleContent Ramp(int32_t length, float base = 0.0f);
// A ramp on the left, its negative on the right.
host::SampleContent StereoRamp(int32_t length);

class Rig {
 public:
  // Active ON and the store on the link before the first block; slot 0 holds
  // `content` when it has values.
  explicit Rig(const host::SampleContent& content, const host::PatchOptions& options = Options(),
               std::optional<uint32_t> table_address = std::nullopt);
  ~Rig();

  bool ok() const { return m_patch != nullptr; }
  const std::string& error() const { return m_error; }
  host::Patch& patch() { return *m_patch; }
  host::SampleStore& store() { return *m_store; }

  host::PinId Pin(const char* name) const;
  void Float(const char* name, float value, std::optional<uint32_t> clock = std::nullopt);
  void Int(const char* name, int32_t value, std::optional<uint32_t> clock = std::nullopt);
  void Stream(const char* name, std::vector<float> samples,
              std::optional<uint32_t> clock = std::nullopt);
  // An event of a type the module ignores: it only makes the host cut the block there.
  void Cut(uint32_t clock);
  // Whole blocks until at least `samples` more samples have been produced.
  void Run(int32_t samples);

  const std::vector<float>& Left() const;
  const std::vector<float>& Right() const;
  SEProcessEntry Entry() const { return m_patch->AudioRecord()->process; }

 private:
  std::string m_error;
  std::unique_ptr<host::SampleStore> m_store;
  std::unique_ptr<host::Patch> m_patch;
};

// The first `count` samples of a run, for comparisons.
std::vector<float> Head(const std::vector<float>& samples, size_t count);

}  // namespace korvath_test
