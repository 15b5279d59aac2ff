// modrun: runs module libraries of this interface without the host program.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"

namespace {

// Written by hand, apart from COMMANDS: a new command needs an entry in both.
const char* const USAGE =
    "usage: modrun COMMAND ...\n"
    "Runs module libraries of this interface without the host program.\n"
    "\n"
    "  info LIB      the module's identity and its pins, as the host reads them\n"
    "  midi LIB      a MIDI module over a standard MIDI file, into another\n"
    "  render LIB    sample files through a sample player, into a WAV\n"
    "  paint LIB     the module's panel, after a mouse script, into a PNG\n"
    "  demo          Tamsel and Korvath on built-in material, into out/demo\n"
    "\n"
    "`modrun COMMAND --help` tells more. Exit status: 0 done, 1 the run failed\n"
    "(a file missing or unreadable, a library that holds no module), 2 bad usage.\n";

// Errors are one line, whatever the reason a library gave.
std::string OneLine(std::string text) {
  // Each line break becomes a space, so a reason of two lines still prints as one.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The function gets the arguments after the command's name, and what it returns becomes the exit
// status.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

constexpr Command COMMANDS[] = {
    {"info", &modrun::InfoCommand},     {"midi", &modrun::MidiCommand},
    {"render", &modrun::RenderCommand}, {"paint", &modrun::PaintCommand},
    {"demo", &modrun::DemoCommand},
};

}  // namespace

int main(int argc, char** argv) {
  // Skips the program's own name, so args[0] is the command.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    // Without a command the usage is an error, on stderr with status 2; when asked for, it goes to
    // stdout with status 0.
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  for (const Command& command : COMMANDS) {
    if (args[0] != command.name) continue;
    try {
      // "modrun info --help" calls InfoCommand with just "--help", so each command answers for its
      // own help.
      return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const modrun::UsageError& e) {
      // This handler stands before the general one, so that bad usage ends with 2 and not with 1.
      std::fprintf(stderr, "modrun %s: %s\n", command.name, OneLine(e.what()).c_str());
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "modrun %s: %s\n", command.name, OneLine(e.what()).c_str());
      return 1;
    }
  }
  // Reached only when no name matched, since a command that was found returns from inside the
  // loop.
  std::fprintf(stderr, "modrun: unknown command %s (see modrun --help)\n",
               modrun::Quote(args[0]).c_str());
  return 2;
}
