// The panel of Note Shift: a row of cells from -12 to +12 semitones with
// the current shift marked. Press or drag picks a cell and writes the shift
// back to the "shift" pin; Control-click returns it to 0.
#pragma once

#include <cstdint>

#include "SEGUI_base.h"
#include "pins.h"

namespace note_shift {

class ShiftPanel : public SEGUI_base {
 public:
  static constexpr int32_t CELLS = 2 * SHIFT_RANGE + 1;

  ShiftPanel(SEHostCallback callback, int32_t host_handle);

  void GuiOpen(bool flag) override;
  void Paint(HDC dc, const int32_t* panel) override;
  void OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point) override;
  void OnMouseUp(const int32_t* panel, int32_t key_bits, POINT point) override;
  void OnMouseMove(const int32_t* panel, int32_t key_bits, POINT point) override;
  void OnGuiPinValueChange(SEGuiPin* pin) override;

 private:
  void ReadShift();
  // Shows `shift` and writes it to the pin, when it is a new one.
  void TakeShift(int32_t shift);

  int32_t m_shift = 0;
};

// The shift of the cell under x on a panel `width` pixels wide; a point
// left or right of the panel picks the end cell.
int32_t ShiftAt(int32_t x, int32_t width);

// The left edge of the cell of `shift`; the cell ends at the next one's.
int32_t CellLeft(int32_t shift, int32_t width);

}  // namespace note_shift
