// A module's panel driven by a mouse script and painted: the core of paint,
// which the Windows build's picture test shares (the PNG is the Linux build's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module_setup.h"
#include "mouse_script.h"
#include "sehost/image.h"

namespace modrun {

struct PaintJob : PanelJob {
  std::string out;
  MouseScript mouse;
  // Files read, as (option, path), which the output may not be.
  std::vector<std::pair<std::string, std::string>> inputs;
};

struct PinText {
  int32_t pin;
  std::string name;
  std::string text;  // the pin's value after the run
};

struct PaintResult {
  host::Image image;
  std::vector<PinText> written;  // pins the GUI wrote, in the order of their first write
  std::vector<std::string> warnings;
  std::string wrote;  // "wrote OUT" or "replaced OUT"
};

// The panel after the mouse script, painted; RunPaint writes it as a PNG.
PaintResult PaintAfterScript(const PaintJob& job);

// "press 10,20; move 30,40; release 30,40", as --mouse takes it; "ctrl-"
// before a step adds the Control key's bit.
MouseScript ParseMouseScript(const std::string& script);

}  // namespace modrun
