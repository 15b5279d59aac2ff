// Which texts the editor writes must read back as themselves: parsed by the
// editor and written again, the same text.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

// The editor holds points as floats in curve units, 100/127 of a MIDI unit.
// Up to here a value written with one decimal reads back and writes again as
// the same text; from about 2^19 on the float steps are coarse enough that
// the way through curve units can land one step away.
constexpr double EXACT_TEXT_LIMIT = 262144.0;  // 2^18

// A text in the editor's own form, "(x,y)(x,y)...", with every value below
// EXACT_TEXT_LIMIT in magnitude (or not finite), and no output written as
// "-0.0": that one came from a point a hair below the bottom edge, which
// reads back as lying on it and then writes as "0.0".
inline bool ReadsBackExactly(const std::string& written) {
  for (size_t at = 0; at < written.size(); ++at) {
    if (written[at] != '(' && written[at] != ',') continue;
    const char* number = written.c_str() + at + 1;
    const double value = std::strtod(number, nullptr);
    if (std::isfinite(value) && std::fabs(value) >= EXACT_TEXT_LIMIT) return false;
    if (written[at] == ',' && written.compare(at + 1, 5, "-0.0)") == 0) return false;
  }
  return true;
}
