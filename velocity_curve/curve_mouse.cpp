// Editing the curve with the mouse: a press picks a point, moves drag it by
// the mouse's displacement, a second release on the same pixel inserts a
// point and a Control-click deletes one.
#include <algorithm>

#include "pixel_position.h"
#include "tamsel_gui.h"

namespace tamsel {

namespace {

// Neighbouring points stay this many curve units apart.
constexpr float POINT_GAP = 1.0f;

float PanelScale(int32_t size) { return size * 0.01f; }

}  // namespace

void TamselGui::OnMouseDown(const int32_t* panel, int32_t, POINT point) {
  m_selected = -1;
  if (panel == nullptr) return;
  const float sx = PanelScale(panel[SE_PANEL_WIDTH]);
  const float sy = PanelScale(panel[SE_PANEL_HEIGHT]);
  for (int32_t i = 0; i < m_point_count; ++i) {
    const CurvePoint& p = m_points[i];
    const RECT hit{TruncatePixel(sx * p.x - 7), TruncatePixel(sy * p.y - 7),
                   TruncatePixel(sx * p.x + 7), TruncatePixel(sy * p.y + 7)};
    if (!PtInRect(&hit, point)) continue;
    CallHost(GUIHOSTOP_CAPTURE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
    m_selected = i;
    m_press_x = m_last_mouse_x = point.x;
    m_press_y = m_last_mouse_y = point.y;
    return;
  }
}

void TamselGui::OnMouseMove(const int32_t* panel, int32_t, POINT point) {
  if (panel == nullptr) return;
  if (CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED, 0, 0, const_cast<int32_t*>(panel)) == 0) return;
  // A selection that a reload left without its point is no drag either.
  if (m_selected < 0 || m_selected >= m_point_count) return;
  const int32_t width = panel[SE_PANEL_WIDTH];
  const int32_t height = panel[SE_PANEL_HEIGHT];
  if (width == 0 || height == 0) return;  // no pixels to scale by
  if (width != m_drag_width) {
    m_drag_width = width;
    m_drag_scale_x = 100.0f / width;
  }
  if (height != m_drag_height) {
    m_drag_height = height;
    m_drag_scale_y = 100.0f / height;
  }

  const int32_t s = m_selected;
  // The displacement in 64 bits: any two pixel positions differ without overflow.
  float nx = m_points[s].x + static_cast<float>(int64_t{point.x} - m_last_mouse_x) * m_drag_scale_x;
  float ny = m_points[s].y + static_cast<float>(int64_t{point.y} - m_last_mouse_y) * m_drag_scale_y;
  if (ny <= 0) {
    ny = 0;
  } else if (ny >= 100) {
    ny = 100;
  }
  if (nx <= 0) nx = 0;
  if (s == 0) {
    // Off the left edge the first point keeps to the bottom (output 0). A
    // lone point is bounded by the right edge, like a last point.
    if (nx > 0.5f) ny = 100;
    const float bound = m_point_count > 1 ? m_points[1].x - POINT_GAP : 100.0f;
    if (nx >= bound) nx = bound;
  } else if (s == m_point_count - 1) {
    nx = 100;
  } else {
    if (nx <= m_points[s - 1].x + POINT_GAP) nx = m_points[s - 1].x + POINT_GAP;
    if (nx >= m_points[s + 1].x - POINT_GAP) nx = m_points[s + 1].x - POINT_GAP;
  }
  m_points[s] = {nx, ny};
  m_last_mouse_x = point.x;
  m_last_mouse_y = point.y;
  WriteShape();
  Redraw();
}

void TamselGui::OnMouseUp(const int32_t* panel, int32_t key_bits, POINT point) {
  CallHost(GUIHOSTOP_RELEASE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
  if ((key_bits & MK_CONTROL) != 0 && point.x == m_press_x && point.y == m_press_y) {
    DeleteSelected();
  } else if (point.x == m_last_release_x && point.y == m_last_release_y && point.x != 0 &&
             point.y != 0) {
    InsertAtRelease(panel, point);
  } else {
    m_last_release_x = point.x;
    m_last_release_y = point.y;
  }
  m_selected = -1;
  Redraw();
}

void TamselGui::DeleteSelected() {
  // The end points stay: the curve always spans from its first to its last.
  if (m_selected <= 0 || m_selected >= m_point_count - 1) return;
  std::copy(m_points + m_selected + 1, m_points + m_point_count, m_points + m_selected);
  --m_point_count;
  WriteShape();
}

void TamselGui::InsertAtRelease(const int32_t* panel, POINT point) {
  if (panel == nullptr || panel[SE_PANEL_WIDTH] == 0 || panel[SE_PANEL_HEIGHT] == 0) return;
  const CurvePoint added{point.x / PanelScale(panel[SE_PANEL_WIDTH]),
                         point.y / PanelScale(panel[SE_PANEL_HEIGHT])};
  int32_t at = 0;
  while (at < m_point_count && !(m_points[at].x >= added.x)) ++at;
  if (!InsertPoint(at, added)) return;
  m_last_release_x = 0;
  m_last_release_y = 0;
  WriteShape();
}

}  // namespace tamsel
