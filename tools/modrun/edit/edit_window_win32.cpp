// The edit window on Windows: a plain Win32 window. The panel paints with
// the system's GDI into a memory bitmap, which WM_PAINT copies to the window.
#include "SEGdi.h"

#include <cstdlib>
#include <string>

#include "cli.h"
#include "edit_window.h"
#include "sehost/dib.h"
#include "sehost/system_error.h"

namespace modrun {

namespace {

const char* const CLASS_NAME = "modrun edit";
constexpr UINT_PTR BLOCK_TIMER = 1;

// Why no window could be had. Under Wine it is the X display that
// DISPLAY names, whatever error code the system reports.
std::string NoWindow(const std::string& what, DWORD code) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  if (!wine) return "cannot " + what + ": " + host::SystemErrorText(code);
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return "cannot " + what + ": no X display for Wine: DISPLAY is not set";
  }
  return "cannot " + what + ": Wine cannot use the X display " + Quote(name) +
         " that DISPLAY names";
}

HWND g_window = nullptr;  // for the console's handler, which runs on a thread of its own

// Control-C in the console closes the window as its close button does, so
// that the edits are printed, not lost.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  PostMessageA(g_window, WM_CLOSE, 0, 0);
  return TRUE;
}

int32_t SignedX(LPARAM lparam) { return static_cast<int16_t>(LOWORD(lparam)); }
int32_t SignedY(LPARAM lparam) { return static_cast<int16_t>(HIWORD(lparam)); }

}  // namespace

struct EditWindow::Impl {
  explicit Impl(EditSession& s) : session(s) {}
  ~Impl();

  void Open();
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Sync();
  void PaintWindow();
  void Close();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  EditSession& session;
  HINSTANCE instance = nullptr;
  HWND hwnd = nullptr;
  std::string title;
  bool capture_asked = false;  // the panel holds the capture, as it last said
  bool closed = false;
  // An error inside a window message; it may not unwind through the system.
  std::string failure;
};

void EditWindow::Impl::Open() {
  instance = GetModuleHandleA(nullptr);
  WNDCLASSA window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &Impl::WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.lpszClassName = CLASS_NAME;
  if (RegisterClassA(&window_class) == 0) {
    throw RunError(NoWindow("register a window class", GetLastError()));
  }
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT outer{0, 0, session.Width(), session.Height()};
  AdjustWindowRect(&outer, style, FALSE);
  title = session.Title();
  hwnd = CreateWindowExA(0, CLASS_NAME, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                         outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                         instance, this);
  if (hwnd == nullptr) {
    const DWORD code = GetLastError();
    UnregisterClassA(CLASS_NAME, instance);
    throw RunError(NoWindow("open a window", code));
  }
  g_window = hwnd;
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetTimer(hwnd, BLOCK_TIMER, static_cast<UINT>(session.BlockMilliseconds()), nullptr);
}

EditWindow::Impl::~Impl() {
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  g_window = nullptr;
  if (hwnd != nullptr) DestroyWindow(hwnd);
  if (instance != nullptr) UnregisterClassA(CLASS_NAME, instance);
}

LRESULT CALLBACK EditWindow::Impl::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    Impl* self = static_cast<Impl*>(create->lpCreateParams);
    self->hwnd = hwnd;  // messages come before CreateWindowEx returns
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  Impl* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->closed) return DefWindowProcA(hwnd, message, wparam, lparam);
  try {
    return self->Handle(message, wparam, lparam);
  } catch (const std::exception& e) {
    self->failure = e.what();
    self->Close();
    return 0;
  }
}

LRESULT EditWindow::Impl::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      PaintWindow();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the panel paints every pixel
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) {
        session.Resize(LOWORD(lparam), HIWORD(lparam));
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    // The key bits of the message are what the host program passes on.
    case WM_LBUTTONDOWN:
      session.MouseDown(SignedX(lparam), SignedY(lparam), static_cast<int32_t>(wparam));
      Sync();
      return 0;
    case WM_MOUSEMOVE:
      session.MouseMove(SignedX(lparam), SignedY(lparam), static_cast<int32_t>(wparam));
      Sync();
      return 0;
    case WM_LBUTTONUP:
      session.MouseUp(SignedX(lparam), SignedY(lparam), static_cast<int32_t>(wparam));
      Sync();
      return 0;
    case WM_TIMER:
      if (wparam == BLOCK_TIMER) {
        session.RunBlock();
        Sync();
      }
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// What the panel asked of the host during the last call.
void EditWindow::Impl::Sync() {
  if (session.TakeRedraw()) InvalidateRect(hwnd, nullptr, FALSE);
  // On the panel's requests only: a capture the system took away (a switch
  // to another program mid-drag) is not taken back.
  if (session.Captured() != capture_asked) {
    capture_asked = session.Captured();
    if (capture_asked) {
      SetCapture(hwnd);
    } else if (GetCapture() == hwnd) {
      ReleaseCapture();
    }
  }
  if (const auto size = session.TakeSizeRequest()) {
    RECT outer{0, 0, size->first, size->second};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const std::string now = session.Title();
  if (now != title) {
    title = now;
    SetWindowTextA(hwnd, title.c_str());
  }
}

void EditWindow::Impl::PaintWindow() {
  const host::Image image = session.Paint();
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  // Rows as the image has them.
  const BITMAPINFO info = host::TopDownDib(image.width, image.height);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height), 0,
                    0, 0, static_cast<UINT>(image.height), image.pixels.data(), &info,
                    DIB_RGB_COLORS);
  EndPaint(hwnd, &paint);
  Sync();  // a paint may ask for things too
}

void EditWindow::Impl::Close() {
  if (closed) return;
  closed = true;
  KillTimer(hwnd, BLOCK_TIMER);
  // The capture ends with the window, also in the middle of a drag.
  if (GetCapture() == hwnd) ReleaseCapture();
  session.Close();
  PostQuitMessage(0);
}

EditWindow::EditWindow(EditSession& session) : m_impl(std::make_unique<Impl>(session)) {
  m_impl->Open();
}

EditWindow::~EditWindow() = default;

void EditWindow::Run() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  m_impl->Close();
  if (!m_impl->failure.empty()) throw RunError(m_impl->failure);
}

}  // namespace modrun
