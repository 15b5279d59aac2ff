// A level picker with a panel: a row of ten cells, the chosen one filled,
// the "label" pin's text over them. Press or drag picks a cell and writes
// "level". Built once per BLIND_* define with one author's mistake in it
// (none: the clean build).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SEExports.h"
#include "SEGUI_base.h"
#include "SEModule_base.h"

namespace blind_panel {

// Description numbers, the panel's pin numbers too.
enum PinNumber : int32_t { PIN_LABEL = 0, PIN_LEVEL = 1, PIN_COUNT = 2 };

constexpr int32_t CELLS = 10;
constexpr int32_t PANEL_WIDTH = 200;
constexpr int32_t PANEL_HEIGHT = 60;
constexpr COLORREF BACK_COLOUR = RGB(20, 24, 30);
constexpr COLORREF CELL_COLOUR = RGB(80, 200, 120);
constexpr COLORREF LINE_COLOUR = RGB(90, 100, 120);
constexpr COLORREF TEXT_COLOUR = RGB(230, 230, 230);

class LevelModule : public SEModule_base {
 public:
  LevelModule(SEHostCallback callback, int32_t host_handle) : SEModule_base(callback, host_handle) {}

  bool DescribePin(int32_t index, SEPinProperties* properties) override {
    switch (index) {
      case PIN_LABEL:
        properties->direction = DR_IN;
        properties->datatype = DT_TEXT;
        properties->flags = IO_PATCH_STORE | IO_UI_COMMUNICATION;
        properties->name = "label";
        properties->default_value = "Level";
        return true;
      case PIN_LEVEL:
        properties->variable_ptr = &m_level_text;
        properties->direction = DR_IN;
        properties->datatype = DT_TEXT;
        properties->flags = IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_UI_DSP_SHARED;
        properties->name = "level";
        properties->default_value = "0";
        return true;
      default:
        return false;
    }
  }

  void Open() override {
    SEModule_base::Open();
    SetProcessRoutine(Routine<&LevelModule::Sleep>());
  }

 private:
  void Sleep(int32_t, int32_t) { CallHost(HOSTOP_SLEEP); }
  const char* m_level_text = nullptr;
};

int32_t ReadLevel(const char* text) {
  const long level = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return static_cast<int32_t>(level < 0 ? 0 : level >= CELLS ? CELLS - 1 : level);
}

class LevelPanel : public SEGUI_base {
 public:
  LevelPanel(SEHostCallback callback, int32_t host_handle) : SEGUI_base(callback, host_handle) {
    CallHost(GUIHOSTOP_SET_SIZE, PANEL_WIDTH, PANEL_HEIGHT);
  }

  void GuiOpen(bool) override { ReadPins(); }

  void OnGuiPinValueChange(SEGuiPin*) override { ReadPins(); }

  void Paint(HDC dc, const int32_t* panel) override {
    if (panel == nullptr) return;
    const int32_t width = panel[SE_PANEL_WIDTH];
    const int32_t height = panel[SE_PANEL_HEIGHT];
    if (width <= 0 || height <= 0) return;
#if defined(BLIND_SAVEDC_EARLY_RETURN)
    SaveDC(dc);
#endif
    HBRUSH back = CreateSolidBrush(BACK_COLOUR);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, back);
    DeleteObject(back);
#if defined(BLIND_SAVEDC_EARLY_RETURN)
    // Level 0 shows no cell: nothing more to draw.
    if (m_level == 0) return;
#endif

#if defined(BLIND_DIV_BY_ROWS)
    // The cells sit in rows of 16 pixels, the chosen one in the last row.
    const int32_t rows = height / 16;
    const int32_t row_height = height / rows;
    const int32_t top = (rows - 1) * row_height;
#else
    const int32_t top = 0;
#endif
    HBRUSH cell_brush = CreateSolidBrush(CELL_COLOUR);
    const RECT cell{CellLeft(m_level, width) + 1, top + 1, CellLeft(m_level + 1, width), height - 1};
    // No room inside the cell's lines on a tiny panel: nothing to fill.
    if (cell.left < cell.right && cell.top < cell.bottom) FillRect(dc, &cell, cell_brush);
    DeleteObject(cell_brush);

    HPEN pen = CreatePen(PS_SOLID, 1, LINE_COLOUR);
    HGDIOBJ previous_pen = SelectObject(dc, pen);
    for (int32_t i = 1; i < CELLS; ++i) {
      MoveToEx(dc, CellLeft(i, width), 0, nullptr);
      LineTo(dc, CellLeft(i, width), height);
    }
#if defined(BLIND_BORDER_OFF_BY_ONE)
    // A frame round the whole panel.
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, width, 0);
    LineTo(dc, width, height);
    LineTo(dc, 0, height);
    LineTo(dc, 0, 0);
#endif
#if defined(BLIND_PEN_DELETED_WHILE_SELECTED)
    DeleteObject(pen);
    SelectObject(dc, previous_pen);
#else
    SelectObject(dc, previous_pen);
    DeleteObject(pen);
#endif

    LOGFONTA face{};
    face.lfHeight = 12;
    std::strcpy(face.lfFaceName, "Terminal");
    HFONT font = CreateFontIndirectA(&face);
    HGDIOBJ previous_font = SelectObject(dc, font);
#if defined(BLIND_TEXTCOLOR_LEFT)
    SetTextColor(dc, TEXT_COLOUR);
    SetBkMode(dc, TRANSPARENT);
#else
    const COLORREF previous_colour = SetTextColor(dc, TEXT_COLOUR);
    const int previous_mode = SetBkMode(dc, TRANSPARENT);
#endif
    // As much of the label as fits, at most a 12-pixel cell a letter; none on a low panel.
    const std::string label = Label();
    const int fits = height >= 2 + 2 * face.lfHeight ? (width - 4) / 12 : 0;
    const int letters = static_cast<int>(label.size()) < fits ? static_cast<int>(label.size()) : fits;
    if (letters > 0) TextOutA(dc, 2, 2, label.c_str(), letters);
#if !defined(BLIND_TEXTCOLOR_LEFT)
    SetBkMode(dc, previous_mode);
    SetTextColor(dc, previous_colour);
#endif
    SelectObject(dc, previous_font);
#if !defined(BLIND_FONT_LEAK)
    DeleteObject(font);
#endif
#if defined(BLIND_SET_PIN_IN_PAINT)
    // The pin shows the level as the panel does, with one decimal.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%d.0", static_cast<int>(m_level));
    Pin(PIN_LEVEL).SetValueText(shown);
#endif
  }

  void OnMouseDown(const int32_t* panel, int32_t key_bits, POINT point) override {
    if (panel == nullptr) return;
    (void)key_bits;
    CallHost(GUIHOSTOP_CAPTURE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
    TakeLevel(LevelAt(point.x, panel[SE_PANEL_WIDTH]));
  }

  void OnMouseMove(const int32_t* panel, int32_t, POINT point) override {
    if (panel == nullptr) return;
    if (CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED, 0, 0, const_cast<int32_t*>(panel)) == 0) return;
    TakeLevel(LevelAt(point.x, panel[SE_PANEL_WIDTH]));
  }

  void OnMouseUp(const int32_t* panel, int32_t, POINT point) override {
#if defined(BLIND_RELEASE_ONLY_INSIDE)
    // A release over the panel ends the drag.
    if (panel == nullptr) return;
    if (point.x < 0 || point.y < 0 || point.x >= panel[SE_PANEL_WIDTH] || point.y >= panel[SE_PANEL_HEIGHT]) return;
#else
    (void)point;
#endif
    CallHost(GUIHOSTOP_RELEASE_MOUSE, 0, 0, const_cast<int32_t*>(panel));
  }

 private:
  static int32_t CellLeft(int32_t level, int32_t width) {
    return static_cast<int32_t>(int64_t{level} * width / CELLS);
  }

  static int32_t LevelAt(int32_t x, int32_t width) {
    if (width <= 0) return 0;
    const int32_t clamped = x < 0 ? 0 : x >= width ? width - 1 : x;
    return static_cast<int32_t>(int64_t{clamped} * CELLS / width);
  }

  std::string Label() const { return m_label; }

  void ReadPins() {
#if defined(BLIND_LABEL_STRCPY_OVERFLOW)
    // Labels are a word or two.
    std::strcpy(m_label, Pin(PIN_LABEL).GetValueText().c_str());
#else
    m_label = Pin(PIN_LABEL).GetValueText();
#endif
    const int32_t level = ReadLevel(Pin(PIN_LEVEL).GetValueText().c_str());
    if (level == m_level) return;
    m_level = level;
    CallHost(GUIHOSTOP_REDRAW);
  }

  void TakeLevel(int32_t level) {
    if (level == m_level) return;
    m_level = level;
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(level));
    Pin(PIN_LEVEL).SetValueText(text);
    CallHost(GUIHOSTOP_REDRAW);
  }

#if defined(BLIND_LABEL_STRCPY_OVERFLOW)
  char m_label[16] = "";
#else
  std::string m_label;
#endif
#if defined(BLIND_GUI_STATIC_LEVEL)
  // The level the panel shows.
  static int32_t m_level;
#else
  int32_t m_level = 0;
#endif
};

#if defined(BLIND_GUI_STATIC_LEVEL)
int32_t LevelPanel::m_level = 0;
#endif

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Blind Level";
  info->id = "blind level";
  info->about = "Blind Level\nPicks a level of ten on its panel.";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

constexpr SEMakeInstanceFn MakeInstance = &SENewInstance<LevelModule, LevelPanel>;

}  // namespace blind_panel

SE_MODULE_EXPORTS(blind_panel::DescribeModule, blind_panel::MakeInstance)
