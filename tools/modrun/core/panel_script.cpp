// Mouse scripts, and the panel painted after one: the core of paint, which
// both targets build (the PNG is the Linux build's).
#include <sstream>

#include "SEGdi.h"  // the key-state bits of a mouse message
#include "cli.h"
#include "module_setup.h"
#include "panel_script.h"

namespace modrun {

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

MouseScript ParseMouseScript(const std::string& script) {
  MouseScript steps;
  bool pressed = false;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ';')) {
      const std::string step = Trim(part);
      if (step.empty()) continue;
      const std::string what = "--mouse: step " + Quote(step);
      const size_t blank = step.find_first_of(" \t");
      std::string action = step.substr(0, blank);
      const bool control = action.compare(0, 5, "ctrl-") == 0;
      if (control) action.erase(0, 5);
      if (blank == std::string::npos) throw UsageError(what + " has no X,Y");
      const std::string at = Trim(step.substr(blank));
      const size_t comma = at.find(',');
      if (comma == std::string::npos) throw UsageError(what + ": expected X,Y");
      const int32_t x = static_cast<int32_t>(
          ParseInteger(Trim(at.substr(0, comma)), what + ": X", -MAX_PANEL_SIDE, MAX_PANEL_SIDE));
      const int32_t y = static_cast<int32_t>(
          ParseInteger(Trim(at.substr(comma + 1)), what + ": Y", -MAX_PANEL_SIDE, MAX_PANEL_SIDE));
      // The left button's bit from a press to its release, as a held
      // button gives it.
      using host::ModuleCall;
      const int32_t keys = control ? MK_CONTROL : 0;
      const auto press = [&] {
        pressed = true;
        steps.push_back(ModuleCall::Mouse(GUIOP_MOUSE_DOWN, x, y, MK_LBUTTON | keys));
      };
      const auto release = [&] {
        pressed = false;
        steps.push_back(ModuleCall::Mouse(GUIOP_MOUSE_UP, x, y, keys));
      };
      if (action == "press") {
        press();
      } else if (action == "move") {
        steps.push_back(
            ModuleCall::Mouse(GUIOP_MOUSE_MOVE, x, y, (pressed ? MK_LBUTTON : 0) | keys));
      } else if (action == "release") {
        release();
      } else if (action == "click") {
        press();
        release();
      } else {
        throw UsageError(what + ": " + Quote(action) + " is not press, move, release or click");
      }
    }
  }
  return steps;
}

PaintResult PaintAfterScript(const PaintJob& job) {
  PaintResult result;
  // Recorded: the pins the panel writes are read back from the record.
  const OpenedPanel opened = StartPanel(job, host::PatchOptions{}, &result.warnings);
  host::Patch* patch = opened.patch.get();
  const std::pair<int32_t, int32_t> size = opened.size;
  const auto paint = [&] { return PaintPanel(*patch, job.library, size.first, size.second); };
  if (!job.mouse.empty()) {
    paint();  // the panel has its size before the first step, as on screen
    PlayMouseScript(*patch, job.mouse);
  }
  result.image = paint();
  for (const host::CallbackEntry& write :
       patch->Callbacks(host::Caller::Gui, GUIHOSTOP_SET_PIN_TEXT)) {
    bool seen = false;
    for (const PinText& pin : result.written) seen = seen || pin.pin == write.index;
    const std::optional<std::string> text = patch->Text(host::GuiPin(write.index));
    if (seen || !text) continue;
    result.written.push_back(PinText{write.index, patch->Descriptions()[write.index].name, *text});
  }
  return result;
}

}  // namespace modrun
