// modrun info: what the host reads of a module library.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "module_setup.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun info LIB [--json]\n"
    "\n"
    "Prints the module's name, id, flags and about text, and a table of its pins\n"
    "as the host reads them: number, name, direction, data type, flags, default\n"
    "text and list items. The numbers and names are what --set takes.\n"
    "\n"
    "  --json              the same as one JSON object, for scripts: name, id,\n"
    "                      flags, about, and pins, each with number, name,\n"
    "                      direction (\"in\", \"out\"), type, flags, default (null\n"
    "                      when none) and list (items with text and value; null\n"
    "                      when the pin has no list text). Texts that are not\n"
    "                      UTF-8 are read byte by byte as Latin-1\n"
    "Exit status: 0 done, 1 LIB is missing or holds no module, 2 bad usage.\n";

// A JSON string. Module texts come in whatever code page the module was
// written in: a byte that does not begin valid UTF-8 is taken as Latin-1.
std::string Json(const std::string& text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = bytes[i];
    char escaped[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // A whole UTF-8 sequence, shortest form, no surrogates, at most U+10FFFF.
    const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    bool whole = length > 0 && c <= 0xf4 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) whole = (bytes[i + k] & 0xc0) == 0x80;
    if (whole && length >= 3) {
      const unsigned char next = bytes[i + 1];
      whole = !(c == 0xe0 && next < 0xa0) && !(c == 0xed && next >= 0xa0) &&
              !(c == 0xf0 && next < 0x90) && !(c == 0xf4 && next >= 0x90);
    }
    if (whole) {
      out.append(text, i, length);
      i += length - 1;
    } else {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
  }
  return out + "\"";
}

std::string JsonOrNull(const char* text) { return text != nullptr ? Json(text) : "null"; }

void PrintJson(const SEModuleInfo& info, const std::vector<host::PinDescription>& pins) {
  std::printf(
      "{\n  \"name\": %s,\n  \"id\": %s,\n  \"flags\": %d,\n  \"about\": %s,\n  \"pins\": [",
      JsonOrNull(info.name).c_str(), JsonOrNull(info.id).c_str(), info.flags,
      JsonOrNull(info.about).c_str());
  for (size_t i = 0; i < pins.size(); ++i) {
    const host::PinDescription& d = pins[i];
    std::string list = "null";
    if (d.list_text) {
      list = "[";
      for (size_t k = 0; k < d.list.size(); ++k) {
        list += (k > 0 ? ", " : "") + std::string("{\"text\": ") + Json(d.list[k].text) +
                ", \"value\": " + std::to_string(d.list[k].value) + "}";
      }
      list += "]";
    }
    std::printf(
        "%s\n    {\"number\": %zu, \"name\": %s, \"direction\": \"%s\", \"type\": \"%s\", "
        "\"flags\": %d, \"default\": %s, \"list\": %s}",
        i > 0 ? "," : "", i, Json(d.name).c_str(), d.direction == DR_OUT ? "out" : "in",
        DataTypeName(d.datatype), d.flags, d.default_text ? Json(*d.default_text).c_str() : "null",
        list.c_str());
  }
  std::printf("%s]\n}\n", pins.empty() ? "" : "\n  ");
}

}  // namespace

int InfoCommand(const std::vector<std::string>& arguments) {
  const Args args("info", arguments, {{"json", Takes::NOTHING}}, 1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  const std::string& path = args.Positionals()[0];
  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(path);
  const std::vector<host::PinDescription> pins = ReadPins(*library);
  SEModuleInfo info{};
  library->Describe(&info);
  if (args.Has("json")) {
    PrintJson(info, pins);
    return 0;
  }
  std::printf("name:   %s\nid:     %s\nflags:  %d (0x%x)\nabout:  %s\n", info.name ? info.name : "",
              info.id ? info.id : "", info.flags, info.flags, info.about ? info.about : "");
  std::printf("\n%3s  %-28s %-4s %-6s %-8s %-9s %s\n", "pin", "name", "dir", "type", "flags",
              "default", "list");
  for (size_t i = 0; i < pins.size(); ++i) {
    const host::PinDescription& d = pins[i];
    const std::string default_text = d.default_text ? Quote(*d.default_text) : "-";
    std::printf("%3zu  %-28s %-4s %-6s 0x%06x %-9s %s\n", i, d.name.c_str(),
                d.direction == DR_OUT ? "out" : "in", DataTypeName(d.datatype), d.flags,
                default_text.c_str(), d.list_text ? DescribeList(d.list).c_str() : "");
  }
  if (pins.empty()) std::printf("(no pins)\n");
  return 0;
}

}  // namespace modrun
