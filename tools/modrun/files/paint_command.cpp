// modrun paint: the module's panel painted into a PNG, after an optional
// mouse script.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "file_jobs.h"
#include "module_setup.h"
#include "output_file.h"
#include "png_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun paint LIB --out OUT.png [--size WxH] [--set PIN=VALUE ...]\n"
    "                    [--mouse SCRIPT|@FILE] [--force] [--quiet]\n"
    "\n"
    "Opens the module's panel as the host program does, plays the mouse script\n"
    "on it, paints it and writes the picture as a PNG. Prints every pin text the\n"
    "panel wrote (for Tamsel, the new \"shape\").\n"
    "\n"
    "  --out OUT.png       where the picture goes, written whole or not at all; the\n"
    "                      name ends in .png, but for - (standard output) and a\n"
    "                      device or FIFO (/dev/stdout too), written as a stream\n"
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
    "  --force             paint even when the module reads a --set text otherwise\n"
    "                      than it was written (a shape that is not all points\n"
    "                      (x,y), an empty one that the panel fills): warnings then\n"
    "  --quiet             print nothing but warnings and errors\n"
    "\n"
    "Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

// An argument without a leading @ is the script itself and comes back unchanged, also when empty.
// With @ the rest is a path, read whole; a lone @ leaves an empty path, which cannot be opened and
// ends in CannotOpen.
std::string ReadScript(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  const std::string path = argument.substr(1);
  std::ifstream file(path);
  if (!file) {
    throw CannotOpen(path);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

PaintResult RunPaint(const PaintJob& job) {
  RequirePngName(job.out, "--out");
  RefuseInputAsOutput("--out", job.out, job.inputs);
  PaintResult result = PaintAfterScript(job);
  result.wrote = WritePng(job.out, result.image);
  return result;
}

int PaintCommand(const std::vector<std::string>& arguments) {
  const Args args("paint", arguments,
                  {{"out", Takes::ONE_VALUE},
                   {"size", Takes::ONE_VALUE},
                   {"set", Takes::VALUES},
                   {"mouse", Takes::ONE_VALUE},
                   {"force", Takes::NOTHING},
                   {"quiet", Takes::NOTHING}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  PaintJob job;
  job.library = args.Positionals()[0];
  job.out = args.Require("out");
  if (args.Has("size")) job.size = ParsePanelSize(args.Get("size"));
  job.settings = args.All("set");
  job.force = args.Has("force");
  job.inputs = {{"LIB", job.library}};
  if (args.Has("mouse")) {
    const std::string mouse = args.Get("mouse");
    job.mouse = ParseMouseScript(ReadScript(mouse));
    if (!mouse.empty() && mouse[0] == '@') job.inputs.push_back({"--mouse", mouse.substr(1)});
  }
  const PaintResult r = RunPaint(job);
  for (const std::string& warning : r.warnings) Warn(warning);
  if (args.Has("quiet")) return 0;
  std::FILE* summary = SummaryStream(job.out);
  std::fprintf(summary, "%s: %dx%d\n", r.wrote.c_str(), r.image.width, r.image.height);
  if (r.written.empty()) std::fprintf(summary, "the panel wrote no pin\n");
  for (const PinText& pin : r.written) {
    std::fprintf(summary, "the panel wrote pin %d %s: %s\n", pin.pin, Quote(pin.name).c_str(),
                 pin.text.c_str());
  }
  return 0;
}

}  // namespace modrun
