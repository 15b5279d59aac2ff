/*
 * Keeps the editor's points and colours in step with its pins. GuiOpen creates the point store,
 * then reads the colours and the shape; later changes arrive one pin at a time in
 * OnGuiPinValueChange. The axes colour is derived from the background and line colours, so it is
 * recomputed whenever either is read.
 */
#include "tamsel_gui.h"

#include <algorithm>
#include <new>

namespace tamsel {

TamselGui::TamselGui(SEHostCallback callback, int32_t host_handle)
    : SEGUI_base(callback, host_handle) {
  CallHost(GUIHOSTOP_SET_SIZE, 100, 100);
  CallHost(GUIHOSTOP_OPTION_4, 1);
}

TamselGui::~TamselGui() { delete[] m_points; }

void TamselGui::GuiOpen(bool) {
  delete[] m_points;
  // Must precede LoadShape, which parses into this store. If the allocation fails, capacity 0
  // equals count 0, so the first InsertPoint tries again.
  m_points = new (std::nothrow) CurvePoint[POINT_STORE_STEP]();
  m_point_count = 0;
  m_point_capacity = m_points != nullptr ? POINT_STORE_STEP : 0;
  ReadColours();
  LoadShape();
}

void TamselGui::ReadColours() {
  const int32_t back = Pin(PIN_BKGND_RGB).GetValueInt();
  const int32_t line = Pin(PIN_LINE_RGB).GetValueInt();
  // Two black colours mean the pins were never set: keep the editor's own.
  if (back == 0 && line == 0) return;
  m_back_colour = back;
  m_line_colour = line;
  m_text_colour = Pin(PIN_TEXT_RGB).GetValueInt();
  m_axes_colour = AxesColour(m_back_colour, m_line_colour);
  Redraw();
}

void TamselGui::OnGuiPinValueChange(SEGuiPin* pin) {
  switch (pin->m_pin_index) {
    case PIN_SHAPE:
      LoadShape();
      return;
    case PIN_BKGND_RGB:
      m_back_colour = pin->GetValueInt();
      m_axes_colour = AxesColour(m_back_colour, m_line_colour);
      Redraw();
      return;
    case PIN_TEXT_RGB:
      m_text_colour = pin->GetValueInt();
      Redraw();
      return;
    case PIN_LINE_RGB:
      m_line_colour = pin->GetValueInt();
      m_axes_colour = AxesColour(m_back_colour, m_line_colour);
      Redraw();
      return;
    default:
      return;
  }
}

void TamselGui::Redraw() { CallHost(GUIHOSTOP_REDRAW); }

bool TamselGui::InsertPoint(int32_t at, CurvePoint point) {
  if (m_point_count == m_point_capacity) {
    const int32_t capacity = m_point_capacity + POINT_STORE_STEP;
    auto* grown = new (std::nothrow) CurvePoint[capacity]();
    if (grown == nullptr) return false;
    // The tail lands one slot further on, leaving grown[at] free: with 40 points and at = 10,
    // entries 10..39 move to 11..40.
    std::copy(m_points, m_points + at, grown);
    std::copy(m_points + at, m_points + m_point_count, grown + at + 1);
    delete[] m_points;
    m_points = grown;
    m_point_capacity = capacity;
  } else {
    // Copied from the back because the ranges overlap; going forwards would overwrite points not
    // yet moved. Appending moves nothing.
    std::copy_backward(m_points + at, m_points + m_point_count, m_points + m_point_count + 1);
  }
  m_points[at] = point;
  ++m_point_count;
  return true;
}

}  // namespace tamsel
