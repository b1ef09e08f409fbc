// Raster text drawn by the renderer into the 1280 x 720 TV window through
// the world's render list, read back with glReadPixels: the slot colour
// fills exactly the glyph boxes, and a crop cuts a glyph in two.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qv_Camera.h"
#include "qv_CropMesh.h"
#include "qv_FontWriter.h"
#include "qv_GL.h"
#include "qv_Mesh.h"
#include "qv_RasterText.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_TestSupport.h"
#include "qv_TestWindow.h"
#include "qv_VertexArray.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;
using qvtest::cropMesh;
using qvtest::TestWindow;

// Text pixel (x, y), y downward, lands on window pixel (kLeft + x,
// kTop - 1 - y) counted from the bottom.
constexpr int kLeft = 100;
constexpr int kTop = 620;

// "A" and "B": solid white cells 40 wide and 30 high, side by side.
intrusive_ptr<qv::RasterFontImpl> solidFont() {
  qvtool::FontDesc desc;
  desc.charHeight = 30;
  desc.lineHeight = 30;
  for (int32_t code : {'A', 'B'}) {
    qvtool::FontGlyph g;
    g.code = code;
    g.width = 40;
    desc.glyphs.push_back(g);
  }
  const qvtool::Bytes file = qvtool::writeRasterFont(desc);
  return qv::loadRasterFont(file.data(), uint32_t(file.size()));
}

// Places a node so that its pixel space maps onto the window: x to the
// right, y down from kTop, in front of a screen camera.
void placeOnScreen(qv::SceneNodeImpl& node) {
  node.setScale(1.0f, -1.0f, 1.0f);
  node.setTranslation(float(kLeft), float(kTop), 1.5f);
}

class RasterTextDraw : public testing::Test {
 protected:
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  // The world: a screen camera and the text "AB" in red.
  void SetUp() override {
    world = makeObject<qv::SceneImpl>();
    auto camera = makeObject<qv::CameraImpl>();
    camera->setScreen(0.0f, 0.0f, 1280.0f, 720.0f);
    world->addChild(camera);
    world->setActiveCamera(camera);
    text = makeObject<qv::RasterTextImpl>();
    text->setFont(0, solidFont(), int32_t(0xFFFF0000u));
    const int16_t ab[2] = {'A', 'B'};
    text->setText(ab, 2);
    placeOnScreen(*text);
    world->addChild(text);
  }

  // Draws and compares every pixel of the text's surroundings with the
  // box [0, redRight) x [0, 30): red inside, black outside.
  void expectRedExactlyIn(int redRight) {
    renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
    renderer->render(world.get());
    const int x0 = -5, y0 = -5, w = 95, h = 45;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    // Window rows from the bottom: text row y is window row kTop - 1 - y.
    qv::gl::functions().glReadPixels(kLeft + x0, kTop - y0 - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(qv::gl::functions().glGetError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const int row = (kTop - 1 - y) - (kTop - y0 - h);
        const uint8_t* p = &pixels[(size_t(row) * size_t(w) + size_t(x - x0)) * 4];
        const bool inside = x >= 0 && x < redRight && y >= 0 && y < 30;
        const std::array<int, 3> want = inside ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 0};
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
          if (++wrong <= 5)
            ADD_FAILURE() << "text pixel " << x << "," << y << ": " << int(p[0]) << "," << int(p[1]) << ","
                          << int(p[2]);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  intrusive_ptr<qv::SceneImpl> world;
  intrusive_ptr<qv::RasterTextImpl> text;
  static inline intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

TEST_F(RasterTextDraw, SlotColourFillsExactlyTheGlyphBoxes) {
  ASSERT_EQ(text->getRenderableCount(), 1);
  expectRedExactlyIn(80);
  EXPECT_EQ(renderer->prof_getRendererStats()->drawCount, 1);
}

TEST_F(RasterTextDraw, CropThroughTheMiddleOfBRemovesItsRightHalf) {
  auto mesh = cropMesh(-1000.0f, 60.0f, -1000.0f, 1000.0f);
  placeOnScreen(*mesh);
  world->addChild(mesh);
  text->crop(mesh);
  expectRedExactlyIn(60);
}

TEST_F(RasterTextDraw, EmptyTextDrawsNothing) {
  text->setText(nullptr, 0);
  EXPECT_EQ(text->getRenderableCount(), 0);
  expectRedExactlyIn(0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
