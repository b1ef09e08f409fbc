// The X11 window of the stand-in: a 1280 x 720 window whose id is the
// display id (the programs create their EGL window surface on it), whose
// keyboard and mouse become the remote's callbacks, and whose picture the
// screenshot hook reads back with XGetImage (no GL context needed).

#include "Backend.h"
#include "KeyMap.h"
#include "PngWriter.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if ZELB_WITH_XCOMPOSITE
#include <X11/extensions/Xcomposite.h>
#endif

#include <poll.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace zelb {
namespace {

// Xlib's default error handler ends the process; a failed request of ours
// (reading a window that is not viewable, say) must only fail that call.
std::atomic<int> lastXError{0};
int recordXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

int channelShift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

uint8_t channelValue(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long value = (pixel & mask) >> channelShift(mask);
  unsigned long max = mask >> channelShift(mask);
  return static_cast<uint8_t>(max == 255 ? value : value * 255 / max);
}

class X11Backend final : public Backend {
 public:
  ~X11Backend() override { close(); }

  const char* name() const override { return "x11"; }

  bool open(uint16_t width, uint16_t height, const std::string& title, InputSink sink) override {
    static std::once_flag threadsReady;
    std::call_once(threadsReady, [] { XInitThreads(); });

    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    // The calling thread's requests that wait for a reply (resize,
    // screenshot) go on a connection of their own. On one connection
    // XPending reads nothing while another thread waits for its reply, yet
    // poll finds the socket readable: the event thread would spin until
    // the waiting thread ran, and with both on one core at a real-time
    // priority that thread never runs again.
    requests_ = XOpenDisplay(nullptr);
    if (!requests_) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    previousErrorHandler_ = XSetErrorHandler(recordXError);
    sink_ = std::move(sink);
    width_ = width;
    height_ = height;
    const char* repeat = std::getenv("KWTV_KEY_REPEAT");
    keyRepeat_ = repeat && repeat[0] == '1';

    int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    XStoreName(display_, window_, title.c_str());
    applySizeHints(display_, width, height);
    wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &wmDeleteWindow_, 1);
    XSelectInput(display_, window_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     StructureNotifyMask | FocusChangeMask);
    // Held keys repeat as presses without releases, so a repeat can be
    // told from a new press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    redirectOffScreen();
    XMapWindow(display_, window_);
    waitUntilMapped();

    if (pipe(wakePipe_) != 0) {
      closeDisplay();
      return false;
    }
    stopping_ = false;
    thread_ = std::thread(&X11Backend::eventLoop, this);
    return true;
  }

  void close() override {
    if (thread_.joinable()) {
      stopping_ = true;
      char wake = 1;
      ssize_t written = write(wakePipe_[1], &wake, 1);
      (void)written;
      thread_.join();
    }
    for (int& fd : wakePipe_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    closeDisplay();
  }

  int32_t displayId() const override { return static_cast<int32_t>(window_); }

  bool resize(uint16_t width, uint16_t height) override {
    if (!display_) return false;
    width_ = width;
    height_ = height;
    applySizeHints(requests_, width, height);
    XResizeWindow(requests_, window_, width, height);
    XSync(requests_, False);
    return true;
  }

  bool screenshot(const std::string& path, std::string& error) override {
    if (!display_) {
      error = "no window";
      return false;
    }
    XWindowAttributes attributes{};
    XSync(requests_, False);
    if (!XGetWindowAttributes(requests_, window_, &attributes) || attributes.map_state != IsViewable) {
      error = "the window is not visible";
      return false;
    }
    lastXError = 0;
    XImage* image = XGetImage(requests_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
      error = "XGetImage failed (X error " + std::to_string(lastXError.load()) + ")";
      return false;
    }
    uint32_t w = static_cast<uint32_t>(image->width);
    uint32_t h = static_cast<uint32_t>(image->height);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        uint8_t* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        out[0] = channelValue(pixel, image->red_mask);
        out[1] = channelValue(pixel, image->green_mask);
        out[2] = channelValue(pixel, image->blue_mask);
      }
    }
    XDestroyImage(image);
    return writePng(path, w, h, rgb, error);
  }

 private:
  void applySizeHints(Display* display, uint16_t width, uint16_t height) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window_, hints);
    XFree(hints);
  }

  // A TV shows one program on the whole screen. On an X server shared by
  // several stand-ins (or other windows) the windows overlap at the
  // screen's corner, and without this a screenshot of a covered window
  // reads whatever covers it. Redirected, the window draws into a pixmap
  // of its own that the server then copies to the screen, and the
  // screenshot reads that pixmap. Without the extension the window stays
  // as it is: alone on its server it is all there is to see.
  void redirectOffScreen() {
#if ZELB_WITH_XCOMPOSITE
    int eventBase = 0, errorBase = 0;
    if (!XCompositeQueryExtension(display_, &eventBase, &errorBase)) return;
    XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
#endif
  }

  void waitUntilMapped() {
    // A window manager may take a moment; without one the map is
    // immediate. Give up after two seconds rather than hang.
    for (int i = 0; i < 400; ++i) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display_, window_, &attributes);
      if (attributes.map_state == IsViewable) return;
      usleep(5000);
    }
  }

  void closeDisplay() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(requests_);
    XCloseDisplay(display_);
    XSetErrorHandler(previousErrorHandler_);
    display_ = nullptr;
    requests_ = nullptr;
    window_ = 0;
  }

  void eventLoop() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    while (!stopping_) {
      while (!stopping_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        translate(event);
      }
      if (stopping_) break;
      poll(fds, 2, 100);
    }
  }

  void translate(const XEvent& x) {
    Event ev;
    switch (x.type) {
      case KeyPress:
      case KeyRelease: {
        XKeyEvent keyEvent = x.xkey;
        uint32_t keysym = static_cast<uint32_t>(XLookupKeysym(&keyEvent, 0));
        ev.kind = Event::Kind::Key;
        ev.code = remoteKeyForX(keysym, keyEvent.keycode);
        if (ev.code == 0) return;
        if (x.type == KeyPress) {
          if (!heldKeys_.insert(keyEvent.keycode).second) {
            if (!keyRepeat_) return;
            ev.condition = ZELB_KEY_COND_REPEATED;
          } else {
            ev.condition = ZELB_KEY_COND_PRESSED;
          }
        } else {
          heldKeys_.erase(keyEvent.keycode);
          ev.condition = ZELB_KEY_COND_RELEASED;
        }
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        auto action = remoteActionForXButton(x.xbutton.button);
        if (!action) return;
        ev.x = x.xbutton.x;
        ev.y = x.xbutton.y;
        if (action->kind == MouseButtonAction::Kind::Wheel) {
          if (x.type == ButtonRelease) return;  // one turn, one event
          ev.kind = Event::Kind::Wheel;
          ev.condition = ZELB_KEY_COND_RELATIVE;
          ev.delta = action->delta;
        } else {
          ev.kind = Event::Kind::Mouse;
          ev.code = action->code;
          ev.condition = x.type == ButtonPress ? ZELB_KEY_COND_PRESSED : ZELB_KEY_COND_RELEASED;
        }
        break;
      }
      case MotionNotify:
        ev.kind = Event::Kind::Move;
        ev.condition = ZELB_KEY_COND_MOVED;
        ev.x = x.xmotion.x;
        ev.y = x.xmotion.y;
        break;
      case ClientMessage:
        if (static_cast<Atom>(x.xclient.data.l[0]) != wmDeleteWindow_) return;
        ev.kind = Event::Kind::Message;
        ev.message = ZELB_MSG_TERMINATE;
        break;
      case FocusIn:
      case FocusOut: {
        // The window losing the keyboard focus is the program going to the
        // background, as the TV's home key does; getting it back, the
        // return. Only the window's own focus changes count: not those a
        // grab makes, nor the pointer wandering over it while the focus
        // follows the pointer (several windows on one test server), and
        // each change of state is sent once.
        const XFocusChangeEvent& focus = x.xfocus;
        if (focus.mode != NotifyNormal && focus.mode != NotifyWhileGrabbed) return;
        if (focus.detail == NotifyPointer || focus.detail == NotifyPointerRoot || focus.detail == NotifyDetailNone ||
            focus.detail == NotifyInferior) {
          return;
        }
        const bool paused = x.type == FocusOut;
        if (paused == inBackground_) return;
        inBackground_ = paused;
        ev.kind = Event::Kind::Message;
        ev.message = paused ? ZELB_MSG_PAUSE : ZELB_MSG_RESUME;
        break;
      }
      default: return;
    }
    sink_(std::move(ev));
  }

  Display* display_ = nullptr;   // the window's and its events'
  Display* requests_ = nullptr;  // the calling thread's replies
  Window window_ = 0;
  Atom wmDeleteWindow_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  bool keyRepeat_ = false;
  XErrorHandler previousErrorHandler_ = nullptr;
  InputSink sink_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int wakePipe_[2] = {-1, -1};
  std::set<unsigned> heldKeys_;  // event thread only
  bool inBackground_ = false;    // event thread only: a pause was sent last
};

}  // namespace

std::unique_ptr<Backend> makeX11Backend() { return std::make_unique<X11Backend>(); }

}  // namespace zelb
