#include "module_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cli.h"

namespace modrun {

namespace {

// Lists longer than this show their first and last items only.
constexpr size_t LIST_SHOWN = 8;
constexpr int32_t DEFAULT_PANEL_SIDE = 200;

// Ends an error message with the choices, as in: its pins: 0 "In", 1 "Out".
std::string PinList(const std::vector<host::PinDescription>& pins) {
  std::string list;
  for (size_t i = 0; i < pins.size(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(i) + " " + Quote(pins[i].name);
  }
  return list.empty() ? "it has none" : "its pins: " + list;
}

// Names are tried before numbers, so a pin named "2" is found by that name even when it is not at
// index 2. Of pins with the same name the first wins; the others can be reached by number.
std::optional<int32_t> PinByName(const std::string& name,
                                 const std::vector<host::PinDescription>& pins) {
  for (size_t i = 0; i < pins.size(); ++i) {
    if (pins[i].name == name) return static_cast<int32_t>(i);
  }
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  // At most five digits get through, so stoul can neither overflow nor meet a character it would
  // throw on.
  if (digits && name.size() < 6) {
    const size_t number = std::stoul(name);
    if (number < pins.size()) return static_cast<int32_t>(number);
  }
  return std::nullopt;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The pins whose names differ from `name` only in case.
std::vector<int32_t> PinsByCase(const std::string& name,
                                const std::vector<host::PinDescription>& pins) {
  std::vector<int32_t> found;
  for (size_t i = 0; i < pins.size(); ++i) {
    if (Lower(pins[i].name) == Lower(name)) found.push_back(static_cast<int32_t>(i));
  }
  return found;
}

// Item texts that are numbers make a value easy to mistake for an item:
// "Sample #=0" is the value 0, which is item "1".
bool NumberedItems(const std::vector<host::ListItem>& items) {
  for (const host::ListItem& item : items) {
    if (!item.text.empty() && item.text.find_first_not_of("0123456789") == std::string::npos)
      return true;
  }
  return false;
}

PinValue Resolve(const std::string& argument, int32_t pin, const std::string& text,
                 const std::vector<host::PinDescription>& pins) {
  const host::PinDescription& d = pins[pin];
  const std::string what = "--set " + Quote(argument);
  PinValue value{argument, pin, d.datatype, {}, 0, 0.0f, {}};
  if (d.direction != DR_IN) throw UsageError(what + ": " + Quote(d.name) + " is an output");
  switch (d.datatype) {
    case DT_TEXT:
      value.text = text;
      break;
    case DT_ENUM: {
      if (std::optional<int32_t> item = d.ListValue(text)) {
        value.integer = *item;
        break;
      }
      bool listed = false;
      try {
        value.integer = static_cast<int32_t>(ParseInteger(text, what, INT16_MIN, INT16_MAX));
        for (const host::ListItem& item : d.list) listed = listed || item.value == value.integer;
      } catch (const UsageError&) {
      }
      if (!listed) {
        throw UsageError(what + ": " + Quote(text) + " is no item of " + Quote(d.name) + ": " +
                         DescribeList(d.list));
      }
      if (NumberedItems(d.list)) {
        for (const host::ListItem& item : d.list) {
          if (item.value != value.integer) continue;
          value.notes.push_back(what + ": " + Quote(text) + " is no item of " + Quote(d.name) +
                                ", so it is read as the value " + text + ", which is item " +
                                Quote(item.text) + "; items and values: " + DescribeList(d.list));
          break;
        }
      }
      break;
    }
    case DT_INT:
      value.integer = static_cast<int32_t>(static_cast<uint32_t>(ParseInteger(
          text, what, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max())));
      break;
    case DT_WORD32:
      value.integer = static_cast<int32_t>(
          static_cast<uint32_t>(ParseInteger(text, what, 0, std::numeric_limits<uint32_t>::max())));
      break;
    case DT_BYTE:
      value.integer = static_cast<int32_t>(ParseInteger(text, what, -128, 255));
      break;
    case DT_FSAMPLE:
      value.sample = static_cast<float>(ParseNumber(text, what) / VOLTS_PER_SAMPLE_UNIT);
      break;
    default:
      throw UsageError(what + ": " + Quote(d.name) + " is a " + DataTypeName(d.datatype) +
                       " pin and takes no value");
  }
  return value;
}

// Where a shape text stops being points "(x,y)", blanks allowed around
// them: npos when it does not; *points counts the points before.
size_t NotPoints(const std::string& text, size_t* points) {
  const char* begin = text.c_str();
  const char* p = begin;
  auto blanks = [&p] {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  };
  // strtod skips leading blanks itself, so blanks() is needed only before the comma and the
  // closing bracket. An end that has not moved means no number was there.
  auto number = [&p] {
    char* end = nullptr;
    std::strtod(p, &end);
    const bool read = end != p;
    p = end;
    return read;
  };
  *points = 0;
  for (blanks(); *p != '\0'; blanks()) {
    const char* group = p;
    // Each step runs only if the one before matched. A test that meets the terminator fails and
    // moves p past it, but the function then returns without reading p again.
    bool ok = *p++ == '(';
    if (ok) ok = number();
    if (ok) blanks(), ok = *p++ == ',';
    if (ok) ok = number();
    if (ok) blanks(), ok = *p++ == ')';
    // The offset is that of the group's start: "(0,0) (1;2)" gives 6, with *points at 1.
    if (!ok) return static_cast<size_t>(group - begin);
    ++*points;
  }
  // Empty or blank text also ends here, with *points at 0, which is why the caller checks the
  // count too.
  return std::string::npos;
}

// `opened`: the patch with its panel open, which tells what the module
// reads in the end; null before that.
std::vector<std::string> SettingWarnings(const std::vector<PinValue>& values,
                                         const std::vector<host::PinDescription>& pins,
                                         const host::Patch* opened) {
  std::vector<std::string> warnings;
  for (const PinValue& value : values) {
    if (value.datatype != DT_TEXT) continue;
    const std::optional<std::string> now =
        opened != nullptr ? opened->Text(host::GuiPin(value.pin)) : std::nullopt;
    const bool replaced = now && *now != value.text;
    // An empty text that a panel fills with its default is what the user
    // gets when setting nothing, but not what was written.
    const std::string after =
        replaced ? "; the module's panel put " + Quote(*now) + " in its place when it opened"
                 : "; the module takes the text as it is";
    const std::string what = "--set " + Quote(value.argument) + ": ";
    size_t points = 0;
    const size_t at = pins[value.pin].name == "shape" ? NotPoints(value.text, &points) : 0;
    if (pins[value.pin].name != "shape" || (at == std::string::npos && points > 0)) {
      if (replaced) warnings.push_back(what + Quote(value.text) + " was written" + after);
    } else if (points == 0) {
      warnings.push_back(what + Quote(value.text) + " holds no point (x,y)" + after);
    } else {
      const size_t next = value.text.find('(', at + 1);
      const std::string stray = value.text.substr(at, std::min<size_t>(next - at, 20));
      warnings.push_back(what + Quote(stray) + " after point " + std::to_string(points) +
                         " is no point (x,y)" + after);
    }
  }
  return warnings;
}

// What a file's first bytes say it is, where the loader's own words would
// leave a user guessing; empty when it says nothing of use.
std::string LibraryKind(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  unsigned char head[4096] = {};
  const size_t size = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  auto le16 = [&](size_t at) { return at + 2 <= size ? head[at] | head[at + 1] << 8 : -1; };
  auto le32 = [&](size_t at) {
    return at + 4 <= size ? uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16 : UINT32_MAX;
  };
  if (size == 0) return "the file is empty";
  constexpr unsigned char ELF_MAGIC[] = {0x7f, 'E', 'L', 'F'};
  const bool elf = size >= 5 && std::memcmp(head, ELF_MAGIC, sizeof ELF_MAGIC) == 0;
  const uint32_t pe = size >= 64 && head[0] == 'M' && head[1] == 'Z' ? le32(0x3c) : UINT32_MAX;
  const bool windows =
      pe != UINT32_MAX && size >= 6 && pe <= size - 6 && std::memcmp(head + pe, "PE\0\0", 4) == 0;
#if defined(_WIN32)
  constexpr int PE_I386 = 0x14c;
  if (elf) return "it is a Linux library; the Linux build, build/linux-i386/bin/modrun, runs it";
  if (windows && le16(pe + 4) != PE_I386) {
    char machine[8];
    std::snprintf(machine, sizeof machine, "%x", le16(pe + 4));
    return "it is a DLL for another processor (machine 0x" + std::string(machine) +
           ", 64-bit x86 is 0x8664); modrun.exe is 32-bit x86, as the host program is: build the "
           "module for i686 (the win32 preset)";
  }
#else
  constexpr int ELFCLASS_64 = 2;
  if (elf && head[4] == ELFCLASS_64) {
    return "it is a 64-bit library (ELFCLASS64); modrun is a 32-bit x86 program, as the host "
           "program is, and loads 32-bit libraries only: build the module with g++ -m32 (the "
           "linux-i386 preset)";
  }
  if (windows) {
    return "it is a Windows DLL; the Windows build runs it: build/win32/bin/modrun.exe (under "
           "Wine here)";
  }
#endif
  return "";
}

}  // namespace

std::string ExplainLoadFailure(const std::string& path, const std::string& error) {
  const std::string kind = LibraryKind(path);
  return kind.empty() ? error : path + " is not a loadable library: " + kind;
}

std::unique_ptr<host::ModuleLibrary> LoadModule(const std::string& path) {
  std::string error;
  std::unique_ptr<host::ModuleLibrary> library = host::ModuleLibrary::Load(path, &error);
  if (library == nullptr) throw RunError(ExplainLoadFailure(path, error));
  return library;
}

std::unique_ptr<host::Patch> StartPatch(const host::ModuleLibrary& library,
                                        const host::PatchOptions& options) {
  std::string error;
  std::unique_ptr<host::Patch> patch = host::Patch::Create(library, options, &error);
  if (patch == nullptr) throw RunError(library.Path() + ": " + error);
  return patch;
}

std::vector<host::PinDescription> ReadPins(const host::ModuleLibrary& library) {
  // The patch is a temporary that ends with this statement; only the descriptions are handed on.
  return StartPatch(library, host::PatchOptions{})->Descriptions();
}

std::vector<PinValue> ResolvePinValues(const std::vector<std::string>& arguments,
                                       const std::vector<host::PinDescription>& pins,
                                       std::vector<std::string>* warnings) {
  std::vector<PinValue> values;
  for (const std::string& argument : arguments) {
    // The first "=" that ends a pin's name splits: names and texts may hold more.
    // An exact name anywhere goes before one that matches only by case.
    std::optional<int32_t> pin;
    size_t equals = argument.find('=');
    for (; equals != std::string::npos; equals = argument.find('=', equals + 1)) {
      pin = PinByName(argument.substr(0, equals), pins);
      if (pin) break;
    }
    std::string note;
    for (equals = pin ? equals : argument.find('='); !pin && equals != std::string::npos;
         equals = argument.find('=', equals + 1)) {
      const std::string name = argument.substr(0, equals);
      const std::vector<int32_t> by_case = PinsByCase(name, pins);
      if (by_case.size() > 1) {
        std::string names;
        for (int32_t i : by_case) names += (names.empty() ? "" : " and ") + Quote(pins[i].name);
        throw UsageError("--set " + Quote(argument) + ": " + Quote(name) +
                         " differs only in case from " + names + "; give the name exactly");
      }
      if (by_case.size() == 1) {
        pin = by_case.front();
        note = "--set " + Quote(argument) + ": the module has no pin " + Quote(name) +
               "; taken as " + Quote(pins[*pin].name) + ", which differs only in case";
        break;
      }
    }
    if (!pin) {
      const size_t first = argument.find('=');
      if (first == std::string::npos) {
        throw UsageError("--set " + Quote(argument) + ": expected PIN=VALUE; " + PinList(pins));
      }
      throw UsageError("--set " + Quote(argument) + ": the module has no pin " +
                       Quote(argument.substr(0, first)) + "; " + PinList(pins));
    }
    values.push_back(Resolve(argument, *pin, argument.substr(equals + 1), pins));
    if (!note.empty()) values.back().notes.insert(values.back().notes.begin(), note);
  }
  if (warnings != nullptr) {
    for (std::string& warning : ReadingNotes(values)) warnings->push_back(warning);
    for (std::string& warning : SettingWarnings(values, pins, nullptr)) {
      warnings->push_back(warning);
    }
  }
  return values;
}

std::vector<std::string> ReadingNotes(const std::vector<PinValue>& values) {
  std::vector<std::string> notes;
  for (const PinValue& value : values)
    notes.insert(notes.end(), value.notes.begin(), value.notes.end());
  return notes;
}

void ApplyPinValues(host::Patch& patch, const std::vector<PinValue>& values) {
  for (const PinValue& value : values) {
    const host::PinId pin = host::GuiPin(value.pin);
    bool done = false;
    switch (value.datatype) {
      case DT_TEXT:
        done = patch.SetText(pin, value.text);
        break;
      case DT_FSAMPLE:
        done = patch.SetFloat(pin, value.sample);
        break;
      // Lists and integer pins: Resolve lets no other types through.
      default:
        done = patch.SetInt(pin, value.integer);
        break;
    }
    // Stops at the first refusal; the values before it stay set in the patch.
    if (!done) throw RunError("--set " + Quote(value.argument) + ": " + patch.Error());
  }
}

bool SetsPin(const std::vector<PinValue>& values, int32_t pin) {
  for (const PinValue& value : values) {
    if (value.pin == pin) return true;
  }
  return false;
}

std::optional<int32_t> FindPin(const std::vector<host::PinDescription>& pins,
                               const std::string& name, int32_t datatype, int32_t direction) {
  for (size_t i = 0; i < pins.size(); ++i) {
    const host::PinDescription& d = pins[i];
    if (d.name == name && d.datatype == datatype && d.direction == direction) {
      return static_cast<int32_t>(i);
    }
  }
  return std::nullopt;
}

std::optional<int32_t> FirstPin(const std::vector<host::PinDescription>& pins, int32_t datatype,
                                int32_t direction) {
  for (size_t i = 0; i < pins.size(); ++i) {
    if (pins[i].datatype == datatype && pins[i].direction == direction) {
      return static_cast<int32_t>(i);
    }
  }
  return std::nullopt;
}

const char* DataTypeName(int32_t datatype) {
  switch (datatype) {
    case DT_ENUM:
      return "list";
    case DT_TEXT:
      return "text";
    case DT_MIDI:
      return "midi";
    case DT_BYTE:
      return "byte";
    case DT_FSAMPLE:
      return "float";
    case DT_WORD32:
      return "word32";
    case DT_INT:
      return "int";
    default:
      return "?";
  }
}

std::string DescribeList(const std::vector<host::ListItem>& items) {
  auto item = [](const host::ListItem& i) { return i.text + "=" + std::to_string(i.value); };
  std::string text;
  // From nine items on, the first two and the last are shown, as in "A=0, B=1 ... I=8 (9 items)".
  // The length also guarantees that items[1] exists.
  if (items.size() > LIST_SHOWN) {
    return item(items.front()) + ", " + item(items[1]) + " ... " + item(items.back()) + " (" +
           std::to_string(items.size()) + " items)";
  }
  for (size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", " : "") + item(items[i]);
  return text;
}

void OpenPanel(host::Patch& patch, const std::string& library) {
  if (!patch.OpenGui()) throw RunError(library + " has no panel: " + patch.Error());
}

host::Image PaintPanel(host::Patch& patch, const std::string& library, int32_t width,
                       int32_t height, uint32_t background) {
  host::Image image = patch.Paint(width, height, background);
  // An image without pixels is how a failed paint shows; the patch holds the reason.
  if (image.pixels.empty()) throw RunError(library + ": " + patch.Error());
  return image;
}

std::pair<int32_t, int32_t> ChoosePanelSize(const host::Patch& patch, const PanelSizeWish& wanted) {
  if (wanted) return *wanted;
  // The last request counts, so a panel that asks twice gets its later size. StartPanel calls this
  // after opening the panel, so requests made while it opens are included.
  if (!patch.SizeRequests().empty()) {
    return {patch.SizeRequests().back().width, patch.SizeRequests().back().height};
  }
  return {DEFAULT_PANEL_SIDE, DEFAULT_PANEL_SIDE};
}

std::vector<std::string> SettingDoubts(const host::Patch& opened,
                                       const std::vector<PinValue>& values) {
  return SettingWarnings(values, opened.Descriptions(), &opened);
}

void ActOnDoubts(const std::vector<std::string>& doubts, bool force,
                 std::vector<std::string>* warnings) {
  if (doubts.empty()) return;
  if (!force) {
    const std::string more =
        doubts.size() > 1 ? " (and " + std::to_string(doubts.size() - 1) + " more)" : "";
    throw RunError(doubts.front() + more + "; --force runs with it all the same");
  }
  warnings->insert(warnings->end(), doubts.begin(), doubts.end());
}

void OpenPanelIfAny(host::Patch& patch) {
  // A module without a panel answers null; it runs the same without one.
  patch.OpenGui();
}

OpenedPanel StartPanel(const PanelJob& job, const host::PatchOptions& options,
                       std::vector<std::string>* warnings) {
  OpenedPanel opened;
  opened.library = LoadModule(job.library);
  opened.patch = StartPatch(*opened.library, options);
  const std::vector<PinValue> values =
      ResolvePinValues(job.settings, opened.patch->Descriptions(), nullptr);
  for (const std::string& note : ReadingNotes(values)) warnings->push_back(note);
  ApplyPinValues(*opened.patch, values);
  OpenPanel(*opened.patch, job.library);
  ActOnDoubts(SettingDoubts(*opened.patch, values), job.force, warnings);
  opened.size = ChoosePanelSize(*opened.patch, job.size);
  return opened;
}

}  // namespace modrun
