// modrun: runs module libraries of this interface without the host program.
#include <cstdio>
#include <cstring>
#include <string>

#include "sehost/patch.h"

namespace {

const char* const kUsage =
    "usage: modrun info LIB\n"
    "  info LIB   the module's identity and its pins, as the host reads them\n";

const char* DataTypeName(int32_t datatype) {
  switch (datatype) {
    case DT_ENUM: return "list";
    case DT_TEXT: return "text";
    case DT_MIDI: return "midi";
    case DT_BYTE: return "byte";
    case DT_FSAMPLE: return "float";
    case DT_WORD32: return "word32";
    case DT_INT: return "int";
    default: return "?";
  }
}

int Info(const std::string& path) {
  std::string error;
  auto library = host::ModuleLibrary::Load(path, &error);
  if (!library) {
    std::fprintf(stderr, "modrun: %s\n", error.c_str());
    return 1;
  }
  SEModuleInfo info{};
  library->Describe(&info);
  std::printf("name:   %s\nid:     %s\nflags:  %d\nabout:  %s\n", info.name ? info.name : "",
              info.id ? info.id : "", info.flags, info.about ? info.about : "");
  auto patch = host::Patch::Create(*library, host::PatchOptions{}, &error);
  if (!patch) {
    std::fprintf(stderr, "modrun: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("\n%3s  %-28s %-4s %-6s %-8s %-10s %s\n", "pin", "name", "dir", "type", "flags",
              "default", "list");
  const auto& descriptions = patch->Descriptions();
  for (size_t i = 0; i < descriptions.size(); ++i) {
    const host::PinDescription& d = descriptions[i];
    std::printf("%3zu  %-28s %-4s %-6s 0x%06x %-10s %s\n", i, d.name.c_str(),
                d.direction == DR_OUT ? "out" : "in", DataTypeName(d.datatype), d.flags,
                d.default_text ? ("\"" + *d.default_text + "\"").c_str() : "-",
                d.list_text ? d.list_text->c_str() : "");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) return Info(argv[2]);
  std::fputs(kUsage, argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
  return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
