// Renderers one after another in one process, as a program that makes a
// second frame does: each draws into the window while it is the newest,
// whichever ends first.
#include <gtest/gtest.h>

#include <array>

#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_TestWindow.h"

namespace {

class RendererInstances : public testing::Test {
 protected:
  static void SetUpTestSuite() { qvtest::openTestWindow(&window); }
  static void TearDownTestSuite() { qvtest::closeTestWindow(); }

  // Binds the window through the renderer, fills it with the colour and
  // reads its centre back before presenting.
  static std::array<int, 4> fill(qv::RendererImpl& renderer, float red, float green, float blue) {
    renderer.bindTarget(&window, qv::IRenderer::DEPTH_BUFFER);
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glClearColor(red, green, blue, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    const std::array<int, 4> pixel = qvtest::readPixel(640, 360);
    renderer.releaseTarget();
    return pixel;
  }

  static inline kw_vm_tagRenderTargetInfo window{};
};

using Pixel = std::array<int, 4>;

TEST_F(RendererInstances, ASecondRendererDrawsAndKeepsDrawingWhenTheFirstEnds) {
  auto first = qv::makeObject<qv::RendererImpl>();
  EXPECT_EQ(fill(*first, 1, 0, 0), (Pixel{255, 0, 0, 255}));
  auto second = qv::makeObject<qv::RendererImpl>();
  EXPECT_EQ(qv::RendererImpl::getInstance(), second.get());
  EXPECT_EQ(fill(*second, 0, 1, 0), (Pixel{0, 255, 0, 255}));
  first.reset();
  EXPECT_EQ(qv::RendererImpl::getInstance(), second.get());
  EXPECT_EQ(fill(*second, 0, 0, 1), (Pixel{0, 0, 255, 255}));
}

TEST_F(RendererInstances, ARendererMadeAfterTheLastEndedDraws) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto renderer = qv::makeObject<qv::RendererImpl>();
    EXPECT_EQ(fill(*renderer, 1, 1, 0), (Pixel{255, 255, 0, 255}));
  }
}

}  // namespace
