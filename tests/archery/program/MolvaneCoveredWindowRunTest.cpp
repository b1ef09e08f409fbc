// Molvane's pictures when its window is not the only one on the X server:
// several runs that share one server put their windows at the same corner,
// one over another, as a window of the test's own does here. A TV shows the
// program alone, so the stand-in's screenshot still shows the program's
// own frame, not whatever lies over its window.
//
// The test's window is kept over every window mapped after it: it is
// raised as the program's window is mapped, seconds before the program's
// first rest at the main menu (the intro alone plays 7 s of a clock that
// never runs ahead of the wall clock).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "FileContents.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names of
// the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace menu_run {

// The main menu's panels (MolvaneMenuRunTest.cpp).
int64_t leftPanel(const test_support::PngImage& image);
int64_t rightPanel(const test_support::PngImage& image);

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool CoverUnderThreadSanitizer = true;
#else
constexpr bool CoverUnderThreadSanitizer = false;
#endif

// A 1280 x 720 magenta window at the screen's corner, which a thread of
// its own raises over each window mapped after it.
class CoveringWindow {
 public:
  CoveringWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || pipe(stop_) != 0) return;
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    // No window manager places or frames it, with or without one running.
    attributes.override_redirect = True;
    attributes.background_pixel = Magenta;
    window_ = XCreateWindow(display_, root, 0, 0, 1280, 720, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display_, root, SubstructureNotifyMask);
    XMapRaised(display_, window_);
    XSync(display_, False);
    watcher_ = std::thread([this] { keepOnTop(); });
  }
  ~CoveringWindow() {
    if (watcher_.joinable()) {
      const char wake = 1;
      const ssize_t written = write(stop_[1], &wake, 1);
      (void)written;
      watcher_.join();
    }
    for (int fd : stop_)
      if (fd >= 0) close(fd);
    if (display_ != nullptr) {
      if (window_ != 0) XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
  }
  bool ready() const { return watcher_.joinable(); }
  // How many windows were mapped after this one and then found under it.
  int covered() const { return covered_; }

  // A 24-bit TrueColor pixel (Xvfb's -screen 0 1280x720x24).
  static constexpr unsigned long Magenta = 0xFF00FF;

 private:
  void keepOnTop() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MapNotify || event.xmap.window == window_) continue;
        XRaiseWindow(display_, window_);
        XSync(display_, False);
        if (isTopmost()) ++covered_;
      }
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    }
  }
  bool isTopmost() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return false;
    // Bottom first: the last child is on top.
    const bool top = count > 0 && children[count - 1] == window_;
    if (children != nullptr) XFree(children);
    return top;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  int stop_[2] = {-1, -1};
  std::thread watcher_;
  std::atomic<int> covered_{0};
};

TEST(MolvaneCoveredWindow, AWindowOverTheProgramsLeavesItsScreenshotThePrograms) {
  if (CoverUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
#if !MOLVANE_STANDIN_REDIRECTS
  GTEST_SKIP() << "the stand-in was built without the X Composite extension (libxcomposite-dev), so a covered "
                  "window's screenshot reads what covers it";
#endif
  test_scratch::Folder folder("molvane_covered");
  fs::create_directories(folder.path() / "save");
  CoveringWindow cover;
  ASSERT_TRUE(cover.ready()) << "no X server, or no window on it";
  const standin::ProgramRun run =
      runMolvane(folder.path(), atRest(0, 1) + "+0 screenshot menu.png\n" + atRest(0, 1) + "+0 message 3\n");
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  ASSERT_GE(cover.covered(), 1) << "the program's window was never under the test's";
  const test_support::PngImage menu = test_support::readPng(folder.path() / "menu.png");
  ASSERT_EQ(menu.width, 1280u);
  // The main menu at rest, its panels in place. (Xvfb gives a covered
  // window's picture as black, not as the cover's colour.)
  EXPECT_GT(leftPanel(menu), 40000) << "left panel pixels " << leftPanel(menu);
  EXPECT_GT(rightPanel(menu), 40000) << "right panel pixels " << rightPanel(menu);
}

}  // namespace
}  // namespace menu_run
