// One frame through the real start-up with a counting GL table over the
// system one: every GL call the start-up, the graphics adaptation and the
// frame make must pass through the table, so the counts are exact.
#include <gtest/gtest.h>

#include <memory>

#include "dk_Main.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "qv_GLCounter.h"

namespace {

std::unique_ptr<qvtest::GLCounter> g_counter;

// Binds and releases the window once on its first update and switches
// stereo on, so the start-up clears the window twice before the second
// update, which stops the program. The frame makes no GL call of its own.
class OneFrame : public dk_Frame {
 public:
  using dk_Frame::dk_Frame;

  void onCreate() override {
    kw_hal_m3g_OpenGLES_setHint("aa_disable", "true");
    kw_hal_m3g_OpenGLES_createContext(this);
  }
  void onDestroy() override {
    kw_hal_m3g_stereo3d_disable();
    kw_hal_m3g_OpenGLES_destroyContext(nullptr);
  }
  void onUpdate(const kw_vm_tagRenderTargetInfo& target) override {
    if (++updates == 1) {
      auto* info = const_cast<kw_vm_tagRenderTargetInfo*>(&target);
      bound = kw_hal_m3g_OpenGLES_bindTarget(info, KW_HAL_BIND_DEPTH);
      kw_hal_m3g_OpenGLES_releaseTarget(info);
      kw_hal_m3g_stereo3d_enable(1);
    } else {
      running = false;
    }
  }

  static int updates;
  static int bound;
};

int OneFrame::updates = 0;
int OneFrame::bound = 0;

TEST(GLFunnel, StartUpAndAdaptationCallsOfOneFrameAllReachTheTable) {
  char name[] = "platform_gl_funnel_test";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(dk_main(1, argv), 0);
  ASSERT_TRUE(g_counter);
  ASSERT_EQ(OneFrame::updates, 2);
  ASSERT_EQ(OneFrame::bound, 1) << "the window could not be bound";

  using F = qv::gl::Functions;
  // The frame's bind and the start-up's two clearing binds, each released
  // (finished and swapped) once.
  constexpr int binds = 3;
  EXPECT_EQ(g_counter->calls(&F::glBindFramebuffer), binds);
  EXPECT_EQ(g_counter->calls(&F::glClearDepthf), binds);
  EXPECT_EQ(g_counter->calls(&F::glFinish), binds);
  // Depth test on, dither off, scissor on; the depth flag keeps the test.
  EXPECT_EQ(g_counter->calls(&F::glEnable), 2 * binds);
  EXPECT_EQ(g_counter->calls(&F::glDisable), binds);
  // The start-up's clears when stereo was switched on.
  EXPECT_EQ(g_counter->calls(&F::glClear), 2);
  // A window target makes no framebuffer objects, so deletes nothing.
  EXPECT_EQ(g_counter->calls(&F::glGenFramebuffers), 0);
  EXPECT_EQ(g_counter->calls(&F::glDeleteFramebuffers), 0);
  EXPECT_EQ(g_counter->total(), 6 * binds + 2);
  g_counter.reset();
}

}  // namespace

// The test program's frame factory: the counter goes over the system table
// dk_main has just installed.
void dk_init(dk_InitData* p) {
  g_counter = std::make_unique<qvtest::GLCounter>();
  dk_initFrame<OneFrame>(p);
}
