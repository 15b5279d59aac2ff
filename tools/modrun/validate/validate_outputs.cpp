#include "validate_outputs.h"

#include <cstdio>
#include <cstring>

#include "child_process.h"

namespace modrun {
namespace validate {

Replay::Replay(Context& c, const host::PatchOptions& options, const Rng& draws,
               const std::string& activity)
    : m_draws(draws) {
  host::PatchOptions recorded = options;
  recorded.record = false;
  SetActivity("%s", activity.c_str());
  m_patch = host::Patch::Create(c.library, recorded, &m_problem);
  SetActivity("%s", "");
  // Without a patch there is no driver either: Ok() is false, so Block() leaves before touching
  // m_driver, and Finish() tests the patch itself.
  if (m_patch == nullptr) return;
  m_driver = std::make_unique<Driver>(*m_patch, m_draws);
  if (!m_driver->Start()) m_problem = m_driver->Error();
  m_got.samples.resize(m_driver->FloatOutputs().size());
}

bool Replay::Block() {
  if (!Ok()) return false;
  if (!m_driver->ScheduleBlock(-1)) {
    m_problem = m_driver->Error();
    return false;
  }
  if (!m_patch->RunBlocks(1)) {
    m_problem = m_patch->Error();
    return false;
  }
  for (size_t k = 0; k < m_driver->FloatOutputs().size(); ++k) {
    // Appending keeps index k of a pin's samples equal to the clock since the start, which
    // Difference() relies on when it says "at clock".
    const host::PinBuffer& block = m_patch->LastBlock(m_driver->FloatOutputs()[k]);
    m_got.samples[k].insert(m_got.samples[k].end(), block.begin(), block.end());
  }
  return true;
}

bool Replay::Finish(Context& c) {
  if (m_patch == nullptr) return false;
  // Taken before Close(), so that messages sent by the close itself stay out of the comparison.
  m_got.midi = m_patch->MidiOut();
  if (!Close(c, *m_patch, &m_problem)) return false;
  return m_problem.empty();
}

std::string SampleText(float sample) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(sample));
  return text;
}

std::string WordText(int32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(word));
  return text;
}

// Compares bits, not values: 0.0 and -0.0 differ, and a NaN equals one with the same bits.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Difference(host::Patch& patch, const Outputs& got, const Outputs& expected,
                       const std::string& expected_name) {
  // Outputs in the order the driver found them: audio pin order.
  std::vector<int32_t> pins;
  for (size_t i = 0; i < patch.Layout().audio.size(); ++i) {
    const host::PinDescription& d = patch.Descriptions()[patch.Layout().audio[i].description];
    if (d.direction == DR_OUT && d.datatype == DT_FSAMPLE) pins.push_back(static_cast<int32_t>(i));
  }
  for (size_t p = 0; p < got.samples.size() && p < expected.samples.size(); ++p) {
    const std::vector<float>& a = got.samples[p];
    const std::vector<float>& b = expected.samples[p];
    const std::string pin = AudioPinText(patch, pins[p]);
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
      if (SameBits(a[k], b[k])) continue;
      return pin + " gives " + SampleText(a[k]) + " at clock " + std::to_string(k) + ", against " +
             SampleText(b[k]) + " " + expected_name;
    }
    if (a.size() != b.size()) {
      return pin + " gives " + std::to_string(a.size()) + " samples, against " +
             std::to_string(b.size()) + " " + expected_name;
    }
  }
  for (size_t k = 0; k < got.midi.size() && k < expected.midi.size(); ++k) {
    const host::MidiMessage& a = got.midi[k];
    const host::MidiMessage& b = expected.midi[k];
    if (a.pin == b.pin && a.word == b.word && a.clock == b.clock) continue;
    return "MIDI message " + std::to_string(k + 1) + " is " + WordText(a.word) + " on pin " +
           std::to_string(a.pin) + " at clock " + std::to_string(a.clock) + ", against " +
           WordText(b.word) + " on pin " + std::to_string(b.pin) + " at clock " +
           std::to_string(b.clock) + " " + expected_name;
  }
  if (got.midi.size() != expected.midi.size()) {
    return std::to_string(got.midi.size()) + " MIDI messages, against " +
           std::to_string(expected.midi.size()) + " " + expected_name;
  }
  return std::string();
}

bool ReplayAgrees(Context& c, const host::PatchOptions& options, const Rng& draws, int32_t blocks,
                  const Outputs& first) {
  Step("the same inputs again, on a fresh instance");
  Replay again(c, options, draws, "the start-up of a fresh instance with the same inputs");
  for (int32_t b = 0; b < blocks && again.Ok(); ++b) again.Block();
  // A run that did not go through says nothing of reproducing.
  if (!again.Finish(c)) return true;
  return Difference(again.Patch(), again.Got(), first, "").empty();
}

uint64_t Samples(const Outputs& outputs) {
  uint64_t samples = 0;
  for (const std::vector<float>& pin : outputs.samples) samples += pin.size();
  return samples;
}

}  // namespace validate
}  // namespace modrun
