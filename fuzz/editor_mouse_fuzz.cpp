// Mouse scripts on random curves: presses, moves and releases with random key
// bits at random pixels, on panels of random size from 0 to huge, with
// paints, new shape texts and colour changes in between. Every paint must
// delete each GDI object it creates, and every text the editor writes must
// read back as itself (editor_text.h), so that a reload keeps the curve.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "editor_host.h"
#include "editor_text.h"
#include "fuzz_check.h"
#include "gdi_debug.h"
#include "paint_check.h"

namespace {

constexpr int MAX_STEPS = 64;
// An empty pin gets the default curve as it stands, not in the editor's form.
const std::string DEFAULT_SHAPE = "(0,0)(127.0,127.0)";

int32_t PanelSize(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return 100;  // the size the editor asks for
    case 1:
      return in.ConsumeIntegralInRange(0, 400);
    case 2:
      return 0;
    default:
      return in.ConsumeIntegralInRange<int32_t>(0, INT32_MAX);
  }
}

int32_t Coordinate(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange(-20, 420) : in.ConsumeIntegral<int32_t>();
}

// What another editor makes of a text: read, then written.
std::string Rewritten(const std::string& text) {
  EditorHost other("", 0, 0, 0, EditorHost::ShapeNotice::INSIDE_SET);
  other.Gui()->ParseShape(text.c_str());
  other.Gui()->WriteShape();
  return other.Shape();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gdi::SetLogging(false);  // the call log only grows
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string shape = in.ConsumeRandomLengthString(256);
  const int32_t back = in.ConsumeIntegral<int32_t>();
  const int32_t text = in.ConsumeIntegral<int32_t>();
  const int32_t line = in.ConsumeIntegral<int32_t>();
  const EditorHost::ShapeNotice notice =
      in.ConsumeBool() ? EditorHost::ShapeNotice::INSIDE_SET : EditorHost::ShapeNotice::AFTER_CALL;
  EditorHost host(std::move(shape), back, text, line, notice);

  SEPanel panel{100, 100};
  for (int step = 0; step < MAX_STEPS && in.remaining_bytes() > 0; ++step) {
    const int action = in.ConsumeIntegralInRange(0, 5);
    // Mouse events and paints sometimes come with a new panel size.
    if (action <= 3 && in.ConsumeBool()) {
      panel.width = PanelSize(in);
      panel.height = PanelSize(in);
    }
    if (action <= 2) {
      const int32_t opcodes[] = {GUIOP_MOUSE_DOWN, GUIOP_MOUSE_MOVE, GUIOP_MOUSE_UP};
      const int32_t x = Coordinate(in);
      const int32_t y = Coordinate(in);
      host.Dispatch(opcodes[action], x, y, &panel, in.ConsumeIntegral<uint8_t>());
    } else if (action == 3) {
      const int left = PaintLeftovers([&](HDC dc) {
        host.Dispatch(GUIOP_PAINT, static_cast<int32_t>(reinterpret_cast<intptr_t>(dc)), 0, &panel);
      });
      FUZZ_CHECK(left == 0, "painting a %d x %d panel left %d GDI objects", panel.width,
                 panel.height, left);
    } else if (action == 4) {
      host.SetShape(in.ConsumeRandomLengthString(128));
    } else {
      const int32_t pin =
          in.ConsumeIntegralInRange<int32_t>(tamsel::PIN_BKGND_RGB, tamsel::PIN_LINE_RGB);
      host.SetColour(pin, in.ConsumeIntegral<int32_t>());
    }
  }

  for (const std::string& written : host.Written()) {
    if (written == DEFAULT_SHAPE || !ReadsBackExactly(written)) continue;
    const std::string again = Rewritten(written);
    FUZZ_CHECK(again == written, "the editor wrote %s, which reads back as %s",
               Quoted(written).c_str(), Quoted(again).c_str());
  }
  return 0;
}
