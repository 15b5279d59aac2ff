// modrun edit: the module's panel in a desktop window, driven by the real
// mouse; the pins it changed come out as --set arguments.
#include <cstdio>
#include <exception>

#include "cli.h"
#include "commands.h"
#include "edit_session.h"
#include "edit_window.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun edit LIB [--size WxH] [--set PIN=VALUE ...]\n"
    "\n"
    "Opens the module's panel in a window, as the host program shows it: it\n"
    "paints when shown and when it asks to, takes the mouse (Control-click with\n"
    "the Control key), holds the mouse while it captures it, and what it writes\n"
    "reaches the module's audio side at the next block. The title shows the\n"
    "values of the module's text pins as the panel writes them (for Tamsel, the\n"
    "shape while you drag). When you close the window, every pin the panel\n"
    "changed is printed as an argument ready for the other commands, such as\n"
    "  --set \"shape=(0.0,0.0)(63.5,95.2)(127.0,127.0)\"\n"
    "\n"
    "  --size WxH          the panel's first size in pixels (default: the size the\n"
    "                      panel asks for, else 200x200); resizing the window\n"
    "                      resizes the panel\n"
    "  --set PIN=VALUE     a pin's value, by its name as `modrun info` shows it or\n"
    "                      its number; repeatable\n"
    "\n"
    "Needs a desktop: on Linux, the X display that DISPLAY names.\n"
    "Exit status: 0 done, 1 the run failed (no display, a module without a panel),\n"
    "2 bad usage.\n";

}  // namespace

int EditCommand(const std::vector<std::string>& arguments) {
  const Args args("edit", arguments, {{"size", Takes::ONE_VALUE}, {"set", Takes::VALUES}}, 1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  EditJob job;
  job.library = args.Positionals()[0];
  if (args.Has("size")) job.size = ParsePanelSize(args.Get("size"));
  job.settings = args.All("set");
  job.force = true;  // the window shows what the panel read: a doubt is a warning here

  EditSession session(job);
  EditWindow window(session);
  if (session.PanelIsEmpty()) {
    std::fprintf(stderr, "modrun edit: %s paints nothing on its panel; the window stays empty\n",
                 job.library.c_str());
  }
  const auto print_changes = [&session] {
    const std::vector<std::string> changes = session.Changes();
    for (const std::string& change : changes) std::printf("%s\n", change.c_str());
    return !changes.empty();
  };
  try {
    window.Run();
  } catch (const std::exception&) {
    print_changes();  // the edits so far are not lost with the window
    throw;
  }
  if (!print_changes()) std::fprintf(stderr, "modrun edit: the panel changed no pin\n");
  return 0;
}

}  // namespace modrun
