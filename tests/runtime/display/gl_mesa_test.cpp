// The GL subsystem on Debian's Mesa and an X window standing for the TV's
// display: which of the 263 names each library set binds, the GL_VERSION
// rewrite, the version fallback, and the surface's presentation on screen,
// read back from the window and compared with the expected picture pixel
// for pixel.
// GoogleTest before X11: X11 defines None and Bool as macros, which break
// GoogleTest's headers where no precompiled header brought them in first.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display_test_support.h"
#include "expected_picture.h"
#include "runtime/display/gl_binding.h"
#include "runtime/display/gl_subsystem.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/api_table.h"

namespace {

using display_test::DisplayRuntime;

// Names of slots 0 to 144 that GL ES 2.0 does not have: the fixed-function
// pipeline (matrices, lights, materials, fog, texture environments,
// client-side arrays), the 16.16 fixed-point variants, and the point-size
// array of the extension.
const std::set<std::string> kGlesOneOnly = {"glAlphaFunc",
                                            "glClipPlanef",
                                            "glColor4f",
                                            "glFogf",
                                            "glFogfv",
                                            "glFrustumf",
                                            "glGetClipPlanef",
                                            "glGetLightfv",
                                            "glGetMaterialfv",
                                            "glGetTexEnvfv",
                                            "glLightModelf",
                                            "glLightModelfv",
                                            "glLightf",
                                            "glLightfv",
                                            "glLoadMatrixf",
                                            "glMaterialf",
                                            "glMaterialfv",
                                            "glMultMatrixf",
                                            "glMultiTexCoord4f",
                                            "glNormal3f",
                                            "glOrthof",
                                            "glPointParameterf",
                                            "glPointParameterfv",
                                            "glPointSize",
                                            "glRotatef",
                                            "glScalef",
                                            "glTexEnvf",
                                            "glTexEnvfv",
                                            "glTranslatef",
                                            "glAlphaFuncx",
                                            "glClearColorx",
                                            "glClearDepthx",
                                            "glClientActiveTexture",
                                            "glClipPlanex",
                                            "glColor4ub",
                                            "glColor4x",
                                            "glColorPointer",
                                            "glDepthRangex",
                                            "glDisableClientState",
                                            "glEnableClientState",
                                            "glFogx",
                                            "glFogxv",
                                            "glFrustumx",
                                            "glGetClipPlanex",
                                            "glGetFixedv",
                                            "glGetLightxv",
                                            "glGetMaterialxv",
                                            "glGetTexEnviv",
                                            "glGetTexEnvxv",
                                            "glGetTexParameterxv",
                                            "glLightModelx",
                                            "glLightModelxv",
                                            "glLightx",
                                            "glLightxv",
                                            "glLineWidthx",
                                            "glLoadIdentity",
                                            "glLoadMatrixx",
                                            "glLogicOp",
                                            "glMaterialx",
                                            "glMaterialxv",
                                            "glMatrixMode",
                                            "glMultMatrixx",
                                            "glMultiTexCoord4x",
                                            "glNormal3x",
                                            "glNormalPointer",
                                            "glOrthox",
                                            "glPointParameterx",
                                            "glPointParameterxv",
                                            "glPointSizex",
                                            "glPolygonOffsetx",
                                            "glPopMatrix",
                                            "glPushMatrix",
                                            "glRotatex",
                                            "glSampleCoveragex",
                                            "glScalex",
                                            "glShadeModel",
                                            "glTexCoordPointer",
                                            "glTexEnvi",
                                            "glTexEnvx",
                                            "glTexEnviv",
                                            "glTexEnvxv",
                                            "glTexParameterx",
                                            "glTexParameterxv",
                                            "glTranslatex",
                                            "glVertexPointer",
                                            "glPointSizePointerOES"};

std::set<std::string> unboundNames() {
  std::set<std::string> names;
  const auto unavailable = reinterpret_cast<GlFunction>(&unavailableApiEntry);
  for (int32_t slot = 0; slot < kGlBindingCount; ++slot) {
    if (glBindingTable[slot] == unavailable) names.insert(kGlBindingNames[slot]);
  }
  return names;
}

// The window the TV's display id names.
unsigned long windowId = 0;

// Fixture for the real Mesa libraries. Tests that only look at the binding table call startGL()
// alone. Tests that draw call openWindow() first, because the display id service answers with an
// error until a window exists.
class GLOnMesa : public DisplayRuntime {
 protected:
  void SetUp() override {
    DisplayRuntime::SetUp();
    // The id lives outside the fixture and so outlasts each test. Without the reset, a test that
    // opens no window would hand out the id of one that an earlier test has destroyed.
    windowId = 0;
    // The lambda captures nothing and reads windowId when it is called, not when it is installed.
    // A window opened after SetUp is therefore still the one reported.
    services_.set(&HostServices::platformDisplayId, [](int32_t* id) {
      // Nonzero is the failure answer, and *id stays untouched. Tests without a window take this
      // path, and their GL start is still expected to succeed.
      if (windowId == 0) return 1;
      *id = static_cast<int32_t>(windowId);
      return 0;
    });
  }
  void TearDown() override {
    // The base class goes first, so that whatever it still does to the runtime finds the window
    // and the X connection alive.
    DisplayRuntime::TearDown();
    // display_ stays null in tests that open no window and when XOpenDisplay fails. Xlib calls on
    // a null display would crash.
    if (display_ != nullptr) {
      XDestroyWindow(display_, windowId);
      XCloseDisplay(display_);
    }
  }
  // An ASSERT inside a helper leaves only the helper, not the test that called it. Callers
  // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without GL. The
  // surface subsystem starts before GL, and GL's state is checked separately rather than inferred
  // from the zero that initSubsystems returns.
  void startGL() {
    ASSERT_EQ(initSubsystems(kSubsystemSurface), 0);
    ASSERT_EQ(initSubsystems(kSubsystemGL), 0);
    ASSERT_TRUE(isSubsystemInitialised(kSubsystemGL)) << "no GL: run under an X server";
  }
  void openWindow() {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "run under an X server";
    // The 1280 by 720 size without a border has to match the rectangle compareWindow() reads.
    // XGetImage fails with a BadMatch error when asked for pixels outside the window.
    windowId = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1280, 720, 0, 0, 0);
    // StructureNotifyMask must be selected before the window is mapped. Selected afterwards, the
    // MapNotify event could already have passed, and the loop below would wait for it forever.
    XSelectInput(display_, windowId, StructureNotifyMask);
    XMapWindow(display_, windowId);
    // Drawing into a window that is not mapped yet is lost.
    for (XEvent event; XNextEvent(display_, &event) == 0 && event.type != MapNotify;) {
    }
  }

  // The test's own connection to the X server, separate from the one EGL uses. Null until
  // openWindow() succeeds; TearDown closes it.
  Display* display_ = nullptr;
};

// Runs on the default settings and needs no window, since binding names takes no drawing surface.
// The equality works both ways: a GL ES 2 function that fails to bind and a GL ES 1 name that
// unexpectedly binds both fail the test.
TEST_F(GLOnMesa, TheGlesTwoSetBindsEverythingButGlesOneOnlyNames) {
  ASSERT_NO_FATAL_FAILURE(startGL());
  EXPECT_EQ(unboundNames(), kGlesOneOnly);
}

// The extra library joins the GL ES 2 set as its third entry, so a name the earlier libraries lack
// can still be found in it. That covers the whole of kGlesOneOnly, and an empty set is left.
TEST_F(GLOnMesa, WithTheGlesOneLibraryAddedEveryNameResolves) {
  set("SimulGles2Lib3", "libGLESv1_CM.so");
  ASSERT_NO_FATAL_FAILURE(startGL());
  EXPECT_EQ(unboundNames(), std::set<std::string>{});
}

TEST_F(GLOnMesa, TheGlesOneSetLacksExactlyTheGlesTwoFunctions) {
  set("SysGlesVersion", "1");
  ASSERT_NO_FATAL_FAILURE(startGL());
  std::set<std::string> esTwo;
  // The range is half open: it starts at the first GL ES 2 slot and stops before the first EGL
  // slot. Equality with this set also requires each slot below it and each EGL slot from
  // kFirstEglSlot up to be bound.
  for (int32_t slot = kFirstEsTwoSlot; slot < kFirstEglSlot; ++slot) esTwo.insert(kGlBindingNames[slot]);
  EXPECT_EQ(unboundNames(), esTwo);
}

// With the first GL ES 2 library missing, the start falls back to the GL ES 1 set. The reported
// version follows the setting, not the set that was loaded, so it still reads 2. The two slots
// checked below show which set it was: glVertexPointer belongs to GL ES 1 alone and glCreateShader
// to GL ES 2 alone.
TEST_F(GLOnMesa, WithoutTheGlesTwoLibraryTheGlesOneSetLoadsAndTheVersionStillReadsTwo) {
  set("SimulGles2Lib1", "/no/such/libGLESv2.so");
  ASSERT_NO_FATAL_FAILURE(startGL());
  EXPECT_EQ(getGLProperty(0), kGlesVersion2);
  EXPECT_NE(glBindingTable[kGlSlot_glVertexPointer], reinterpret_cast<GlFunction>(&unavailableApiEntry));
  EXPECT_EQ(glBindingTable[kGlSlot_glCreateShader], reinterpret_cast<GlFunction>(&unavailableApiEntry));
}

TEST_F(GLOnMesa, GlVersionNamesTwoPointZeroInTheHostsContext) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_NO_FATAL_FAILURE(startGL());
  ASSERT_EQ(presentSurface(), 0);
  // glGetString returns null without a current context, and building a std::string from null is
  // undefined. This has to stop the test before the two strings are made.
  ASSERT_TRUE(glState().contextCurrent) << "the first present makes the host's context current";
  const std::string driver = reinterpret_cast<const char*>(gl::glGetString(kGlVersion));
  const std::string answer = reinterpret_cast<const char*>(k7rGlGetString(kGlVersion));
  // rfind with position 0 can match only at the very start, so this is a prefix test. It also
  // guarantees that the text is long enough for the substr below.
  ASSERT_EQ(driver.rfind("OpenGL ES 3.", 0), 0u) << driver;
  // Only the length of the literal counts, 13 characters, so any one-digit minor version works. A
  // driver text "OpenGL ES 3.1 Mesa" leaves " Mesa" after the cut, and the expected answer is
  // "OpenGL ES 2.0 Mesa".
  EXPECT_EQ(answer, "OpenGL ES 2.0" + driver.substr(std::strlen("OpenGL ES 3.2"))) << driver;
}

// A plain TEST, as it checks arithmetic only and needs neither GL nor an X server. The window
// comparison relies on widen(), so its error is bounded here.
TEST(ExpectedPicture, MesasWideningIsGlsFormulaToWithinOneStep) {
  for (int bits : {5, 6}) {
    const uint32_t maximum = (1u << bits) - 1;
    for (uint32_t value = 0; value <= maximum; ++value) {
      // GL maps an n-bit channel to value / (2^n - 1). For 5 bits the maximum is 31, so value 3
      // gives 3 * 255 / 31 = 24.68, rounded to 25, and results from 24 to 26 pass. Both ends of
      // the range must be exact, as checked after the loop.
      const long exact = std::lround(value * 255.0 / maximum);
      EXPECT_LE(std::labs(expected_picture::widen(value, bits) - exact), 1) << bits << " bits, " << value;
    }
    EXPECT_EQ(expected_picture::widen(0, bits), 0);
    EXPECT_EQ(expected_picture::widen(maximum, bits), 255);
  }
}

// Fills the surface with picture frame `frame` as the test image does.
void fillFrame(int32_t frame) {
  // Pointer and properties are read afresh on each call, because every frame reconfigures the
  // surface first. The pitch is added to a byte pointer, so it counts bytes and may exceed width *
  // bytes; padding at the end of a row is left alone.
  auto* row = static_cast<uint8_t*>(getSurfacePointer());
  const int32_t width = getSurfaceProperty(0), height = getSurfaceProperty(1), pitch = getSurfaceProperty(2);
  const auto type = static_cast<uint32_t>(getSurfaceProperty(3));
  const int32_t bytes = bytesPerPixel(type);
  for (int32_t y = 0; y < height; ++y, row += pitch) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t rgb[3];
      picturePatternColour(x, y, frame, rgb);
      uint32_t value = packPixel(type, rgb[0], rgb[1], rgb[2]);
      // Stores the packed pixel lowest byte first, as many bytes as the type has. A 16-bit value
      // 0xF800 is written as 00 and then F8.
      for (int32_t b = 0; b < bytes; ++b, value >>= 8) row[x * bytes + b] = static_cast<uint8_t>(value);
    }
  }
}

// One way to reach the screen: the GL ES version set for the runtime, and whether a context made
// through the game's EGL entries is current before the first present. The name becomes the suffix
// of the test's name, so it must be unique and free of spaces and punctuation.
struct PresentMode {
  const char* name;
  int32_t glesVersion;
  bool gameContext;
};

class PresentOnMesa : public GLOnMesa, public ::testing::WithParamInterface<PresentMode> {
 protected:
  // The window's pixels against the expected picture: the number that
  // differ, and the first of them described.
  size_t compareWindow(int32_t frame, std::string* first) {
    // EGL's window size is a round trip on its own connection to the X
    // server: the picture it sent before is there once the answer is.
    EGLint width = 0;
    gl::eglQuerySurface(glState().currentDisplay, glState().currentDrawSurface, 0x3057, &width);
    // XGetImage gives null on failure. The loop condition then skips the comparison, and the
    // function returns SIZE_MAX, so an unreadable window cannot pass for one with no differences.
    XImage* image = XGetImage(display_, windowId, 0, 0, 1280, 720, AllPlanes, ZPixmap);
    size_t differing = 0;
    for (int32_t y = 0; image != nullptr && y < 720; ++y) {
      for (int32_t x = 0; x < 1280; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        // Takes the pixel as red, green and blue bytes from high to low, the usual 24-bit
        // TrueColor layout. 0xFF8040 becomes 255, 128, 64, and the casts drop whatever lies above
        // each byte.
        const expected_picture::Rgb seen{static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                                         static_cast<uint8_t>(pixel)};
        const expected_picture::Rgb want = expected_picture::screenPixel(frame, x, y);
        if (seen == want) continue;
        // The increment comes after the test, so only the first differing pixel is described while
        // the count goes on. Rows are scanned from the top, so that is the topmost one, and the
        // leftmost in its row.
        if (differing++ == 0) {
          *first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(seen.red) + "," +
                   std::to_string(seen.green) + "," + std::to_string(seen.blue) + ", expected " +
                   std::to_string(want.red) + "," + std::to_string(want.green) + "," + std::to_string(want.blue);
        }
      }
    }
    if (image != nullptr) XDestroyImage(image);
    return image != nullptr ? differing : SIZE_MAX;
  }
};

// The window must exist before the start and before any EGL surface is made for it. All frames
// then run through one GL session, so each step also tests reconfiguring the surface after a
// different frame has been shown.
TEST_P(PresentOnMesa, EveryFrameOnScreenIsTheExpectedPicture) {
  const PresentMode& mode = GetParam();
  set("SysGlesVersion", std::to_string(mode.glesVersion));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_NO_FATAL_FAILURE(startGL());
  if (mode.gameContext) {
    const EGLDisplay display = k7rEglGetDisplay(nullptr);
    ASSERT_EQ(k7rEglInitialize(display, nullptr, nullptr), 1u);
    // Pairs of attribute and value, closed by kEglNone. The sizes are minimums, so EGL may answer
    // with deeper colours than 5-6-5. The renderable type has to agree with the version asked of
    // the context below, or the context could not be created.
    const EGLint wanted[] = {kEglRedSize,
                             5,
                             kEglGreenSize,
                             6,
                             kEglBlueSize,
                             5,
                             kEglDepthSize,
                             16,
                             kEglSurfaceType,
                             kEglWindowBit,
                             kEglRenderableType,
                             mode.glesVersion == 2 ? kEglOpenGlEs2Bit : kEglOpenGlEsBit,
                             kEglNone};
    EGLConfig config = nullptr;
    EGLint found = 0;
    ASSERT_EQ(gl::eglChooseConfig(display, wanted, &config, 1, &found), 1u);
    const EGLint attributes[] = {kEglContextClientVersion, mode.glesVersion, kEglNone};
    const EGLContext context = k7rEglCreateContext(display, config, nullptr, attributes);
    const EGLSurface surface =
        k7rEglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(getGLNativeDisplay()), nullptr);
    // The wrapper accepts only the context created last through the table, so nothing may create
    // another one between eglCreateContext and here.
    ASSERT_EQ(k7rEglMakeCurrent(display, surface, surface, context), 1u);
    // Magenta is laid down in the game's window buffer before the host draws. Where the picture
    // failed to cover it, the colour would show up as a difference in the comparison.
    gl::glClearColor(1, 0, 1, 1);
    gl::glClear(kGlColorBufferBit);
  }
  for (int32_t frame = 0; frame < PICTURE_FRAME_COUNT; ++frame) {
    ASSERT_EQ(configureSurface(static_cast<uint32_t>(kPictureFrames[frame][0]), 0, nullptr, kPictureFrames[frame][1]),
              0);
    fillFrame(frame);
    EXPECT_EQ(presentSurface(), 0);
    // The second call is needed on the host's own path: its very first present only sets up EGL
    // and shows nothing. On later frames it checks that presenting an unchanged surface again
    // leaves the same picture.
    EXPECT_EQ(presentSurface(), 0);
    std::string first;
    EXPECT_EQ(compareWindow(frame, &first), 0u) << mode.name << " frame " << frame << ": " << first;
  }
}

// Covers both GL ES versions, each with the host's own context and with a game's. The last
// argument replaces the numeric suffix with the mode's name, giving test names that end in
// /GlesOne, for example.
INSTANTIATE_TEST_SUITE_P(Paths, PresentOnMesa,
                         ::testing::Values(PresentMode{"GlesTwo", 2, false}, PresentMode{"GlesOne", 1, false},
                                           PresentMode{"GameContext", 2, true},
                                           PresentMode{"GameContextGlesOne", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
