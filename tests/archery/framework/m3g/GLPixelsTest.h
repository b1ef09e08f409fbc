#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "FrameworkTest.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Graphics3D.h"

// Drawing on a real OpenGL ES 1 context (Mesa, an off-screen EGL surface of
// the TV's size) through the framework's GL table, checked by reading
// pixels back.
namespace gl_pixels {

constexpr int32_t Width = 1280;
constexpr int32_t Height = 720;

inline kwtvGLTable realTable() {
  return kwtvGLTable{
#define REAL_GL_POINTER(result, name, params, args) &::name,
      KWTV_GL_ENTRIES(REAL_GL_POINTER)
#undef REAL_GL_POINTER
  };
}

struct Rgb {
  int r, g, b;
};

class GLPixelsTest : public FrameworkTest {
 protected:
  // The pictures are drawn off screen and need no window system. On the X
  // server that the other display tests' programs share, this suite's
  // display failed to initialise now and then (EGL error 3001) while those
  // programs started; Mesa's surfaceless platform, where it exists, keeps
  // the suite off that server.
  static EGLDisplay surfacelessDisplay() {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_platform_surfaceless") == nullptr)
      return EGL_NO_DISPLAY;
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  // One display and context for the whole suite: Mesa does not always
  // initialise a display again after it was terminated in the same process.
  static void SetUpTestSuite() {
    display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
      failure = "eglInitialize";
      return;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 16,
                                 EGL_NONE};
    EGLConfig config;
    EGLint found = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &found) || found != 1) {
      failure = "eglChooseConfig";
      return;
    }
    const EGLint size[] = {EGL_WIDTH, Width, EGL_HEIGHT, Height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT) failure = "the pbuffer or the context";
  }
  static void TearDownTestSuite() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  }
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_EQ(failure, nullptr) << failure << " failed, EGL error " << std::hex << eglGetError();
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
    kwtvGL::installTable(realTable());
    target.width = Width;
    target.height = Height;
    target.clipWidth = Width;
    target.clipHeight = Height;
    renderer = m3g_Graphics3D::getInstance(true);
  }
  void TearDown() override {
    m3g_Graphics3D::shutdown();
    kwtvGL::uninstallTable();
    FrameworkTest::TearDown();
  }
  // The pixel at (x, y), y counted down from the top as on the screen.
  static Rgb pixel(int x, int y) {
    uint8_t rgba[4] = {};
    glReadPixels(x, Height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return Rgb{rgba[0], rgba[1], rgba[2]};
  }
  static void expectNear(Rgb actual, Rgb expected, int tolerance, const char* where) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
  }

  static inline EGLDisplay display = EGL_NO_DISPLAY;
  static inline EGLSurface surface = EGL_NO_SURFACE;
  static inline EGLContext context = EGL_NO_CONTEXT;
  static inline const char* failure = nullptr;
  m3g_Surface target;
  m3g_Graphics3D* renderer = nullptr;
};

}  // namespace gl_pixels

using gl_pixels::GLPixelsTest;
using gl_pixels::Height;
using gl_pixels::Rgb;
using gl_pixels::Width;
