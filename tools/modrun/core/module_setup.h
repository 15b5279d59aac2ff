// Loading a module library and putting its module into a patch with the
// values the user gave with --set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sehost/module_library.h"
#include "sehost/patch.h"

namespace modrun {

using host::VOLTS_PER_SAMPLE_UNIT;

// Loads the library; RunError with the loader's reason when it is no module.
std::unique_ptr<host::ModuleLibrary> LoadModule(const std::string& path);
// The loader's `error` for `path`, or in its place what the file is when that
// tells more: empty, a 64-bit library, a library for the other system's build.
std::string ExplainLoadFailure(const std::string& path, const std::string& error);
// Patch::Create; RunError naming the library when the module cannot start.
std::unique_ptr<host::Patch> StartPatch(const host::ModuleLibrary& library,
                                        const host::PatchOptions& options);

// The module's pin descriptions, as a patch reads them at start-up.
std::vector<host::PinDescription> ReadPins(const host::ModuleLibrary& library);

// One --set PIN=VALUE, resolved against a module's pins.
struct PinValue {
  std::string argument;  // as given, for messages
  int32_t pin;           // description number
  int32_t datatype;
  std::string text;     // DT_TEXT
  int32_t integer = 0;  // lists and integer pins
  float sample = 0.0f;  // float pins: the sample value, volts / 10
  // How the argument was read where it may not be what was meant: a name
  // taken by case alone, a list value whose item has another text.
  std::vector<std::string> notes;
};

// PIN is a name as the module reports it, or a pin number, or failing both a
// name that differs in case alone from one pin's (with a note); list pins
// take an item's text or, failing that, its value (with a note when the
// items are numbers); float pins take volts. UsageError naming the argument
// and listing the pins (or the list's items) otherwise. *warnings, when
// given, gets the notes first.
// Values that a module takes but that are hardly what was meant add a line
// each to *warnings, when given: a text for a pin named "shape" (a curve as
// points "(x,y)(x,y)...") that holds no point, or text that is no point.
// Commands that open the panel ask SettingDoubts after it instead.
std::vector<PinValue> ResolvePinValues(const std::vector<std::string>& arguments,
                                       const std::vector<host::PinDescription>& pins,
                                       std::vector<std::string>* warnings);

// The values' notes, in order, for commands that pass no warnings above.
std::vector<std::string> ReadingNotes(const std::vector<PinValue>& values);

// What the module reads otherwise than the --set texts say, one line each: a
// "shape" text that holds no point or text that is no point, and a text that
// the panel put something else in place of when it opened (an empty one, by
// its default). `opened`: the patch after its panel opened (OpenPanelIfAny).
std::vector<std::string> SettingDoubts(const host::Patch& opened,
                                       const std::vector<PinValue>& values);
// Doubts fail the run (RunError with the first, naming --force) unless
// `force`, which makes them warnings.
void ActOnDoubts(const std::vector<std::string>& doubts, bool force,
                 std::vector<std::string>* warnings);

// Sets every value for the first sample; RunError if the patch refuses one.
void ApplyPinValues(host::Patch& patch, const std::vector<PinValue>& values);

// Whether one of the values is for pin `pin`.
bool SetsPin(const std::vector<PinValue>& values, int32_t pin);

// The first description with this name, data type and direction.
std::optional<int32_t> FindPin(const std::vector<host::PinDescription>& pins,
                               const std::string& name, int32_t datatype, int32_t direction);
// The first description of this data type and direction.
std::optional<int32_t> FirstPin(const std::vector<host::PinDescription>& pins, int32_t datatype,
                                int32_t direction);

// "list", "float", ... as info prints them.
const char* DataTypeName(int32_t datatype);
// A list's items as "End=3, Repeat=4, Osc=5", long lists shortened.
std::string DescribeList(const std::vector<host::ListItem>& items);

// OpenGui; RunError naming the library when the module has no panel.
void OpenPanel(host::Patch& patch, const std::string& library);
// Patch::Paint; RunError naming the library when no picture can be had.
host::Image PaintPanel(host::Patch& patch, const std::string& library, int32_t width,
                       int32_t height, uint32_t background = 0x00FFFFFFu);

// The size a panel is shown at: `wanted` when given, else the size the panel
// last asked for, else 200x200.
using PanelSizeWish = std::optional<std::pair<int32_t, int32_t>>;
std::pair<int32_t, int32_t> ChoosePanelSize(const host::Patch& patch, const PanelSizeWish& wanted);

// What opens a module's panel for paint and edit: the library, the size
// wished (default: the panel's own request) and the --set arguments.
struct PanelJob {
  std::string library;
  PanelSizeWish size;
  std::vector<std::string> settings;
  bool force = false;  // doubts about the --set texts warn rather than fail
};

// The module in a patch with the values set and its panel open, and the
// size it is shown at. The patch goes before its library.
struct OpenedPanel {
  std::unique_ptr<host::ModuleLibrary> library;
  std::unique_ptr<host::Patch> patch;
  std::pair<int32_t, int32_t> size;
};
// RunError or UsageError as the commands give them, also for a module
// without a panel, and for doubts about the settings unless job.force, which
// makes them warnings into *warnings.
OpenedPanel StartPanel(const PanelJob& job, const host::PatchOptions& options,
                       std::vector<std::string>* warnings);

// Opens the module's panel when it has one, as the host program does for a
// module in a patch: what the panel sets up at open (a default it writes into
// an empty pin) takes effect before the first block.
void OpenPanelIfAny(host::Patch& patch);

}  // namespace modrun
