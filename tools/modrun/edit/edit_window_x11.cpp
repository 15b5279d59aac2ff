// The edit window on Linux, through Xlib: the panel is painted by our
// drawing layer into a bitmap, which goes to the window as an image.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Before Xlib, whose macros (None, Bool, Status) would clash with it.
#include "SEGdi.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "cli.h"
#include "edit_window.h"

namespace modrun {

namespace {

using Clock = std::chrono::steady_clock;

// Past this far behind, the blocks are not made up: the audio side simply
// goes on from now, as after a stall of the host's audio.
constexpr auto MAX_LAG = std::chrono::seconds(1);

EditSession* g_session = nullptr;  // for the one handler Xlib gives no context to
volatile sig_atomic_t g_interrupted = 0;

// Control-C in the terminal closes the window as its close button does, so
// that the edits are printed, not lost.
void OnInterrupt(int) { g_interrupted = 1; }

// A lost display ends the program from inside Xlib; the changes so far are
// printed first, so that no edit is lost with the window.
int OnDisplayLost(Display*) {
  std::fprintf(stderr, "modrun edit: lost the connection to the X display\n");
  if (g_session != nullptr) {
    for (const std::string& change : g_session->Changes()) std::printf("%s\n", change.c_str());
  }
  std::fflush(stdout);
  std::_Exit(1);
}

// A request on a window that someone else destroyed fails; the next event
// tells us it is gone.
int OnRequestFailed(Display*, XErrorEvent*) { return 0; }

int32_t KeyBits(unsigned int state) {
  int32_t bits = 0;
  if (state & Button1Mask) bits |= MK_LBUTTON;
  if (state & Button3Mask) bits |= MK_RBUTTON;
  if (state & ShiftMask) bits |= MK_SHIFT;
  if (state & ControlMask) bits |= MK_CONTROL;
  return bits;
}

// Where an 8-bit colour channel goes in a pixel of the visual; -1 when the
// mask is not eight bits in a row.
int ChannelShift(unsigned long mask) {
  for (int shift = 0; shift + 8 <= 32; ++shift) {
    if (mask == 0xFFul << shift) return shift;
  }
  return -1;
}

}  // namespace

struct EditWindow::Impl {
  explicit Impl(EditSession& s) : session(s) {}
  ~Impl();

  void Open();
  void Handle(const XEvent& event);
  void Sync();
  void PaintWindow();
  void Close();

  EditSession& session;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  int red_shift = 0, green_shift = 0, blue_shift = 0;
  Atom wm_protocols = 0, wm_delete_window = 0;
  std::vector<uint32_t> pixels;
  std::string title;
  bool open = false;
  bool window_gone = false;    // destroyed by someone else
  bool capture_asked = false;  // the panel holds the capture, as it last said
  bool grabbed = false;
  bool dirty = true;
};

void EditWindow::Impl::Open() {
  const char* name = std::getenv("DISPLAY");
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    if (name == nullptr || *name == '\0') throw RunError("no X display: DISPLAY is not set");
    throw RunError("cannot open the X display " + Quote(name) + " that DISPLAY names");
  }
  XSetIOErrorHandler(&OnDisplayLost);
  XSetErrorHandler(&OnRequestFailed);
  g_session = &session;

  const int screen = DefaultScreen(display);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  red_shift = ChannelShift(visual->red_mask);
  green_shift = ChannelShift(visual->green_mask);
  blue_shift = ChannelShift(visual->blue_mask);
  if (depth < 24 || red_shift < 0 || green_shift < 0 || blue_shift < 0) {
    throw RunError("the X display shows no true colour (depth " + std::to_string(depth) +
                   "); the panel needs 24 bits");
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the panel paints every pixel: nothing erases first
  attributes.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
  window = XCreateWindow(display, RootWindow(display, screen), 0, 0,
                         static_cast<unsigned>(session.Width()),
                         static_cast<unsigned>(session.Height()), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixmap | CWEventMask, &attributes);

  XClassHint class_hint{const_cast<char*>("modrun"), const_cast<char*>("modrun")};
  XSetClassHint(display, window, &class_hint);
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &wm_delete_window, 1);
  title = session.Title();
  XStoreName(display, window, title.c_str());
  gc = XCreateGC(display, window, 0, nullptr);
  XMapWindow(display, window);
  XFlush(display);
  open = true;

  struct sigaction interrupt {};
  interrupt.sa_handler = &OnInterrupt;  // no SA_RESTART: the wait for events ends
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &interrupt, nullptr);
}

EditWindow::Impl::~Impl() {
  if (display == nullptr) return;
  if (gc != nullptr) XFreeGC(display, gc);
  if (window != 0 && !window_gone) XDestroyWindow(display, window);
  XCloseDisplay(display);
  g_session = nullptr;
}

void EditWindow::Impl::Handle(const XEvent& event) {
  switch (event.type) {
    case Expose:
      dirty = true;
      break;
    case ConfigureNotify:
      if (event.xconfigure.width != session.Width() ||
          event.xconfigure.height != session.Height()) {
        session.Resize(event.xconfigure.width, event.xconfigure.height);
        dirty = true;
      }
      break;
    // X reports the key state before the event, Windows after it: the
    // button that goes down is in a press's bits, the one that comes up not.
    case ButtonPress:
      if (event.xbutton.button == Button1) {
        session.MouseDown(event.xbutton.x, event.xbutton.y,
                          KeyBits(event.xbutton.state) | MK_LBUTTON);
      }
      break;
    case ButtonRelease:
      if (event.xbutton.button == Button1) {
        session.MouseUp(event.xbutton.x, event.xbutton.y,
                        KeyBits(event.xbutton.state) & ~MK_LBUTTON);
      }
      break;
    case MotionNotify:
      session.MouseMove(event.xmotion.x, event.xmotion.y, KeyBits(event.xmotion.state));
      break;
    case ClientMessage:
      if (event.xclient.message_type == wm_protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window) {
        open = false;
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window) {
        window_gone = true;
        open = false;
      }
      break;
    default:
      break;
  }
}

// What the panel asked of the host during the last call.
void EditWindow::Impl::Sync() {
  if (session.TakeRedraw()) dirty = true;
  // On the panel's requests only: a grab refused is not tried again.
  if (session.Captured() != capture_asked) {
    capture_asked = session.Captured();
    if (capture_asked) {
      // Moves outside the window keep coming, and to it alone.
      grabbed = XGrabPointer(display, window, False,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    } else if (grabbed) {
      XUngrabPointer(display, CurrentTime);
      grabbed = false;
    }
  }
  if (const auto size = session.TakeSizeRequest()) {
    XResizeWindow(display, window, static_cast<unsigned>(size->first),
                  static_cast<unsigned>(size->second));
  }
  const std::string now = session.Title();
  if (now != title) {
    title = now;
    XStoreName(display, window, title.c_str());
  }
}

void EditWindow::Impl::PaintWindow() {
  const host::Image image = session.Paint();
  Sync();  // a paint may ask for things too
  pixels.resize(image.pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = image.pixels[i];
    pixels[i] = (p >> 16 & 0xFFu) << red_shift | (p >> 8 & 0xFFu) << green_shift |
                (p & 0xFFu) << blue_shift;
  }
  XImage* picture =
      XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                   reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(image.width),
                   static_cast<unsigned>(image.height), 32, image.width * 4);
  if (picture == nullptr) throw RunError("the X display refused an image of the panel");
  if (picture->bits_per_pixel != 32) {
    picture->data = nullptr;
    XDestroyImage(picture);
    throw RunError("the X display keeps no 32-bit pixels");
  }
  // Our words are in the machine's byte order; Xlib converts for the server.
  const uint32_t one = 1;
  unsigned char first_byte = 0;
  std::memcpy(&first_byte, &one, 1);
  picture->byte_order = first_byte == 1 ? LSBFirst : MSBFirst;
  XPutImage(display, window, gc, picture, 0, 0, 0, 0, static_cast<unsigned>(image.width),
            static_cast<unsigned>(image.height));
  picture->data = nullptr;  // the pixels are ours
  XDestroyImage(picture);
}

void EditWindow::Impl::Close() {
  // The capture ends with the window, also in the middle of a drag.
  if (grabbed) XUngrabPointer(display, CurrentTime);
  grabbed = false;
  XFlush(display);
  session.Close();
}

EditWindow::EditWindow(EditSession& session) : m_impl(std::make_unique<Impl>(session)) {
  m_impl->Open();
}

EditWindow::~EditWindow() = default;

void EditWindow::Run() {
  Impl& w = *m_impl;
  const auto interval = std::chrono::milliseconds(w.session.BlockMilliseconds());
  auto next_block = Clock::now() + interval;
  const int connection = ConnectionNumber(w.display);
  while (w.open && !g_interrupted) {
    while (w.open && XPending(w.display) > 0) {
      XEvent event;
      XNextEvent(w.display, &event);
      w.Handle(event);
      w.Sync();
    }
    if (!w.open) break;
    if (w.dirty) {
      w.dirty = false;
      w.PaintWindow();
    }
    XFlush(w.display);
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_block - Clock::now());
    pollfd ready{connection, POLLIN, 0};
    poll(&ready, 1, wait.count() > 0 ? static_cast<int>(wait.count()) : 0);
    const auto now = Clock::now();
    if (now >= next_block) {
      w.session.RunBlock();
      w.Sync();
      next_block = now - next_block > MAX_LAG ? now + interval : next_block + interval;
    }
  }
  w.Close();
}

}  // namespace modrun
