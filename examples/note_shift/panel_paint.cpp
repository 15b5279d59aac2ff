// Painting the row of cells: the background, a line between cells, the
// middle (no shift) cell outlined and the current one filled. Every GDI
// object is made and deleted here, and the DC gets back what it held.
#include "shift_panel.h"

namespace note_shift {

namespace {

constexpr COLORREF BACK_COLOUR = RGB(32, 36, 44);
constexpr COLORREF LINE_COLOUR = RGB(90, 100, 120);
constexpr COLORREF MARK_COLOUR = RGB(240, 180, 60);

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

int32_t CellLeft(int32_t shift, int32_t width) {
  // 64 bits: no overflow for any panel width the host may give.
  return static_cast<int32_t>(int64_t{shift + SHIFT_RANGE} * width / ShiftPanel::CELLS);
}

void ShiftPanel::Paint(HDC dc, const int32_t* panel) {
  if (panel == nullptr) return;
  const int32_t width = panel[SE_PANEL_WIDTH];
  const int32_t height = panel[SE_PANEL_HEIGHT];
  if (width <= 0 || height <= 0) return;

  HBRUSH back = CreateSolidBrush(BACK_COLOUR);
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, back);
  DeleteObject(back);

  HBRUSH mark = CreateSolidBrush(MARK_COLOUR);
  const RECT cell{CellLeft(m_shift, width) + 1, 1, CellLeft(m_shift + 1, width), height - 1};
  // A cell with no room inside its lines is left out: GDI would fill an
  // inverted rectangle mirrored, past the panel's edge.
  if (cell.left < cell.right && cell.top < cell.bottom) FillRect(dc, &cell, mark);
  DeleteObject(mark);

  HPEN pen = CreatePen(PS_SOLID, 1, LINE_COLOUR);
  HGDIOBJ previous_pen = SelectObject(dc, pen);
  for (int32_t shift = -SHIFT_RANGE + 1; shift <= SHIFT_RANGE; ++shift) {
    const int32_t x = CellLeft(shift, width);
    Line(dc, x, 0, x, height);
  }
  // The middle cell, no shift, outlined top and bottom.
  const int32_t left = CellLeft(0, width);
  const int32_t right = CellLeft(1, width);
  Line(dc, left, 0, right, 0);
  Line(dc, left, height - 1, right, height - 1);
  SelectObject(dc, previous_pen);
  DeleteObject(pen);
}

}  // namespace note_shift
