// Painting the editor: background, axes near the bottom and right edges with
// a reference diagonal and ticks, labels, the curve and its point markers,
// and the dragged point's values, clipped to the panel. Every GDI object
// lives within one call.
#include <cstdio>
#include <cstring>

#include "pixel_position.h"
#include "tamsel_gui.h"

namespace tamsel {

namespace {

// Ticks and labels are spaced by this fraction of the panel's size.
constexpr float TICK_SPACING = 0.4878049f;
constexpr int32_t LONG_TICK = 6;
constexpr int32_t SHORT_TICK = 3;
// At this height and below, labels would cover the curve.
constexpr int32_t LABEL_HEIGHT_LIMIT = 30;

// Far beyond any screen, and small enough that no coordinate derived from it
// (the background's size + 1, an axis plus a tick offset) leaves the int range.
constexpr int32_t PANEL_EXTENT_LIMIT = 1 << 24;

int32_t PanelExtent(int32_t size) {
  return size > PANEL_EXTENT_LIMIT    ? PANEL_EXTENT_LIMIT
         : size < -PANEL_EXTENT_LIMIT ? -PANEL_EXTENT_LIMIT
                                      : size;
}

int32_t AxisPosition(int32_t size) { return static_cast<int32_t>(0.99f * size); }

// The text settings the labels are drawn with, for one scope: the host
// draws into the same DC after the paint, with the settings it had.
class TextSettings {
 public:
  TextSettings(HDC dc, COLORREF colour)
      : m_dc(dc),
        m_colour(SetTextColor(dc, colour)),
        m_mode(SetBkMode(dc, TRANSPARENT)),
        m_align(SetTextAlign(dc, TA_LEFT | TA_TOP)) {}
  ~TextSettings() {
    SetTextAlign(m_dc, m_align);
    SetBkMode(m_dc, m_mode);
    SetTextColor(m_dc, m_colour);
  }
  TextSettings(const TextSettings&) = delete;
  TextSettings& operator=(const TextSettings&) = delete;

 private:
  HDC m_dc;
  COLORREF m_colour;
  int m_mode;
  UINT m_align;
};

// The paint reaches past its panel by design (the background's extra row and
// column, the diagonal's first pixel, ticks beyond the axes, markers on the
// edges); clipped to the panel, none of it lands on the host's neighbours.
// The host's own clip comes back with the saved state.
class PanelClip {
 public:
  PanelClip(HDC dc, int32_t width, int32_t height) : m_dc(dc), m_saved(SaveDC(dc)) {
    if (m_saved != 0) IntersectClipRect(dc, 0, 0, width, height);
  }
  ~PanelClip() {
    if (m_saved != 0) RestoreDC(m_dc, m_saved);
  }
  PanelClip(const PanelClip&) = delete;
  PanelClip& operator=(const PanelClip&) = delete;

 private:
  HDC m_dc;
  int m_saved;
};

HFONT CreateTerminalFont(LONG height) {
  LOGFONTA font;
  std::memset(&font, 0, sizeof font);
  font.lfHeight = height;
  std::strcpy(font.lfFaceName, "Terminal");
  return CreateFontIndirectA(&font);
}

void DrawLine(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void PutText(HDC dc, int32_t x, int32_t y, const char* text) {
  TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
}

// Labels at quarter steps of the MIDI range, "  0", " 32", " 64", " 95",
// each `step` pixels further along the axis than the one before.
template <typename Place>
void PutLabels(HDC dc, float step, Place place) {
  float position = 0;
  for (float value = 0; value < 127; value += 31.75f) {
    char text[MIDI_VALUE_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%3.0f", value);
    const POINT at = place(static_cast<int32_t>(position));
    PutText(dc, at.x, at.y, text);
    position += step;
  }
}

}  // namespace

void TamselGui::Paint(HDC dc, const int32_t* panel) {
  if (panel == nullptr) return;
  const int32_t width = PanelExtent(panel[SE_PANEL_WIDTH]);
  const int32_t height = PanelExtent(panel[SE_PANEL_HEIGHT]);
  const float scale_x = width * 0.01f;
  const float scale_y = height * 0.01f;
  const PanelClip clip(dc, width, height);

  HBRUSH background = CreateSolidBrush(static_cast<COLORREF>(m_back_colour));
  const RECT all{0, 0, width + 1, height + 1};
  FillRect(dc, &all, background);
  DeleteObject(background);

  PaintAxes(dc, width, height);
  if (height > LABEL_HEIGHT_LIMIT) PaintLabels(dc, width, height);

  // The curve pen stays selected through the markers and the read-out.
  HPEN curve_pen = CreatePen(PS_SOLID, 1, static_cast<COLORREF>(m_line_colour));
  HGDIOBJ previous_pen = SelectObject(dc, curve_pen);
  PaintCurve(dc, scale_x, scale_y);
  PaintMarkers(dc, scale_x, scale_y);
  // A reload may have left the selection without its point: no read-out then.
  if (m_selected >= 0 && m_selected < m_point_count) PaintReadOut(dc);
  SelectObject(dc, previous_pen);
  DeleteObject(curve_pen);
}

void TamselGui::PaintAxes(HDC dc, int32_t width, int32_t height) const {
  HPEN axes_pen = CreatePen(PS_SOLID, 1, static_cast<COLORREF>(m_axes_colour));
  HGDIOBJ previous_pen = SelectObject(dc, axes_pen);
  const int32_t x0 = AxisPosition(width);
  const int32_t y0 = AxisPosition(height);
  DrawLine(dc, 0, y0, width, y0);
  DrawLine(dc, x0, 0, x0, height);
  DrawLine(dc, 0, height, width, 0);

  const float spacing_x = TICK_SPACING * width;
  const float spacing_y = TICK_SPACING * height;
  // Ticks run from -10 to 10 tenths of the spacing; those past the axes fall
  // outside the panel and are clipped.
  for (int32_t i = -10; i <= 10; i += 2) {
    const int32_t length = i % 5 == 0 ? LONG_TICK : SHORT_TICK;
    const auto dy = static_cast<int32_t>(i * spacing_y * 0.1);
    DrawLine(dc, x0, y0 + dy, x0 - length, y0 + dy);
    const auto dx = static_cast<int32_t>(i * spacing_x * 0.1);
    DrawLine(dc, x0 + dx, y0 - length, x0 + dx, y0);
  }
  SelectObject(dc, previous_pen);
  DeleteObject(axes_pen);
}

void TamselGui::PaintLabels(HDC dc, int32_t width, int32_t height) const {
  HFONT font = CreateTerminalFont(-10);
  HGDIOBJ previous_font = SelectObject(dc, font);
  const TextSettings settings(dc, static_cast<COLORREF>(m_text_colour));

  const int32_t x0 = AxisPosition(width);
  const int32_t y0 = AxisPosition(height);
  // Up the vertical axis, left of its long ticks.
  PutLabels(dc, 0.5f * (TICK_SPACING * height), [&](int32_t along) {
    return POINT{x0 - 2 * LONG_TICK, y0 - 5 - along};
  });
  // Along the horizontal axis, above its long ticks, centred.
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  PutLabels(dc, 0.5f * (TICK_SPACING * width), [&](int32_t along) {
    return POINT{along, y0 - 2 * LONG_TICK};
  });
  SelectObject(dc, previous_font);
  DeleteObject(font);
}

void TamselGui::PaintCurve(HDC dc, float scale_x, float scale_y) const {
  // Whether the pen stands at the previous vertex: not when the line to it
  // was cut short of a far one.
  bool at_previous = false;
  float previous_x = 0.0f, previous_y = 0.0f;
  for (int32_t i = 0; i < m_point_count; ++i) {
    const float x = scale_x * m_points[i].x + 0.5f;
    const float y = scale_y * m_points[i].y + 0.5f;
    PixelLine line;
    if (i == 0) {
      at_previous = ClipLine(x, y, x, y, &line);
      if (at_previous) MoveToEx(dc, line.x0, line.y0, nullptr);
    } else if (ClipLine(previous_x, previous_y, x, y, &line)) {
      if (!at_previous || !line.starts_at_first) MoveToEx(dc, line.x0, line.y0, nullptr);
      LineTo(dc, line.x1, line.y1);
      at_previous = line.ends_at_second;
    } else {
      at_previous = false;
    }
    previous_x = x;
    previous_y = y;
  }
}

void TamselGui::PaintMarkers(HDC dc, float scale_x, float scale_y) const {
  HBRUSH marker = CreateSolidBrush(static_cast<COLORREF>(m_line_colour));
  for (int32_t i = 0; i < m_point_count; ++i) {
    const int32_t left = TruncatePixel(scale_x * m_points[i].x - 3.5f);
    const int32_t top = TruncatePixel(scale_y * m_points[i].y - 3.5f);
    const RECT square{left, top, left + 7, top + 7};
    FillRect(dc, &square, marker);
  }
  DeleteObject(marker);
}

void TamselGui::PaintReadOut(HDC dc) const {
  HFONT font = CreateTerminalFont(-11);
  HGDIOBJ previous_font = SelectObject(dc, font);
  const TextSettings settings(dc, static_cast<COLORREF>(m_text_colour));
  const CurvePoint& p = m_points[m_selected];
  char text[2 * MIDI_VALUE_TEXT_MAX + 3];
  std::snprintf(text, sizeof text, "%3.0f, %3.0f", MidiX(p), MidiY(p));
  PutText(dc, 5, 5, text);
  SelectObject(dc, previous_font);
  DeleteObject(font);
}

}  // namespace tamsel
