// The editor side of Tamsel: paints the curve from the "shape" pin and lets
// the user drag, insert and delete its points, writing the text back after
// every change.
#pragma once

#include <cstdint>

#include "SEGUI_base.h"
#include "curve_colours.h"
#include "curve_point.h"
#include "pins.h"

namespace tamsel {

class TamselGui : public SEGUI_base {
 public:
  // The point store starts with this many slots and grows by as many.
  static constexpr int32_t POINT_STORE_STEP = 40;

  TamselGui(SEHostCallback callback, int32_t host_handle);
  ~TamselGui() override;

  void GuiOpen(bool flag) override;
  void Paint(HDC dc, const int32_t* panel) override;
  void OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point) override;
  void OnMouseUp(const int32_t* panel, int32_t key_bits, POINT point) override;
  void OnMouseMove(const int32_t* panel, int32_t key_bits, POINT point) override;
  void OnGuiPinValueChange(SEGuiPin* pin) override;

  void LoadShape();
  void ParseShape(const char* text);
  void WriteShape();

 private:
  // Puts `point` at index `at`, growing the store first when it is full;
  // false, with the curve unchanged, when no larger store can be had.
  bool InsertPoint(int32_t at, CurvePoint point);
  void InsertAtRelease(const int32_t* panel, POINT point);
  void DeleteSelected();
  void ReadColours();
  void Redraw();

  void PaintAxes(HDC dc, int32_t width, int32_t height) const;
  void PaintLabels(HDC dc, int32_t width, int32_t height) const;
  void PaintCurve(HDC dc, float scale_x, float scale_y) const;
  void PaintMarkers(HDC dc, float scale_x, float scale_y) const;
  void PaintReadOut(HDC dc) const;

  CurvePoint* m_points = nullptr;
  int32_t m_selected = -1;
  int32_t m_last_mouse_x = 0;
  int32_t m_last_mouse_y = 0;
  int32_t m_last_release_x = 0;
  int32_t m_last_release_y = 0;
  int32_t m_press_x = 0;
  int32_t m_press_y = 0;
  int32_t m_drag_width = 100;
  int32_t m_drag_height = 100;
  float m_drag_scale_y = 1.0f;
  float m_drag_scale_x = 1.0f;
  int32_t m_text_colour = INITIAL_TEXT_COLOUR;
  int32_t m_back_colour = INITIAL_BACK_COLOUR;
  int32_t m_line_colour = INITIAL_LINE_COLOUR;
  int32_t m_axes_colour = INITIAL_AXES_COLOUR;
  bool m_writing = false;
  int32_t m_point_count = 0;
  int32_t m_point_capacity = 0;
};

}  // namespace tamsel
