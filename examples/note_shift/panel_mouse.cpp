// The mouse and the pin: a press captures the mouse and picks a cell, a
// drag keeps picking while the capture lasts, the release gives it back
// wherever it happens. The pin's text is read on open and on every change.
#include <algorithm>

#include "shift_panel.h"
#include "shift_text.h"

namespace note_shift {

namespace {

constexpr int32_t PANEL_WIDTH = 250;
constexpr int32_t PANEL_HEIGHT = 40;

}  // namespace

ShiftPanel::ShiftPanel(SEHostCallback callback, int32_t host_handle)
    : SEGUI_base(callback, host_handle) {
  CallHost(GUIHOSTOP_SET_SIZE, PANEL_WIDTH, PANEL_HEIGHT);
}

int32_t ShiftAt(int32_t x, int32_t width) {
  if (width <= 0) return 0;
  const int64_t cell = int64_t{std::clamp(x, 0, width - 1)} * ShiftPanel::CELLS / width;
  return static_cast<int32_t>(cell) - SHIFT_RANGE;
}

void ShiftPanel::GuiOpen(bool) { ReadShift(); }

void ShiftPanel::OnGuiPinValueChange(SEGuiPin* pin) {
  if (pin->m_pin_index == PIN_SHIFT) ReadShift();
}

void ShiftPanel::ReadShift() {
  // The host lends its text only for the call; the shift is all we keep.
  const int32_t shift = note_shift::ReadShift(Pin(PIN_SHIFT).GetValueText().c_str());
  if (shift == m_shift) return;
  m_shift = shift;
  CallHost(GUIHOSTOP_REDRAW);
}

void ShiftPanel::TakeShift(int32_t shift) {
  if (shift == m_shift) return;
  m_shift = shift;
  char text[SHIFT_TEXT_SIZE];
  FormatShift(shift, text);
  // The host may tell this panel of the change before the call returns;
  // ReadShift then finds the shift it already shows.
  Pin(PIN_SHIFT).SetValueText(text);
  CallHost(GUIHOSTOP_REDRAW);
}

void ShiftPanel::OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point) {
  if (panel == nullptr) return;
  if ((key_bits & MK_CONTROL) != 0) {
    TakeShift(0);
    return;
  }
  CallHost(GUIHOSTOP_CAPTURE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
  TakeShift(ShiftAt(point.x, panel[SE_PANEL_WIDTH]));
}

void ShiftPanel::OnMouseMove(const int32_t* panel, int32_t, POINT point) {
  // Moves come without a press too: only a captured mouse drags.
  if (panel == nullptr) return;
  if (CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED, 0, 0, const_cast<int32_t*>(panel)) == 0) return;
  TakeShift(ShiftAt(point.x, panel[SE_PANEL_WIDTH]));
}

void ShiftPanel::OnMouseUp(const int32_t* panel, int32_t, POINT) {
  // Released wherever the mouse is, also outside the panel.
  CallHost(GUIHOSTOP_RELEASE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
}

}  // namespace note_shift
