// modrun: runs module libraries of this interface without the host program.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "SERecords.h"
#include "cli.h"
#include "commands.h"
#include "process_end_guard.h"
#if defined(MODRUN_FILE_COMMANDS)
#include "output_file.h"
#endif

namespace {

struct Command {
  const char* name;
  const char* arguments;
  const char* summary;
  int (*run)(const std::vector<std::string>&);
};

// The commands that read or write MIDI, sound and picture files need
// libraries that only the Linux build links.
// clang-format off
constexpr Command COMMANDS[] = {
    {"info", "LIB", "the module's identity and its pins, as the host reads them",
     &modrun::InfoCommand},
#if defined(MODRUN_FILE_COMMANDS)
    {"midi", "LIB", "a MIDI module over a standard MIDI file, into another", &modrun::MidiCommand},
    {"render", "LIB", "sample files through a sample player, into a WAV", &modrun::RenderCommand},
    {"play", "LIB", "a MIDI file played by a pool of sample players, into a WAV",
     &modrun::PlayCommand},
    {"paint", "LIB", "the module's panel, after a mouse script, into a PNG", &modrun::PaintCommand},
    {"demo", "", "Tamsel and Korvath on built-in material, into out/demo", &modrun::DemoCommand},
    {"curve", "LIB", "what a MIDI module does to each velocity, in -> out", &modrun::CurveCommand},
#endif
    {"validate", "LIB", "checks a module library as a demanding host would",
     &modrun::ValidateCommand},
    {"edit", "LIB", "the module's panel in a desktop window, to edit by mouse", &modrun::EditCommand},
};
// clang-format on

std::string Usage() {
  std::string usage =
      "usage: modrun COMMAND ...\n"
      "Runs module libraries of this interface without the host program.\n\n";
  for (const Command& command : COMMANDS) {
    char line[160];
    const std::string call = std::string(command.name) + " " + command.arguments;
    std::snprintf(line, sizeof line, "  %-13s %s\n", call.c_str(), command.summary);
    usage += line;
  }
#if !defined(MODRUN_FILE_COMMANDS)
  usage +=
      "\nThe file commands (midi, render, play, paint, demo, curve) are in the Linux build only.\n";
#endif
  return usage +
         "\n`modrun help COMMAND` (or `modrun COMMAND --help`) tells more; `modrun --version`\n"
         "the version.\n"
         "Exit status: 0 done, 1 the run failed\n"
         "(a file missing or unreadable, a library that holds no module, a failed\n"
         "check), 2 bad usage.\n";
}

#if !defined(MODRUN_FILE_COMMANDS)
// Commands of the Linux build, named as such rather than as unknown.
constexpr const char* LINUX_ONLY[] = {"midi", "render", "play", "paint", "demo", "curve"};
#endif

// Errors are one line, whatever the reason a library gave.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The command's exit status; its errors are one line each.
int Run(const Command& command, const std::vector<std::string>& args) {
  try {
    return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const modrun::UsageError& e) {
    std::fprintf(stderr, "modrun %s: %s\n", command.name, OneLine(e.what()).c_str());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "modrun %s: out of memory\n", command.name);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "modrun %s: %s\n", command.name, OneLine(e.what()).c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // `modrun help COMMAND` is `modrun COMMAND --help`, as git has it.
  if (args.size() >= 2 && args[0] == "help") args = {args[1], "--help"};
  if (args.empty()) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("modrun %s, for module libraries of SDK version %d\n", MODRUN_VERSION,
                static_cast<int>(SE_SDK_VERSION));
    return 0;
  }
#if defined(MODRUN_FILE_COMMANDS)
  modrun::InstallOutputCleanup();  // only the file commands write files
#endif
  for (const Command& command : COMMANDS) {
    if (args[0] != command.name) continue;
    modrun::SetCommandName(command.name);
    // validate runs modules in children of its own, which it watches.
    if (command.run != &modrun::ValidateCommand) {
#if defined(MODRUN_FILE_COMMANDS)
      modrun::GuardProcessEnd(command.name, &modrun::RemoveTemporaries);
#else
      modrun::GuardProcessEnd(command.name, nullptr);
#endif
    }
    const int status = Run(command, args);
    modrun::ReleaseProcessEnd();
    return status;
  }
#if !defined(MODRUN_FILE_COMMANDS)
  for (const char* name : LINUX_ONLY) {
    if (args[0] != name) continue;
    std::fprintf(stderr,
                 "modrun %s: not in this build: the Windows build has info, validate and "
                 "edit only, the Linux build has them all\n",
                 name);
    return 2;
  }
#endif
  std::fprintf(stderr, "modrun: unknown command %s (see modrun --help)\n",
               modrun::Quote(args[0]).c_str());
  return 2;
}
