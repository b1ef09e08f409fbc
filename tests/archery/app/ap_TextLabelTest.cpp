/*
 * Tests how ap_TextLabel reads a scale from its text, takes its place from a scene and blinks its
 * cursor. The layout tests build a small world, let bindNodes() look up the meshes by name, and
 * compare the box and clip rectangle with the size of those meshes. The cursor test drives
 * tickCursor() by setting the shared frame time by hand.
 */
#include <gtest/gtest.h>

#include "MenuTest.h"
#include "ap_TextLabel.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"

namespace {

class TextLabelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    start();
  }
  static com_Ref<mid_String> text(const char16_t* t) { return makeString(t); }
  // A mesh "tbox" two units wide and one high, centred at (1, 0.5), and
  // "tclip" two by two around the same centre.
  static com_Ref<m3g_World> boxScene() {
    // The corners follow from value × scale + bias: x is ±50 × 0.02 + 1, so 0 and 2, and y is ±25
    // × 0.02 + 0.5, so 0 and 1. The names not defined here, such as @quad, @ib and @cam, have to
    // come from sceneBasics().
    return loadWorld(sceneBasics() +
                     "vertexbuffer @vb positions=@quad bias=1,0.5,0 scale=0.02\n"
                     "vertexarray @half size=2 components=3 values=-50,-25,0,50,-25,0,-50,25,0,50,25,0\n"
                     "vertexbuffer @vb2 positions=@half bias=1,0.5,0 scale=0.02\n"
                     "mesh @box name=tbox buffer=@vb2 submeshes=@ib:@ap\n"
                     "mesh @clip name=tclip buffer=@vb submeshes=@ib:@ap tracks=@trk\n"
                     "world @world children=@cam,@box,@clip camera=@cam\n");
  }
};

struct PrefixCase {
  const char16_t* text;
  const char16_t* shown;
  float scale;
};
class PrefixTest : public TextLabelTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixTest, AScalePrefixIsReadOnlyWhenWellFormed) {
  // Nothing is bound to a scene here, so the prefix must already be taken off without one.
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"tbox", text(GetParam().text).get(), 17, false, nullptr, false));
  EXPECT_EQ(toU16(label->getText()), std::u16string(GetParam().shown));
  EXPECT_EQ(label->getTextScale(), GetParam().scale);
}

// The number between the two pairs of $$ is a percentage. If it is zero or not a number, or the
// closing pair is missing or incomplete, the whole string stays as the text and the scale is 1. A
// prefix with nothing behind it is valid and leaves an empty text.
INSTANTIATE_TEST_SUITE_P(Table, PrefixTest,
                         ::testing::Values(PrefixCase{u"$$67$$Arrow", u"Arrow", 0.67f},
                                           PrefixCase{u"$$75$$", u"", 0.75f}, PrefixCase{u"$$150$$Big", u"Big", 1.5f},
                                           PrefixCase{u"$$0$$Arrow", u"$$0$$Arrow", 1.0f},
                                           PrefixCase{u"$$x$$Arrow", u"$$x$$Arrow", 1.0f},
                                           PrefixCase{u"$$67 Arrow", u"$$67 Arrow", 1.0f},
                                           PrefixCase{u"$$67$Arrow", u"$$67$Arrow", 1.0f},
                                           PrefixCase{u"$$7$", u"$$7$", 1.0f}, PrefixCase{u"Plain", u"Plain", 1.0f}));

TEST_F(TextLabelTest, ABoxedLabelTakesItsBoxFromTheMeshAndKeepsItsSceneSizeWhenScaled) {
  com_Ref<m3g_World> world = boxScene();
  ASSERT_TRUE(world);
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"tbox", text(u"Name").get(), 17, true, u"tclip", true));
  label->bindNodes(world.get());
  com_Ref<m3g_Node> node;
  label->getTextNode(node.slot());
  ASSERT_TRUE(node);
  // Binding turns off the drawing of the mesh itself; the label still takes its measures from it.
  EXPECT_FALSE(node->isRenderingEnabled());
  // x 0..2, y 0..1 scene units; glyph y points down.
  const ap_Rect box = label->getBox();
  EXPECT_EQ(box.x, 0);
  // The top edge at y = 1 becomes the negative start of the box, because y is turned round.
  EXPECT_EQ(box.y, -static_cast<int32_t>(1.0f * ap_TextLabel::UnitScale));
  EXPECT_EQ(box.width, static_cast<int32_t>(2.0f * ap_TextLabel::UnitScale));
  EXPECT_EQ(box.height, static_cast<int32_t>(1.0f * ap_TextLabel::UnitScale));
  const ap_Rect clip = label->getClipRect();
  EXPECT_EQ(clip.height, static_cast<int32_t>(2.0f * ap_TextLabel::UnitScale));
  // The clip mesh is 2 high around y = 0.5, so its top edge lies at 1.5.
  EXPECT_EQ(clip.y, -static_cast<int32_t>(1.5f * ap_TextLabel::UnitScale));
  label->setScale(0.75f);
  // The box is kept in the label's own units. Drawn at 0.75 it has to be 1 / 0.75 = 1.33 times as
  // wide to cover the same 2 scene units.
  EXPECT_EQ(label->getBox().width, static_cast<int32_t>(1.0f / 0.75f * (2.0f * ap_TextLabel::UnitScale)));
  label->unbind();
  label->getTextNode(node.slot());
  EXPECT_FALSE(node);
}

TEST_F(TextLabelTest, WithoutItsNodeNothingIsLaidOutAndAMissingClipKeepsNoClipping) {
  com_Ref<m3g_World> world = boxScene();
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"nothere", text(u"Name").get(), 17, true, u"noclip", false));
  label->bindNodes(world.get());
  com_Ref<m3g_Node> node;
  label->getTextNode(node.slot());
  EXPECT_FALSE(node);
  // A width of -1 stands for no clipping.
  EXPECT_EQ(label->getClipRect().width, -1);
  EXPECT_EQ(label->getTextHeight(), 0);
}

TEST_F(TextLabelTest, TheCursorBlinksEvery200MillisecondsOfFrameTime) {
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"tbox", text(u"A").get(), 17, true, nullptr, true));
  com_Ref<ap_TextLabel> plain(new ap_TextLabel(u"tbox", text(u"A").get(), 17, false, nullptr, true));
  EXPECT_TRUE(label->isCursorVisible());
  canvas()->run();  // paints and clears the repaint flag
  // A static value that the labels read on each tick. Two ticks of 100 add up to the 200 at which
  // the cursor toggles, and only the toggle asks for a repaint.
  ap_GameClock::frameDelta = 100;
  label->tickCursor();
  EXPECT_TRUE(label->isCursorVisible());
  EXPECT_FALSE(canvas()->repaintRequested());
  label->tickCursor();
  EXPECT_FALSE(label->isCursorVisible());
  EXPECT_TRUE(canvas()->repaintRequested());
  label->tickCursor();
  label->tickCursor();
  EXPECT_TRUE(label->isCursorVisible());
  // Only a boxed label with a cursor has one.
  for (int i = 0; i < 4; ++i) plain->tickCursor();
  EXPECT_TRUE(plain->isCursorVisible());
  // -1 means there is no cursor to place.
  EXPECT_EQ(plain->cursorOffset(), -1);
}

}  // namespace
