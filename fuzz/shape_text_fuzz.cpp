// Any bytes as a "shape" text, read by the editor and written back: after one
// round the text is the editor's own, and another round must not change it,
// write(parse(write(parse(x)))) == write(parse(x)), for every text whose
// values read back exactly (editor_text.h).
#include <cstdint>
#include <string>

#include "editor_host.h"
#include "editor_text.h"
#include "fuzz_check.h"

namespace {

std::string Rewritten(EditorHost& host, const char* text) {
  host.Gui()->ParseShape(text);
  host.Gui()->WriteShape();
  return host.Shape();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  EditorHost host("", 0, 0, 0, EditorHost::ShapeNotice::AFTER_CALL);
  const std::string once = Rewritten(host, bytes.c_str());
  const std::string twice = Rewritten(host, once.c_str());
  if (ReadsBackExactly(once)) {
    FUZZ_CHECK(once == twice, "%s was written as %s, which is written as %s",
               Quoted(bytes.c_str()).c_str(), Quoted(once).c_str(), Quoted(twice).c_str());
  }
  return 0;
}
