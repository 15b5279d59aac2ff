// What a run of a module produced, written down so that two runs that must
// agree (other fills of fresh memory, alone and beside other modules) can be
// held against each other, and the first difference named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sehost/image.h"
#include "sehost/patch.h"

namespace modrun {
namespace validate {

struct Record {
  enum class Unit { Sample, Pixel, Entry, Text };
  std::string what;  // "audio pin 1 \"Out\"", "the paint at 20x30 in round 1"
  Unit unit;
  std::vector<uint32_t> words{};  // samples as their bits, pixels, entries of `per_entry` words
  std::string text{};             // Unit::Text
  uint32_t first_clock = 0;       // Unit::Sample: the clock of the first
  int32_t width = 1;              // Unit::Pixel: of a row
  int per_entry = 1;
};

using Transcript = std::vector<Record>;

void AddImage(Transcript* t, const host::Image& image, const std::string& when);
// The text of every text pin, as the patch holds it now.
void AddTexts(Transcript* t, const host::Patch& patch, const std::string& when);

// The first thing in which `b` differs from `a`, each run named by its
// label (" with 0x00", " alone"); empty when they agree.
std::string Difference(const Transcript& a, const Transcript& b, const std::string& label_a,
                       const std::string& label_b);

}  // namespace validate
}  // namespace modrun
