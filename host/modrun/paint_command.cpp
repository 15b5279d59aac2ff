// modrun paint: the module's panel painted into a PNG, after an optional
// mouse script.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "module_setup.h"
#include "output_file.h"
#include "png_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun paint LIB --out OUT.png [--size WxH] [--set PIN=VALUE ...]\n"
    "                    [--mouse SCRIPT|@FILE] [--quiet]\n"
    "\n"
    "Opens the module's panel as the host program does, plays the mouse script\n"
    "on it, paints it and writes the picture as a PNG. Prints every pin text the\n"
    "panel wrote (for Tamsel, the new \"shape\").\n"
    "\n"
    "  --out OUT.png       where the picture goes, written whole or not at all;\n"
    "                      - writes standard output\n"
    "  --size WxH          the panel's size in pixels (default: the size the panel\n"
    "                      asks for, else 200x200)\n"
    "  --set PIN=VALUE     a pin's value, by its name as `modrun info` shows it or\n"
    "                      its number; repeatable (\"Bkgnd RGB=0x302010\": colours\n"
    "                      are Windows colour values, red in the low byte)\n"
    "  --mouse SCRIPT      steps separated by \";\" or new lines, at pixel X,Y:\n"
    "                        press X,Y   move X,Y   release X,Y   click X,Y\n"
    "                      a \"ctrl-\" in front holds the Control key (ctrl-click);\n"
    "                      @FILE reads the steps from a file, where # starts a comment\n"
    "                      (Tamsel: \"click 100,60; click 100,60\" adds a point)\n"
    "  --quiet             print nothing but warnings and errors\n"
    "\n"
    "Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

// The Windows key-state bits that come with a mouse message.
constexpr int32_t MK_LBUTTON = 0x0001;
constexpr int32_t MK_CONTROL = 0x0008;
// Serves as both width and height when neither --size nor the panel names a size.
constexpr int32_t DEFAULT_SIDE = 200;
// Bounds the panel's sides and, with either sign, the coordinates of a mouse script.
constexpr int32_t MAX_SIDE = 8192;

// Splits at the first lower-case x: "300x200" gives {300, 200}. A second x stays in the height's
// text. Both sides must lie in 1 to MAX_SIDE.
std::pair<int32_t, int32_t> ParseSize(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos)
    throw UsageError("--size " + Quote(text) + ": expected WxH, as 300x200");
  const int32_t width =
      static_cast<int32_t>(ParseInteger(text.substr(0, x), "--size: width", 1, MAX_SIDE));
  const int32_t height =
      static_cast<int32_t>(ParseInteger(text.substr(x + 1), "--size: height", 1, MAX_SIDE));
  return {width, height};
}

// Text without a leading @ is the script itself and comes back unchanged; "@steps.txt" gives the
// content of steps.txt. Line breaks are kept, since ParseMouseScript separates steps at them.
std::string ReadScript(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  const std::string path = argument.substr(1);
  std::ifstream file(path);
  if (!file) {
    throw RunError(errno == ENOENT ? "no such file: " + path
                                   : "cannot read " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  // Text of nothing but blanks has to leave here, because substr throws when it starts at npos.
  if (first == std::string::npos) return "";
  // For " a b " the first character is at 1 and the last at 3, so the length is 3 - 1 + 1 = 3 and
  // "a b" remains. The \r in the set takes off Windows line ends.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// Works line by line, then step by step within a line, and throws UsageError at the first bad
// step. The result keeps the script's order, but may hold more entries than the script has steps,
// as a click becomes two.
std::vector<MouseStep> ParseMouseScript(const std::string& script) {
  std::vector<MouseStep> steps;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    // The comment goes before the line is split, so a ";" inside it starts no step. Without a "#",
    // find gives npos and the whole line stays.
    line = line.substr(0, line.find('#'));
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ';')) {
      const std::string step = Trim(part);
      // Blank lines, comment lines and a trailing ";" all end up here and are allowed.
      if (step.empty()) continue;
      const std::string what = "--mouse: step " + Quote(step);
      const size_t blank = step.find_first_of(" \t");
      std::string action = step.substr(0, blank);
      // "ctrl-click 10,20" sets control and leaves "click" as the action, so the names below need
      // no ctrl variants.
      const bool control = action.compare(0, 5, "ctrl-") == 0;
      if (control) action.erase(0, 5);
      if (blank == std::string::npos) throw UsageError(what + " has no X,Y");
      // Blanks are allowed around both numbers: "click  10 , 20" leaves "10 , 20" here and gives
      // 10 and 20.
      const std::string at = Trim(step.substr(blank));
      const size_t comma = at.find(',');
      if (comma == std::string::npos) throw UsageError(what + ": expected X,Y");
      // Negative values are accepted, and nothing compares the point with the panel's size, so a
      // drag may leave the panel.
      const int32_t x = static_cast<int32_t>(
          ParseInteger(Trim(at.substr(0, comma)), what + ": X", -MAX_SIDE, MAX_SIDE));
      const int32_t y = static_cast<int32_t>(
          ParseInteger(Trim(at.substr(comma + 1)), what + ": Y", -MAX_SIDE, MAX_SIDE));
      using Kind = MouseStep::Kind;
      if (action == "press") {
        steps.push_back({Kind::Press, x, y, control});
      } else if (action == "move") {
        steps.push_back({Kind::Move, x, y, control});
      } else if (action == "release") {
        steps.push_back({Kind::Release, x, y, control});
      } else if (action == "click") {
        // Both halves of a click carry the same point and the same Control state.
        steps.push_back({Kind::Press, x, y, control});
        steps.push_back({Kind::Release, x, y, control});
      } else {
        throw UsageError(what + ": " + Quote(action) + " is not press, move, release or click");
      }
    }
  }
  return steps;
}

// Pin values go in before the panel opens, the mouse script runs on the open panel, and the pins
// it wrote are gathered after the last paint. The library is declared before the patch, so it is
// released after it.
PaintResult RunPaint(const PaintJob& job) {
  // Checked before anything is loaded or written, so an output path that names an input is refused
  // while that file is still whole.
  RefuseInputAsOutput("--out", job.out, job.inputs);
  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(job.library);
  std::unique_ptr<host::Patch> patch = StartPatch(*library, host::PatchOptions{});
  const std::vector<PinValue> values = ResolvePinValues(job.settings, patch->Descriptions());
  PaintResult result;
  result.warnings = SettingWarnings(values, patch->Descriptions());
  ApplyPinValues(*patch, values);
  if (!patch->OpenGui()) throw RunError(job.library + " has no panel: " + patch->Error());

  // An explicit --size wins, then the last size the panel asked for, then the default square. The
  // requests are read only after OpenGui.
  std::pair<int32_t, int32_t> size{DEFAULT_SIDE, DEFAULT_SIDE};
  if (job.size) {
    size = *job.size;
  } else if (!patch->SizeRequests().empty()) {
    size = {patch->SizeRequests().back().width, patch->SizeRequests().back().height};
  }
  // An image without pixels means the paint failed, so both uses below throw instead of carrying
  // on with an empty picture.
  const auto paint = [&] {
    host::Image image = patch->Paint(size.first, size.second);
    if (image.pixels.empty()) throw RunError(job.library + ": " + patch->Error());
    return image;
  };
  if (!job.mouse.empty()) {
    paint();  // the panel has its size before the first step, as on screen
    // Carries the button state from step to step, as a move does not say whether it is a drag.
    // "press 10,10; move 20,10; release 20,10" sends key states 1, 1 and 0; with ctrl- on each
    // step they are 9, 9 and 8.
    bool pressed = false;
    for (const MouseStep& step : job.mouse) {
      const int32_t control = step.control ? MK_CONTROL : 0;
      switch (step.kind) {
        case MouseStep::Kind::Press:
          pressed = true;
          patch->MouseDown(step.x, step.y, MK_LBUTTON | control);
          break;
        case MouseStep::Kind::Move:
          patch->MouseMove(step.x, step.y, (pressed ? MK_LBUTTON : 0) | control);
          break;
        case MouseStep::Kind::Release:
          pressed = false;
          patch->MouseUp(step.x, step.y, control);
          break;
      }
    }
  }
  // Painted anew after the script, so the picture shows what the steps changed.
  result.image = paint();
  for (const host::CallbackEntry& write :
       patch->Callbacks(host::Caller::Gui, GUIHOSTOP_SET_PIN_TEXT)) {
    // A panel may write one pin several times. Writes to pins 3, 5, 3 list 3 and 5 once each, in
    // order of first write, with the text read from the patch here and not from the single write.
    bool seen = false;
    for (const PinText& pin : result.written) seen = seen || pin.pin == write.index;
    const std::optional<std::string> text = patch->Text(host::GuiPin(write.index));
    if (seen || !text) continue;
    result.written.push_back(PinText{write.index, patch->Descriptions()[write.index].name, *text});
  }
  result.wrote = WritePng(job.out, result.image);
  return result;
}

int PaintCommand(const std::vector<std::string>& arguments) {
  const Args args(
      "paint", arguments,
      {{"out", true, false},
       {"size", true, false},
       {"set", true, true},
       {"mouse", true, false},
       {"quiet", false, false}},
      1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  PaintJob job;
  job.library = args.Positionals()[0];
  job.out = args.Require("out");
  if (args.Has("size")) job.size = ParseSize(args.Get("size"));
  job.settings = args.All("set");
  // RunPaint compares the output path with this list, so a file that the command reads belongs in
  // it.
  job.inputs = {{"LIB", job.library}};
  if (args.Has("mouse")) {
    const std::string mouse = args.Get("mouse");
    // The script is parsed before RunPaint, so a bad step ends the command before the module is
    // loaded.
    job.mouse = ParseMouseScript(ReadScript(mouse));
    if (!mouse.empty() && mouse[0] == '@') job.inputs.push_back({"--mouse", mouse.substr(1)});
  }
  const PaintResult r = RunPaint(job);
  for (const std::string& warning : r.warnings) Warn(warning);
  // Warnings are already out by now, so --quiet drops only the summary.
  if (args.Has("quiet")) return 0;
  // With "-" the picture itself goes to standard output, and summary text there would corrupt the
  // PNG.
  std::FILE* summary = job.out == "-" ? stderr : stdout;
  std::fprintf(summary, "%s: %dx%d\n", r.wrote.c_str(), r.image.width, r.image.height);
  if (r.written.empty()) std::fprintf(summary, "the panel wrote no pin\n");
  for (const PinText& pin : r.written) {
    std::fprintf(summary, "the panel wrote pin %d %s: %s\n", pin.pin, Quote(pin.name).c_str(),
                 pin.text.c_str());
  }
  return 0;
}

}  // namespace modrun
