// The editor's side of the "shape" text: reading it into points, with
// fractions, and writing the points back with one decimal.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shape_scanner.h"
#include "tamsel_gui.h"

namespace tamsel {

namespace {

// Written into an empty pin; the audio side has no default of its own.
constexpr const char* DEFAULT_SHAPE = "(0,0)(127.0,127.0)";

// The C library's floating-point conversion; it needs a terminated text.
float ReadFractionalNumber(std::string_view text) {
  const std::string terminated(text);
  return static_cast<float>(std::strtod(terminated.c_str(), nullptr));
}

}  // namespace

void TamselGui::LoadShape() {
  const std::string text = Pin(PIN_SHAPE).GetValueText();
  if (text.empty()) {
    // Not an echo of our own: the host's notification brings the text back
    // to be parsed.
    Pin(PIN_SHAPE).SetValueText(DEFAULT_SHAPE);
    return;
  }
  if (m_writing) return;  // our own text coming back from inside WriteShape
  ParseShape(text.c_str());
  Redraw();
}

void TamselGui::ParseShape(const char* text) {
  m_point_count = 0;
  ShapeScanner scanner(text);
  ShapeGroup group;
  while (scanner.Next(&group)) {
    const CurvePoint point =
        CurvePointFromMidi(ReadFractionalNumber(group.x), ReadFractionalNumber(group.y));
    if (!InsertPoint(m_point_count, point)) return;
  }
}

void TamselGui::WriteShape() {
  std::string text;
  char group[2 * MIDI_VALUE_TEXT_MAX + 4];
  for (int32_t i = 0; i < m_point_count; ++i) {
    std::snprintf(group, sizeof group, "(%3.1f,%3.1f)", MidiX(m_points[i]), MidiY(m_points[i]));
    text += group;
  }
  m_writing = true;
  Pin(PIN_SHAPE).SetValueText(text.c_str());
  m_writing = false;
}

}  // namespace tamsel
