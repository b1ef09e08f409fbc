// The GL subsystem on Debian's Mesa with no display to connect to: the
// libraries load, eglInitialize fails, and the start gives up. A process of
// its own, since the display variables are taken away for all of it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "display_test_support.h"
#include "runtime/display/gl_subsystem.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_HAS_LSAN 1
#endif
#endif
#ifdef QV_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using display_test::DisplayRuntime;

class GLWithoutDisplay : public DisplayRuntime {
 protected:
  void SetUp() override {
    // Neither X nor Wayland: Mesa's EGL finds no display server.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    DisplayRuntime::SetUp();
    ASSERT_EQ(initSubsystems(kSubsystemSurface), 0);
  }
};

// Mesa's EGL allocates its record of the default display in eglGetDisplay
// and keeps it for the life of the process; no EGL call frees it. The
// library unloaded after the failed start would take the only pointer to
// it along.
TEST_F(GLWithoutDisplay, AFailedStartKeepsEglLoadedAndLeavesNothingUnreachable) {
  void* before = dlopen("libEGL.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_EQ(before, nullptr) << "nothing in this process loaded EGL before the start";

  EXPECT_EQ(initGL(), 1);
  EXPECT_EQ(glState().libraryHandles[0], nullptr) << "the failed start holds no handle";
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemGL));

  void* kept = dlopen("libEGL.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(kept, nullptr) << "EGL went away with the display record it allocated";
  if (kept != nullptr) dlclose(kept);

  // A second attempt finds the same state and fails the same way.
  EXPECT_EQ(initGL(), 1);
  EXPECT_EQ(glState().libraryHandles[0], nullptr);
#ifdef QV_TEST_HAS_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak report above names what the start left behind";
#endif
}

}  // namespace
