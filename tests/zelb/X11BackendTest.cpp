// The X11 window backend under a real X server (Xvfb in the test run):
// window, input translation, window close and the screenshot hook.

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

// GoogleTest first: Xlib defines None and Bool as macros.
#include "PngPixels.h"
#include "TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

// One delivered callback of whichever sort, flattened so that a single list keeps the order across
// them: kind is 'g' for a message, 'k' for a key and 'm' for a pointer event. For a message, code
// holds the message number and the other numbers stay 0; x and y carry a position for 'm' only.
struct Seen {
  char kind;
  uint32_t code;
  int condition;
  int x, y;
};
// Guards seen, which the platform's callbacks fill while the test thread reads it. A test must not
// hold it while it waits for an event, since add() needs it to record that event.
std::mutex seenMutex;
std::vector<Seen> seen;

void add(Seen s) {
  std::lock_guard lock(seenMutex);
  seen.push_back(s);
}
// Holds the lock for the count alone, so that polling leaves the callbacks free to run. Calling it
// with seenMutex already held would deadlock, as std::mutex is not recursive.
size_t seenCount() {
  std::lock_guard lock(seenMutex);
  return seen.size();
}

// The lambdas capture nothing, so they reach the record through the globals above rather than
// through the fixture.
const ZELB_CALLBACKS_T kCallbacks{
    [](ZELB_MSG_TYPE_T message, uint32_t, const uint8_t*, uint16_t) {
      add({'g', static_cast<uint32_t>(message), 0, 0, 0});
      return 0;
    },
    [](uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
      add({'k', key, condition, 0, 0});
      return 1;
    },
    [](int x, int y, uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
      add({'m', key, condition, x, y});
      return 1;
    },
    nullptr};

class X11Window : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    // The base set-up turns headless mode on, so it has to run before the line that takes it off
    // again.
    PlatformTest::SetUp();
    unsetenv("KWTV_HEADLESS");
    unsetenv("KWTV_KEY_REPEAT");
    {
      std::lock_guard lock(seenMutex);
      seen.clear();
    }
    display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display) << "these tests need an X server (run under scripts/xvfb.sh)";
  }
  void TearDown() override {
    // The base tear-down finalizes again, so the call has to put up with being repeated; here it
    // stops the platform before the test's X connection goes.
    ZELB_SYSTEM_Finalize();
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, and display is null
    // then.
    if (display) XCloseDisplay(display);
    unsetenv("KWTV_KEY_REPEAT");
    PlatformTest::TearDown();
  }

  // Starts the platform with a real window and returns its X id, which the test uses from its own
  // connection to the server. The checks are EXPECT because ASSERT returns without a value, which
  // this return type does not allow.
  Window startWindow(const std::string& script = "") {
    int rc = script.empty() ? ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks) : startWithScript(script, kCallbacks);
    EXPECT_EQ(ZELB_OK, rc);
    int id = 0;
    EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_GetDisplayId(&id));
    return static_cast<Window>(id);
  }

  // Builds the key event by hand and addresses it to the window, so the window needs no keyboard
  // focus. X events carry keycodes, hence the look-up of the keysym in the server's own keymap.
  // Without the flush the event could stay in Xlib's buffer while the test waits for its effect.
  void sendKey(Window window, KeySym keysym, int type) {
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.display = display;
    ev.xkey.window = window;
    ev.xkey.root = DefaultRootWindow(display);
    ev.xkey.time = CurrentTime;
    ev.xkey.same_screen = True;
    ev.xkey.keycode = XKeysymToKeycode(display, keysym);
    // The server hands the event to clients that selected this mask on the window, so the mask has
    // to match the event type.
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(display);
  }

  void sendButton(Window window, unsigned button, int type, int x, int y) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = display;
    ev.xbutton.window = window;
    ev.xbutton.root = DefaultRootWindow(display);
    ev.xbutton.button = button;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.same_screen = True;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    XFlush(display);
  }

  Display* display = nullptr;
};

TEST_F(X11Window, DisplayIdIsAViewable1280x720Window) {
  Window window = startWindow();
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
  EXPECT_EQ(1280, attributes.width);
  EXPECT_EQ(720, attributes.height);
  // IsViewable means that the window and all its ancestors are mapped. The test does not wait for
  // it, so the start must return only after the window is up.
  EXPECT_EQ(IsViewable, attributes.map_state);
}

// A program started at a real-time priority on one core (as a benchmark
// runs it) resizes its window: each resize waits for the server's reply
// while the event thread waits for events on the same core. Forked, so that
// the priority and the core stay the child's; the parent stops a child that
// has not ended after half a minute, which a working one does at once.
TEST_F(X11Window, ResizesReturnOnOneCoreAtARealTimePriority) {
  // Differs from the child's other exit codes (0 done, 1 failed start, 2 failed resize), so that
  // the parent can skip the test when the privilege is denied instead of failing it.
  constexpr int Refused = 77;
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_param priority{};
    priority.sched_priority = 1;
    // Done before the platform starts, because threads created later inherit the core and the
    // policy by default. Under SCHED_FIFO a thread keeps the core from others of its priority
    // until it blocks or yields, so an event thread that polled without blocking would starve the
    // resize.
    if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
      _exit(Refused);
    // The child reports through its exit code, since a GoogleTest failure recorded here would stay
    // in its own copy of the process. _exit also skips the exit handlers and static destructors
    // inherited from the parent.
    if (ZELB_SYSTEM_Initialize(0, nullptr, &kCallbacks) != ZELB_OK) _exit(1);
    // Widths alternate 1280, 1279, 1280 and so on, so each call after the first asks for a size
    // other than the last one.
    for (int i = 0; i < 40; ++i)
      if (ZELB_SYSTEM_SetResolution(static_cast<uint16_t>(1280 - i % 2), 720) != ZELB_OK) _exit(2);
    ZELB_SYSTEM_Finalize();
    _exit(0);
  }
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child still runs, so any other result, an error
  // included, ends the wait.
  if (!zelb_test::waitUntil([&] { return waitpid(child, &status, WNOHANG) != 0; }, 30s)) {
    kill(child, SIGKILL);
    // Reaps the killed child, so that no zombie is left behind.
    waitpid(child, &status, 0);
    FAIL() << "the resizes did not return: the event thread kept the core";
  }
  // The exit code means something only after a normal exit, so a child ended by a signal fails
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == Refused) GTEST_SKIP() << "this user may not run at a real-time priority";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(X11Window, KeyboardKeysBecomeRemoteKeysOnAnotherThread) {
  Window window = startWindow();
  sendKey(window, XK_Return, KeyPress);
  sendKey(window, XK_Return, KeyRelease);
  sendKey(window, XK_F1, KeyPress);
  // Nothing in the test pumps events, so the count can reach 3 only if the platform delivers them
  // from a thread of its own.
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 3; }));
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(ZELB_KEY_OK, static_cast<int>(seen[0].code));
  EXPECT_EQ(ZELB_KEY_COND_PRESSED, seen[0].condition);
  EXPECT_EQ(ZELB_KEY_COND_RELEASED, seen[1].condition);
  EXPECT_EQ(ZELB_KEY_RED, static_cast<int>(seen[2].code));
}

TEST_F(X11Window, HeldKeyRepeatsOnlyWhenAsked) {
  Window window = startWindow();
  sendKey(window, XK_Up, KeyPress);
  sendKey(window, XK_Up, KeyPress);  // what auto-repeat looks like
  sendKey(window, XK_Up, KeyRelease);
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 2; }));
  // The count also passes through 2 on its way to 3, so the pause gives an unwanted repeat time to
  // arrive before the exact check.
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(seenMutex);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(ZELB_KEY_COND_PRESSED, seen[0].condition);
  EXPECT_EQ(ZELB_KEY_COND_RELEASED, seen[1].condition);
}

TEST_F(X11Window, HeldKeyRepeatsAsCondition2WhenAsked) {
  // SetUp cleared this and TearDown clears it again, so the setting holds for this test alone.
  setenv("KWTV_KEY_REPEAT", "1", 1);
  Window window = startWindow();
  sendKey(window, XK_Up, KeyPress);
  sendKey(window, XK_Up, KeyPress);
  sendKey(window, XK_Up, KeyRelease);
  // The same three events as in the test above, but now the second press counts too.
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 3; }));
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(ZELB_KEY_COND_REPEATED, seen[1].condition);
  EXPECT_EQ(ZELB_KEY_UP, static_cast<int>(seen[1].code));
}

TEST_F(X11Window, MouseButtonsAndWheelBecomePointerCallbacks) {
  Window window = startWindow();
  sendButton(window, 1, ButtonPress, 100, 200);
  sendButton(window, 1, ButtonRelease, 100, 200);
  sendButton(window, 4, ButtonPress, 5, 6);
  sendButton(window, 4, ButtonRelease, 5, 6);  // a wheel turn is one event
  // Four events go in and three callbacks come out: press and release of button 1, then one for
  // the wheel, which X reports as button 4.
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 3; }));
  std::this_thread::sleep_for(30ms);
  std::lock_guard lock(seenMutex);
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ('m', seen[0].kind);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_KEY_POINTER_OK), seen[0].code);
  EXPECT_EQ(100, seen[0].x);
  EXPECT_EQ(200, seen[0].y);
  EXPECT_EQ(ZELB_KEY_COND_RELEASED, seen[1].condition);
  EXPECT_EQ(ZELB_KEY_COND_RELATIVE, seen[2].condition);
}

TEST_F(X11Window, ClosingTheWindowSendsMessage3) {
  Window window = startWindow();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  // This is the message a window manager sends when the user closes a window, so the test needs no
  // window manager to be running.
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  // With an empty mask the server sends the event to the client that created the window, whatever
  // events that client selected.
  XSendEvent(display, window, False, NoEventMask, &ev);
  XFlush(display);
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 1; }));
  std::lock_guard lock(seenMutex);
  EXPECT_EQ('g', seen[0].kind);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_MSG_TERMINATE), seen[0].code);
}

// The window losing the keyboard focus is the program going to the
// background (a pause message), getting it back the return (resume); a
// focus the window never lost sends nothing.
TEST_F(X11Window, FocusLossAndReturnSendPauseAndResume) {
  Window window = startWindow();
  // The window needs the focus before it can lose it. The server refuses the focus to a window
  // that is not viewable, so this also relies on the window being up already.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  // XSync returns once the server has carried out the request, which keeps the focus changes in
  // order.
  XSync(display, False);
  XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
  XSync(display, False);
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 1; }));
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 2; }));
  // The server's focus as the other windows of the server expect it.
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  // Handing the focus back to the server takes it from the window once more, hence a second pause
  // as the third event.
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenCount() == 3; }));
  std::lock_guard lock(seenMutex);
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ('g', seen[0].kind);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_MSG_PAUSE), seen[0].code);
  EXPECT_EQ('g', seen[1].kind);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_MSG_RESUME), seen[1].code);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_MSG_PAUSE), seen[2].code);
}

TEST_F(X11Window, ScreenshotHookWritesTheWindowAsPng) {
  std::string shot = scratch + "/shot.png";
  // The screenshot falls due at script time 1000, which leaves room to paint the window first.
  Window window = startWindow("1000 screenshot " + shot + "\n");
  // Paint the window ourselves: the hook reads pixels, whoever drew them.
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, 0x00ff00);
  XFillRectangle(display, window, gc, 0, 0, 1280, 720);
  XFreeGC(display, gc);
  XSync(display, False);
  // A file with some bytes in it may still be growing, so this shows only that the hook has
  // started writing.
  ASSERT_TRUE(zelb_test::waitUntil([&] { return !zelb_test::readFile(shot).empty(); }));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());  // the write has finished by now
  const test_support::PngImage image = test_support::readPng(shot);
  ASSERT_FALSE(image.pixels.empty());
  EXPECT_EQ(1280u, image.width);
  EXPECT_EQ(720u, image.height);
  // Row 360, column 640 at three bytes a pixel: (460800 + 640) * 3 = 1384320, the red byte of the
  // centre pixel.
  size_t centre = (360u * 1280u + 640u) * 3u;
  EXPECT_EQ(0, image.pixels[centre]);
  EXPECT_EQ(255, image.pixels[centre + 1]);
  EXPECT_EQ(0, image.pixels[centre + 2]);
}

}  // namespace
