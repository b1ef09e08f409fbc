/*
 * Checks that the menus' drawing passes through the debug hooks stored on the canvas. A recording
 * subclass of the debug tools counts camera calls and keeps the outlined boxes, yet still forwards
 * to its base, so the real effect can be measured as well. The tests switch an option, paint
 * through the canvas, a single label or a small two-item menu, and compare the records or the
 * renderer's state. Options must be set before the paint that is to show them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MenuTest.h"
#include "ap_DebugTools.h"
#include "ap_MenuItems.h"
#include "ap_TextLabel.h"
#include "jgp_Window.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/mid_Graphics.h"

namespace {

// Debug tools that record what the menus ask of them.
class RecordingTools : public ap_DebugTools {
 public:
  RecordingTools() : ap_DebugTools(0, 1280, 720) {}
  // The call must still reach the base: the camera test compares the renderer's matrix, which
  // would never change if this only counted.
  void applyFreeCamera(m3g_Transform* transform) override {
    ++cameraCalls;
    ap_DebugTools::applyFreeCamera(transform);
  }
  void drawDebugBox(m3g_Graphics3D* graphics, const m3g_Transform& m, float x, float y, float width,
                    float height) override {
    boxes.push_back({x, y, width, height});
    ap_DebugTools::drawDebugBox(graphics, m, x, y, width, height);
  }
  int32_t cameraCalls = 0;
  std::vector<std::vector<float>> boxes;
};

class MenuDebugTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    start();
    tools = new RecordingTools();
    // Stored after start(), so paints during startup are not counted and the first test can expect
    // exactly one call. The member is a plain pointer, usable while the canvas holds the object.
    com_store(&canvas()->debugTools, static_cast<ap_DebugHooks*>(tools));
  }
  RecordingTools* tools = nullptr;
};

TEST_F(MenuDebugTest, TheMenuCameraGoesThroughTheFreeCameraAtEveryPaint) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  canvas()->requestRepaint();
  canvas()->run();
  ASSERT_EQ(tools->cameraCalls, 1);
  float plain[16];
  renderer->cameraTransform.getArray(plain, 16);
  // Stepping forward along y with the free camera moves the view.
  tools->setOption(ap_DebugTools::FreeCamera, 1);
  // The press is never released, so the canvas's own step during run() may move the camera
  // further.
  tools->pointerPressed(640, 10);
  tools->update(16);
  tools->update(32);
  canvas()->requestRepaint();
  canvas()->run();
  EXPECT_EQ(tools->cameraCalls, 2);
  float moved[16];
  renderer->cameraTransform.getArray(moved, 16);
  // Sums the change over all 16 elements. A pure shift along y alters one element by the camera's
  // y, so the sum equals that y; a turn or a shift along another axis would add to it.
  float difference = 0.0f;
  for (int32_t i = 0; i < 16; ++i) difference += std::fabs(moved[i] - plain[i]);
  // The canvas steps the tools too: the view moved by where they are now.
  EXPECT_GT(tools->getCameraPosition()[1], 0.0f);
  EXPECT_NEAR(difference, tools->getCameraPosition()[1], 1e-3f);
}

TEST_F(MenuDebugTest, ABoxedLabelOutlinesItsBoxOnlyInTheTextAreasMode) {
  // The box mesh spans 0..2 by 0..1: x is ±50 * 0.02 + 1 and y is ±25 * 0.02 + 0.5.
  com_Ref<m3g_World> world =
      loadWorld(sceneBasics() +
                "vertexbuffer @vb positions=@quad bias=1,0.5,0 scale=0.02\n"
                "vertexarray @half size=2 components=3 values=-50,-25,0,50,-25,0,-50,25,0,50,25,0\n"
                "vertexbuffer @vb2 positions=@half bias=1,0.5,0 scale=0.02\n"
                "mesh @box name=tbox buffer=@vb2 submeshes=@ib:@ap\n"
                "mesh @clip name=tclip buffer=@vb submeshes=@ib:@ap tracks=@trk\n"
                "world @world children=@cam,@box,@clip camera=@cam\n");
  ASSERT_TRUE(world);
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"tbox", makeString(u"Name").get(), 17, true, nullptr, false));
  label->bindNodes(world.get());
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  // The recorded boxes add up over the loop, so the outlining mode 2 has to come last for the
  // counts 0, 0, 1.
  for (int32_t mode : {0, 1, 2}) {
    tools->setOption(ap_DebugTools::Areas, mode);
    label->paint(renderer, nullptr, 0, nullptr);
    EXPECT_EQ(tools->boxes.size(), mode == 2 ? 1u : 0u) << mode;
  }
  const ap_Rect box = label->getBox();
  EXPECT_EQ(tools->boxes[0], (std::vector<float>{static_cast<float>(box.x), static_cast<float>(box.y),
                                                 static_cast<float>(box.width), static_cast<float>(box.height)}));
  // An unboxed label has no box to outline.
  com_Ref<ap_TextLabel> plain(new ap_TextLabel(u"tbox", makeString(u"Name").get(), 17, false, nullptr, false));
  plain->bindNodes(world.get());
  // The mode is still 2 here, so the unchanged count is due to the label's missing box.
  plain->paint(renderer, nullptr, 0, nullptr);
  EXPECT_EQ(tools->boxes.size(), 1u);
}

// A menu with two items whose touch rectangles are given.
class TwoItemMenu : public ap_MenuBase {
 public:
  explicit TwoItemMenu(jgp_WindowBase* root) : ap_MenuBase(root, -1) {
    com_store(&m_items, new ap_MenuItemContainer(nullptr, 2));
    const float rects[2][4] = {{-0.5f, -0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.25f, 0.25f}};
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t c = 0; c < 4; ++c) m_items->getItem(i)->rect[c] = rects[i][c];
  }
};

TEST_F(MenuDebugTest, TheTouchAreasModeFillsEveryItemsRectangleInTranslucentCyan) {
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<TwoItemMenu> menu(new TwoItemMenu(root.get()));
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  mid_Graphics* graphics = canvas()->getScreenGraphics();
  ASSERT_NE(graphics, nullptr);
  // The filling mode 1 comes last; run earlier, its colour could linger in the batch and spoil the
  // checks of the other modes.
  for (int32_t mode : {0, 2, 1}) {
    tools->setOption(ap_DebugTools::Areas, mode);
    renderer->bindTarget(graphics->getSurface());
    // Empties the batch first, so the render count covers this paint alone.
    renderer->flush();
    menu->paintContent(graphics);
    m3g_ImageRenderer* batch = renderer->imageRenderer;
    ASSERT_NE(batch, nullptr);
    if (mode != 1) {
      EXPECT_NE(batch->color, static_cast<int32_t>(0x8000FFFFu)) << mode;
      continue;
    }
    // Both rectangles queued as screen sprites of cyan at alpha 128.
    EXPECT_EQ(batch->color, static_cast<int32_t>(0x8000FFFFu));
    EXPECT_EQ(batch->lastDrawType_, m3g_ImageRenderer::ScreenSprites);
    EXPECT_EQ(batch->renderCount, 2);
  }
  // The fill must put back white and full alpha, or whatever is drawn next would be tinted.
  EXPECT_EQ(graphics->getColor(), 0xFFFFFF);
  EXPECT_EQ(graphics->getAlpha(), 255);
  menu->setParent(nullptr);
}

}  // namespace
