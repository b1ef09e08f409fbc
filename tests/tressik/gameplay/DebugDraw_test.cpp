// The developer overlay in the TV window: the safe-area frame's pixels, the
// dimmed backdrop, and the packed colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DebugDraw.h"
#include "GameplayWindow.h"

namespace {

using gameplay_test::kHeight;
using gameplay_test::kWidth;
using gameplay_test::Pixels;
using gameplay_test::Window;

testing::Environment* const g_window = testing::AddGlobalTestEnvironment(new Window());

// The overlay drawn by `paint` over a black picture.
template <class Paint>
Pixels overlay(Paint paint) {
  Pixels pixels(size_t(kWidth) * kHeight * 4);
  Window::renderer->bindTarget(&Window::record, qv::IRenderer::DEPTH_BUFFER);
  qv::gl::Functions& gl = qv::gl::functions();
  gl.glViewport(0, 0, kWidth, kHeight);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_CULL_FACE);
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  paint();
  gl.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  Window::renderer->releaseTarget();
  return pixels;
}

// Rows from the bottom, as GL reads them.
const uint8_t* at(const Pixels& p, int x, int y) { return &p[(size_t(y) * kWidth + size_t(x)) * 4]; }

bool magenta(const Pixels& p, int x, int y) {
  const uint8_t* c = at(p, x, y);
  return c[0] > 200 && c[1] < 40 && c[2] > 200;
}

// Within a pixel of the place, for the rasteriser's rounding.
bool magentaNear(const Pixels& p, int x, int y) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (magenta(p, x + dx, y + dy)) return true;
  return false;
}

TEST(SafeArea, DrawsTheMagentaFrameAtTheTvsSafeRectangleWithItsDiagonals) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  const Pixels p = overlay([&] {
    d->init();
    debug_draw::SafeArea().draw(*d);
  });
  gameplay_test::writePng(std::string(DEBUG_SHOTS_DIR) + "/safe-area.png", p);
  // x = ±0.95 and y = −0.9388889 / 0.9111111 of the picture.
  const int left = 32, right = 1248, bottom = 22, top = 688;
  for (int y : {100, 360, 600}) {
    EXPECT_TRUE(magentaNear(p, left, y)) << y;
    EXPECT_TRUE(magentaNear(p, right, y)) << y;
  }
  for (int x : {200, 640, 1000}) {
    EXPECT_TRUE(magentaNear(p, x, bottom)) << x;
    EXPECT_TRUE(magentaNear(p, x, top)) << x;
  }
  // The diagonals cross in the frame's middle.
  EXPECT_TRUE(magentaNear(p, 640, (bottom + top) / 2));
  // Outside the frame and between its lines: nothing.
  for (const auto& [x, y] : {std::pair{10, 360}, std::pair{1270, 360}, std::pair{640, 5}, std::pair{640, 710},
                             std::pair{400, 300}, std::pair{900, 500}})
    EXPECT_EQ(at(p, x, y)[0] + at(p, x, y)[1] + at(p, x, y)[2], 0) << x << "," << y;
}

TEST(DebugDraw, TheBackdropDimsTheWholeViewportAndLinesDrawOverIt) {
  std::unique_ptr<IDebugDraw> d = createDebugDraw();
  const Pixels p = overlay([&] {
    d->init();
    d->clear();
    d->addQuadFullViewport();
    // Through the cleared lines' matrices a line along the view axis's
    // centre shows as a point: draw one across instead, in green.
    d->setProjection(glm::mat4(1.0f));
    d->setView(glm::mat4(1.0f));
    d->addLine(glm::vec3(-1, 0, 0), glm::vec3(1, 0, 0), 0xff00ff00u);
    d->draw();
  });
  // Over black: 63/255 of the backdrop's grey, added by the blend.
  const uint8_t* grey = at(p, 100, 100);
  EXPECT_NEAR(grey[0], 63, 2);
  EXPECT_NEAR(grey[1], 63, 2);
  EXPECT_NEAR(grey[2], 63, 2);
  bool green = false;
  for (int y = 358; y <= 362; ++y) green = green || (at(p, 640, y)[1] > 200 && at(p, 640, y)[0] < 100);
  EXPECT_TRUE(green);
}

TEST(DebugDraw, PackedColoursKeepRedInTheLowestByte) {
  EXPECT_EQ(debug_draw::unpackColour(0xff0000ffu), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(debug_draw::unpackColour(0xff00ff00u), glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(debug_draw::unpackColour(0xffff0000u), glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(debug_draw::unpackColour(0xffff00ffu), glm::vec4(1, 0, 1, 1));
}

}  // namespace
