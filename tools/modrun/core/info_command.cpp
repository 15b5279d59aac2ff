// modrun info: what the host reads of a module library.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "module_setup.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun info LIB\n"
    "\n"
    "Prints the module's name, id, flags and about text, and a table of its pins\n"
    "as the host reads them: number, name, direction, data type, flags, default\n"
    "text and list items. The numbers and names are what --set takes.\n"
    "Exit status: 0 done, 1 LIB is missing or holds no module, 2 bad usage.\n";

}  // namespace

int InfoCommand(const std::vector<std::string>& arguments) {
  const Args args("info", arguments, {}, 1);
  // Must come before the path is read: with --help the positionals are empty. Without it, Args has
  // ensured exactly one.
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  const std::string& path = args.Positionals()[0];
  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(path);
  // This starts a patch for a moment, so a module that cannot start ends in a RunError before
  // anything is printed.
  const std::vector<host::PinDescription> pins = ReadPins(*library);
  SEModuleInfo info{};
  library->Describe(&info);
  // The texts may be null, which printf must not get for %s.
  std::printf("name:   %s\nid:     %s\nflags:  %d (0x%x)\nabout:  %s\n", info.name ? info.name : "",
              info.id ? info.id : "", info.flags, info.flags, info.about ? info.about : "");
  std::printf("\n%3s  %-28s %-4s %-6s %-8s %-9s %s\n", "pin", "name", "dir", "type", "flags",
              "default", "list");
  // The index printed is the number that --set accepts in place of the name.
  for (size_t i = 0; i < pins.size(); ++i) {
    const host::PinDescription& d = pins[i];
    // A bare - means the pin has no default text; a default that is empty shows as a pair of
    // quotes.
    const std::string default_text = d.default_text ? Quote(*d.default_text) : "-";
    std::printf("%3zu  %-28s %-4s %-6s 0x%06x %-9s %s\n", i, d.name.c_str(),
                d.direction == DR_OUT ? "out" : "in", DataTypeName(d.datatype), d.flags,
                default_text.c_str(), d.list_text ? DescribeList(d.list).c_str() : "");
  }
  if (pins.empty()) std::printf("(no pins)\n");
  return 0;
}

}  // namespace modrun
