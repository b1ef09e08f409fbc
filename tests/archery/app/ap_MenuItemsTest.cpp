#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "MenuTest.h"
#include "ap_TextLabel.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Material.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

class MenuItemsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    start();
    listener.reset(new RecordingItemListener());
    sound.reset(new RecordingSound(midlet->getSettings(), midlet->getRandom()));
    vibration.reset(new RecordingVibration(midlet->getSettings()));
    midlet->setSound(sound.get());
    midlet->setVibration(vibration.get());
  }
  void TearDown() override {
    if (items) items->clear();
    items.reset();
    world.reset();
    listener.reset();
    sound.reset();
    vibration.reset();
    AppTest::TearDown();
  }
  // `count` items of `type` with the press animation {1000, 2000},
  // enabling {3000, 4000} and disabling {5000, 6000}, bound to the scene.
  void make(int32_t count, int32_t type, bool overlap = false) {
    items.reset(new ap_MenuItemContainer(listener.get(), count));
    for (int32_t i = 0; i < count; ++i) {
      const std::u16string touch = u"touch_" + std::u16string(1, char16_t(u'0' + i));
      const std::u16string anim = u"anim_" + std::u16string(1, char16_t(u'0' + i));
      items->initItem(i, touch.c_str(), anim.c_str(), type, false, false, static_cast<int32_t>(0xFF00FF00u));
      items->setItemStateAnim(i, 0, 1000, 2000);
      items->setItemStateAnim(i, 1, 3000, 4000);
      items->setItemStateAnim(i, 2, 5000, 6000);
    }
    world = loadWorld(itemScene(count, overlap));
    ASSERT_TRUE(world);
  }
  void bind() { ASSERT_EQ(items->bindItems(world.get()), items->getCount()); }
  ap_MenuItem* item(int32_t i) { return items->getItem(i); }
  // The centre of item i's hit rectangle.
  std::array<float, 2> centre(int32_t i) {
    const float* r = item(i)->rect;
    return {r[0] + r[2] / 2, r[1] + r[3] / 2};
  }
  std::array<float, 2> outside() { return {0.99f, 0.99f}; }
  // Steps the menus' frame time.
  static void frame(int32_t ms) { ap_GameClock::frameDelta = ms; }

  com_Ref<RecordingItemListener> listener;
  com_Ref<RecordingSound> sound;
  com_Ref<RecordingVibration> vibration;
  com_Ref<ap_MenuItemContainer> items;
  com_Ref<m3g_World> world;
};

TEST_F(MenuItemsTest, AnIntervalStepsTowardsItsEndAndStopsThere) {
  ap_AnimInterval a;
  EXPECT_TRUE(a.finished);
  a.set(100, 300);
  EXPECT_FALSE(a.finished);
  EXPECT_TRUE(a.advance(150));
  EXPECT_EQ(a.current, 250);
  EXPECT_EQ(a.previous, 100);
  EXPECT_TRUE(a.advance(150));
  EXPECT_EQ(a.current, 300);
  EXPECT_TRUE(a.finished);
  EXPECT_FALSE(a.advance(10));
  a.set(300, 100);
  a.advance(50);
  EXPECT_EQ(a.current, 250);
  a.advance(200);
  EXPECT_EQ(a.current, 100);
  EXPECT_TRUE(a.finished);
  a.set(7, 7);
  EXPECT_TRUE(a.finished);
}

// Every kind binds to its touch mesh (hidden, its box projected) and its
// animated node, which is put at the end of the enabling animation.
class KindBindingTest : public MenuItemsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(KindBindingTest, BindsToItsNodesAndStartsEnabled) {
  make(3, GetParam());
  bind();
  for (int32_t i = 0; i < 3; ++i) {
    ap_MenuItem* it = item(i);
    ASSERT_NE(it->touchMesh, nullptr);
    EXPECT_FALSE(it->touchMesh->isRenderingEnabled());
    ASSERT_NE(it->animNode, nullptr);
    EXPECT_EQ(it->animNode->userId, static_cast<int32_t>(m3gw::nameHash("anim_" + std::to_string(i))));
    EXPECT_EQ(animTimeOf(it->animNode), 4000);
    // One unit square at x = -3 + 1.5 i seen from 10 units: about 0.1
    // wide in normalised units, left to right in index order.
    EXPECT_GT(it->rect[2], 0.05f);
    EXPECT_LT(it->rect[2], 0.2f);
    EXPECT_NEAR(it->rect[1] + it->rect[3] / 2, 0.0f, 1e-4f);
    if (i > 0) {
      EXPECT_GT(it->rect[0], item(i - 1)->rect[0] + item(i - 1)->rect[2]);
    }
    EXPECT_TRUE(it->contains(centre(i).data()));
    ASSERT_NE(it->lightMesh, nullptr);
    EXPECT_FALSE(it->highlighted);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindBindingTest, ::testing::Values(0, 1, 3, 4, 5, 7, 8, 9),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// The hit rectangle spans the projections of the touch box's least and
// greatest corners only: a square turned by 45 degrees about the view axis
// puts both on one vertical line, so its rectangle has no width and the
// height of the diagonal.
TEST_F(MenuItemsTest, AHitRectangleSpansTheProjectedLeastAndGreatestCornersOfTheTouchBox) {
  auto rectOf = [this](const char* orientation) {
    std::string text = sceneBasics();
    text += "vertexbuffer @vb positions=@quad scale=0.01\n";
    text += std::string("mesh @touch name=touch_0 buffer=@vb submeshes=@ib:@ap orientation=") + orientation + "\n";
    text += "mesh @light name=light buffer=@vb submeshes=@ib:@ap\n";
    text += "group @anim name=anim_0 children=@light tracks=@trk\n";
    text += "world @world children=@cam,@touch,@anim camera=@cam\n";
    items.reset(new ap_MenuItemContainer(listener.get(), 1));
    items->initItem(0, u"touch_0", u"anim_0", 0, false, false, 0);
    world = loadWorld(text);
    EXPECT_TRUE(world);
    EXPECT_EQ(items->bindItems(world.get()), 1);
    const float* r = item(0)->rect;
    const std::array<float, 4> rect = {r[0], r[1], r[2], r[3]};
    items->clear();
    return rect;
  };
  const std::array<float, 4> square = rectOf("0,0,0,1");
  const std::array<float, 4> turned = rectOf("45,0,0,1");
  EXPECT_GT(square[2], 0.05f);
  EXPECT_NEAR(square[0] + square[2] / 2, 0.0f, 1e-4f);
  EXPECT_NEAR(turned[2], 0.0f, 1e-4f);
  EXPECT_NEAR(turned[0], 0.0f, 1e-4f);
  EXPECT_NEAR(turned[3], square[3] * std::sqrt(2.0f), square[3] * 0.01f);
  EXPECT_NEAR(turned[1] + turned[3] / 2, 0.0f, 1e-4f);
}

TEST_F(MenuItemsTest, AMissingNodeStopsBindingAtThatItem) {
  items.reset(new ap_MenuItemContainer(listener.get(), 3));
  items->initItem(0, u"touch_0", u"anim_0", 0, false, false, 0);
  items->initItem(1, u"touch_9", u"anim_1", 0, false, false, 0);
  items->initItem(2, u"touch_2", u"anim_2", 0, false, false, 0);
  world = loadWorld(itemScene(3));
  EXPECT_EQ(items->bindItems(world.get()), 1);
  EXPECT_NE(item(0)->animNode, nullptr);
  EXPECT_EQ(item(1)->animNode, nullptr);
  EXPECT_EQ(item(2)->animNode, nullptr);
  // An anim node that is not there stops it too; a touch node that is no
  // mesh as well.
  items.reset(new ap_MenuItemContainer(listener.get(), 2));
  items->initItem(0, u"touch_0", u"anim_7", 0, false, false, 0);
  EXPECT_EQ(items->bindItems(world.get()), 0);
  items.reset(new ap_MenuItemContainer(listener.get(), 2));
  items->initItem(0, u"anim_0", u"anim_0", 0, false, false, 0);
  EXPECT_EQ(items->bindItems(world.get()), 0);
}

TEST_F(MenuItemsTest, TypesAreConvertedAfterTheDisplayOnlyRule) {
  items.reset(new ap_MenuItemContainer(listener.get(), 6));
  items->initItem(0, nullptr, u"anim_0", 0, true, true, 0);
  items->initItem(1, u"touch_1", u"anim_1", 7, false, false, 0);
  items->initItem(2, u"touch_2", u"anim_2", 8, false, false, 0);
  items->initItem(3, u"touch_3", u"anim_3", 9, false, true, 0);
  items->initItem(4, nullptr, u"anim_4", 8, false, false, 0);
  items->initItem(5, u"touch_5", u"anim_5", 2, true, true, 0);
  EXPECT_EQ(item(0)->type, 2);
  EXPECT_FALSE(item(0)->trackRect);
  EXPECT_FALSE(item(0)->labelHighlight);
  EXPECT_EQ(item(1)->type, 5);
  EXPECT_TRUE(item(1)->vertical);
  EXPECT_EQ(item(2)->type, 0);
  EXPECT_FALSE(item(2)->clickSound);
  EXPECT_EQ(item(3)->type, 3);
  EXPECT_FALSE(item(3)->clickSound);
  EXPECT_TRUE(item(3)->labelHighlight);
  EXPECT_EQ(item(4)->type, 2);
  EXPECT_EQ(item(5)->type, 2);
  EXPECT_EQ(item(5)->touchId, 0);
  EXPECT_FALSE(item(5)->trackRect);
  // A display-only item binds without a touch mesh and takes no press.
  world = loadWorld(itemScene(6));
  EXPECT_EQ(items->bindItems(world.get()), 6);
  EXPECT_EQ(item(0)->touchMesh, nullptr);
  EXPECT_NE(item(0)->animNode, nullptr);
}

TEST_F(MenuItemsTest, AClickPlaysItsAnimationAndClicksOnReleaseWithFeedback) {
  make(2, 0);
  bind();
  EXPECT_TRUE(items->pointerPressed(centre(1).data()));
  EXPECT_EQ(listener->calls, std::vector<std::string>({"pressed 1"}));
  EXPECT_TRUE(item(1)->pressed);
  EXPECT_TRUE(item(1)->highlighted);
  EXPECT_EQ(item(1)->animState, 0);
  EXPECT_EQ(animTimeOf(item(1)->animNode), 1000);
  EXPECT_TRUE(sound->calls.empty());
  EXPECT_TRUE(vibration->patterns.empty());
  EXPECT_TRUE(items->pointerReleased(centre(1).data()));
  EXPECT_EQ(listener->calls.back(), "clicked 1");
  EXPECT_FALSE(item(1)->pressed);
  // The click is heard and felt once.
  EXPECT_EQ(sound->calls, std::vector<std::string>({"play 68 68"}));
  EXPECT_EQ(vibration->patterns, std::vector<int32_t>({0}));
  // A press outside every item is nobody's.
  EXPECT_FALSE(items->pointerPressed(outside().data()));
}

TEST_F(MenuItemsTest, ReleasingAfterTheClickAnimationEndedReplaysIt) {
  make(1, 0);
  bind();
  items->pointerPressed(centre(0).data());
  frame(100);
  for (int i = 0; i < 12; ++i) items->update(std::array<int32_t, 2>{0, 0}.data(), 0, false);
  EXPECT_TRUE(item(0)->anim.finished);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 2000);
  items->pointerReleased(centre(0).data());
  EXPECT_EQ(item(0)->anim.current, 1000);
  EXPECT_FALSE(item(0)->anim.finished);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 1000);
}

TEST_F(MenuItemsTest, DraggingAClickOffItsRectangleCancelsTheClick) {
  make(1, 0);
  bind();
  items->pointerPressed(centre(0).data());
  items->pointerDragged(outside().data());
  EXPECT_FALSE(item(0)->pressed);
  EXPECT_FALSE(item(0)->highlighted);
  EXPECT_FALSE(items->pointerReleased(centre(0).data()));
  EXPECT_EQ(listener->calls, std::vector<std::string>({"pressed 0"}));
}

TEST_F(MenuItemsTest, APressOnOverlappingItemsGoesToTheLowerIndexOnly) {
  make(2, 0, true);
  bind();
  const float between[2] = {item(1)->rect[0] + 0.01f, 0.0f};
  ASSERT_TRUE(item(0)->contains(between));
  ASSERT_TRUE(item(1)->contains(between));
  EXPECT_TRUE(items->pointerPressed(between));
  EXPECT_EQ(listener->calls, std::vector<std::string>({"pressed 0"}));
  EXPECT_TRUE(item(0)->pressed);
  EXPECT_FALSE(item(1)->pressed);
}

TEST_F(MenuItemsTest, ASilentClickHasNoSoundNorVibration) {
  make(1, 8);
  bind();
  items->pointerPressed(centre(0).data());
  items->pointerReleased(centre(0).data());
  EXPECT_EQ(listener->calls.back(), "clicked 0");
  EXPECT_TRUE(sound->calls.empty());
  EXPECT_TRUE(vibration->patterns.empty());
  items->pressItem(0);
  EXPECT_EQ(listener->calls.back(), "clicked 0");
  EXPECT_TRUE(sound->calls.empty());
  EXPECT_TRUE(vibration->patterns.empty());
}

TEST_F(MenuItemsTest, APressButtonFollowsTheFingerInAndOut) {
  make(1, 1);
  bind();
  items->pointerPressed(centre(0).data());
  EXPECT_EQ(animTimeOf(item(0)->animNode), 1000);
  frame(300);
  items->updateEnabledStates();  // the press kind only advances its animation
  EXPECT_EQ(animTimeOf(item(0)->animNode), 1300);
  items->pointerDragged(outside().data());
  EXPECT_FALSE(item(0)->pressed);
  // Back from where it was (animState 0: its current time) to the start.
  EXPECT_EQ(item(0)->anim.from, 1300);
  EXPECT_EQ(item(0)->anim.to, 1000);
  items->pointerDragged(centre(0).data());
  EXPECT_TRUE(item(0)->pressed);
  EXPECT_EQ(item(0)->anim.from, 1300);
  EXPECT_EQ(item(0)->anim.to, 2000);
  EXPECT_TRUE(sound->calls.empty());
  EXPECT_TRUE(items->pointerReleased(centre(0).data()));
  EXPECT_EQ(listener->calls.back(), "clicked 0");
  EXPECT_EQ(sound->calls, std::vector<std::string>({"play 68 68"}));
  EXPECT_EQ(vibration->patterns, std::vector<int32_t>({0}));
}

// A check box toggles only when the release is within 0.1 of the press
// height.
struct CheckCase {
  const char* name;
  float releaseDy;
  bool toggles;
};
class CheckBoxTest : public MenuItemsTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckBoxTest, TogglesOnlyForAShortRelease) {
  make(1, 3);
  // A tall box so that the release stays inside it.
  items->getItem(0);
  bind();
  item(0)->rect[1] = -0.5f;
  item(0)->rect[3] = 1.0f;
  const float press[2] = {centre(0)[0], 0.0f};
  const float release[2] = {centre(0)[0], GetParam().releaseDy};
  EXPECT_TRUE(items->pointerPressed(press));
  EXPECT_EQ(items->pointerReleased(release), GetParam().toggles);
  EXPECT_EQ(item(0)->checked, !GetParam().toggles);
  if (GetParam().toggles) {
    // It was checked: the animation runs forwards.
    EXPECT_EQ(item(0)->anim.from, 1000);
    EXPECT_EQ(item(0)->anim.to, 2000);
    EXPECT_EQ(listener->calls.back(), "clicked 0");
  } else {
    EXPECT_FALSE(item(0)->pressed);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CheckBoxTest,
                         ::testing::Values(CheckCase{"Same", 0.0f, true}, CheckCase{"Below", -0.09f, true},
                                           CheckCase{"Above", 0.09f, true}, CheckCase{"SwipeDown", -0.11f, false},
                                           CheckCase{"SwipeUp", 0.2f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuItemsTest, ACheckBoxValueSetsItsPose) {
  make(1, 3);
  bind();
  items->setItemValue(0, 0.0f);
  EXPECT_FALSE(item(0)->checked);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 2000);
  items->setItemValue(0, 1.0f);
  EXPECT_TRUE(item(0)->checked);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 1000);
  // Unchecked, the toggle animation runs backwards.
  items->setItemValue(0, 0.0f);
  items->pointerPressed(centre(0).data());
  items->pointerReleased(centre(0).data());
  EXPECT_TRUE(item(0)->checked);
  EXPECT_EQ(item(0)->anim.from, 2000);
  EXPECT_EQ(item(0)->anim.to, 1000);
}

TEST_F(MenuItemsTest, AMultiAnimationButtonTintsBothLightsAndGoesBackWhenDone) {
  make(1, 4);
  bind();
  ASSERT_NE(item(0)->lightMesh2, nullptr);
  EXPECT_EQ(item(0)->lightMesh->userId, static_cast<int32_t>(m3gw::nameHash("light01")));
  // AMBIENT of the light's own material AND the highlight colour.
  ASSERT_NE(item(0)->highlightMaterial, nullptr);
  const int32_t ambient = item(0)->normalAppearance->material->getColor(1024);
  EXPECT_EQ(item(0)->highlightMaterial->getColor(1024), ambient & static_cast<int32_t>(0xFF00FF00u));
  EXPECT_EQ(item(0)->highlightMaterial->getColor(2048), ambient & static_cast<int32_t>(0xFF00FF00u));
  items->pointerPressed(centre(0).data());
  EXPECT_EQ(item(0)->lightMesh->getAppearance(0), item(0)->highlightAppearance);
  EXPECT_EQ(item(0)->lightMesh2->getAppearance(0), item(0)->highlightAppearance);
  // Released before the animation ended: no way back yet.
  items->pointerReleased(centre(0).data());
  EXPECT_EQ(item(0)->anim.to, 2000);
  items->pointerPressed(centre(0).data());
  frame(1000);
  items->updateEnabledStates();  // advances the running animation to its end
  EXPECT_TRUE(item(0)->anim.finished);
  items->pointerReleased(centre(0).data());
  EXPECT_EQ(item(0)->anim.from, 2000);
  EXPECT_EQ(item(0)->anim.to, 1000);
}

TEST_F(MenuItemsTest, AVolumeBarTakesThePointsFractionOfItsRectangle) {
  make(2, 5);
  items->initItem(1, u"touch_1", u"anim_1", 7, false, false, 0);
  bind();
  const float* r = item(0)->rect;
  const float quarter[2] = {r[0] + r[2] * 0.25f, r[1] + r[3] * 0.5f};
  EXPECT_TRUE(items->pointerPressed(quarter));
  EXPECT_NEAR(items->getItemValue(0), 0.25f, 1e-5f);
  // Dragged along the band; above it the horizontal bar keeps its value.
  const float along[2] = {r[0] + r[2] * 0.75f, r[1] + r[3] * 0.5f};
  items->pointerDragged(along);
  EXPECT_NEAR(items->getItemValue(0), 0.75f, 1e-5f);
  const float above[2] = {r[0] + r[2] * 2.0f, r[1] + r[3] * 3.0f};
  items->pointerDragged(above);
  EXPECT_NEAR(items->getItemValue(0), 0.75f, 1e-5f);
  EXPECT_TRUE(items->pointerReleased(above));
  // The vertical bar follows y, even outside (unclamped).
  const float* v = item(1)->rect;
  const float low[2] = {v[0] + v[2] / 2, v[1] + v[3] * 0.2f};
  items->pointerPressed(low);
  EXPECT_NEAR(items->getItemValue(1), 0.2f, 1e-4f);
  const float over[2] = {v[0] + v[2] / 2, v[1] + v[3] * 1.5f};
  items->pointerDragged(over);
  EXPECT_NEAR(items->getItemValue(1), 1.5f, 1e-4f);
}

TEST_F(MenuItemsTest, TheHighlightSwapsTheLightsAppearanceAndLabelColour) {
  make(1, 0);
  mid_String* text = nullptr;
  mid_String::create(&text, u"Play");
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"anim_0", text, 17, false, nullptr, false));
  com_release(text);
  items->setItemLabel(0, label.get());
  bind();
  m3g_Appearance* normal = item(0)->normalAppearance;
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(item(0)->highlightAppearance, nullptr);
  EXPECT_NE(item(0)->highlightAppearance, normal);
  EXPECT_EQ(static_cast<uint32_t>(item(0)->highlightMaterial->getColor(2048)), 0xFF00FF00u);
  // The source material is not changed.
  EXPECT_EQ(static_cast<uint32_t>(normal->material->getColor(2048)), 0xFF808080u);
  items->pointerMoved(centre(0).data());
  EXPECT_TRUE(item(0)->highlighted);
  EXPECT_EQ(item(0)->lightMesh->getAppearance(0), item(0)->highlightAppearance);
  items->pointerMoved(outside().data());
  EXPECT_FALSE(item(0)->highlighted);
  EXPECT_EQ(item(0)->lightMesh->getAppearance(0), normal);
  items->clear();
  EXPECT_EQ(item(0)->lightMesh, nullptr);
  EXPECT_EQ(item(0)->animNode, nullptr);
}

TEST_F(MenuItemsTest, EnablingAndDisablingPlayTheirAnimations) {
  make(2, 0);
  items->setItemDisabled(1, false, u"dis");
  bind();
  ASSERT_NE(item(1)->disabledNode, nullptr);
  frame(400);
  listener->enabled = {true, false};
  items->updateEnabledStates();
  EXPECT_FALSE(item(1)->enabled);
  EXPECT_EQ(item(1)->animState, 2);
  EXPECT_EQ(animTimeOf(item(1)->animNode), 5000);
  EXPECT_TRUE(items->isItemActive(1));
  EXPECT_FALSE(items->isItemActive(0));
  items->updateEnabledStates();
  EXPECT_EQ(animTimeOf(item(1)->animNode), 5400);
  items->tick();
  EXPECT_TRUE(item(1)->disabledNode->isRenderingEnabled());
  for (int i = 0; i < 3; ++i) items->updateEnabledStates();
  EXPECT_EQ(animTimeOf(item(1)->animNode), 6000);
  EXPECT_FALSE(items->isItemActive(1));
  // A disabled item takes no press and pressItem does nothing.
  EXPECT_FALSE(items->pointerPressed(centre(1).data()));
  items->pressItem(1);
  EXPECT_TRUE(listener->calls.empty());
  EXPECT_TRUE(sound->calls.empty());
  EXPECT_TRUE(vibration->patterns.empty());
  // Enabled again: the enabling animation, and the disabled node hides.
  listener->enabled = {true, true};
  items->updateEnabledStates();
  EXPECT_EQ(item(1)->animState, 1);
  EXPECT_EQ(animTimeOf(item(1)->animNode), 3000);
  items->tick();
  EXPECT_FALSE(item(1)->disabledNode->isRenderingEnabled());
  items->pressItem(1);
  EXPECT_EQ(listener->calls, std::vector<std::string>({"clicked 1"}));
  EXPECT_EQ(animTimeOf(item(1)->animNode), 1000);
  EXPECT_EQ(sound->calls, std::vector<std::string>({"play 68 68"}));
  EXPECT_EQ(vibration->patterns, std::vector<int32_t>({0}));
}

// Each kind's press (a check box's toggle) moves its pose for the length
// of its animation; the items stand still again on the frame it reaches
// its end, whichever kind moved.
struct StillCase {
  const char* name;
  int32_t type;
};
class StillTest : public MenuItemsTest, public ::testing::WithParamInterface<StillCase> {};

TEST_P(StillTest, ItemsStandStillOnceEveryAnimationReachedItsEnd) {
  make(2, GetParam().type);
  bind();
  EXPECT_TRUE(items->isStill());
  items->pointerPressed(centre(1).data());
  if (GetParam().type == ap_MenuItem::CheckBox) items->pointerReleased(centre(1).data());
  EXPECT_FALSE(items->isStill());
  // 1000 ms of animation in frames of 300 ms: the fourth reaches the end.
  frame(300);
  for (int i = 0; i < 3; ++i) {
    items->updateEnabledStates();
    EXPECT_FALSE(items->isStill()) << "frame " << i + 1;
  }
  items->updateEnabledStates();
  EXPECT_TRUE(item(1)->anim.finished);
  EXPECT_TRUE(items->isStill());
  items->updateEnabledStates();
  EXPECT_TRUE(items->isStill());
}

INSTANTIATE_TEST_SUITE_P(Kinds, StillTest,
                         ::testing::Values(StillCase{"Click", ap_MenuItem::Click},
                                           StillCase{"Press", ap_MenuItem::Press},
                                           StillCase{"CheckBox", ap_MenuItem::CheckBox},
                                           StillCase{"MultiAnim", ap_MenuItem::MultiAnim}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuItemsTest, AnEnablingOrDisablingItemIsNotStill) {
  make(2, 0);
  bind();
  frame(500);
  listener->enabled = {true, false};
  items->updateEnabledStates();
  EXPECT_FALSE(items->isStill());
  items->updateEnabledStates();
  EXPECT_FALSE(items->isStill());
  items->updateEnabledStates();
  EXPECT_TRUE(items->isStill());
  listener->enabled = {true, true};
  items->updateEnabledStates();
  EXPECT_FALSE(items->isStill());
  // A transition poses the items without their animations.
  items->update(std::array<int32_t, 2>{0, 2000}.data(), 500, false);
  EXPECT_TRUE(items->isStill());
}

// An animation that no frame advances holds its pose, and the items count
// as still while it does: a check box or a multi-animation button whose
// enabled mark went off mid-animation (the next press reads every item's
// enabled state), and a click item given an interval from code with no
// state to run it. The held item moves again once enabled.
struct HeldCase {
  const char* name;
  int32_t type;
};
class HeldAnimationTest : public MenuItemsTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldAnimationTest, AnAnimationNoFrameAdvancesLeavesTheItemsStill) {
  make(2, GetParam().type);
  bind();
  frame(300);
  switch (GetParam().type) {
    case ap_MenuItem::CheckBox:
      items->pointerPressed(centre(1).data());
      items->pointerReleased(centre(1).data());
      items->updateEnabledStates();
      // Disabled with the toggle a third of its way.
      listener->enabled = {true, false};
      items->pointerPressed(outside().data());
      break;
    case ap_MenuItem::MultiAnim:
      items->pointerPressed(centre(1).data());
      items->updateEnabledStates();
      listener->enabled = {true, false};
      items->pointerPressed(outside().data());
      break;
    default: items->playItemAnim(1, 1000, 2000); break;
  }
  ASSERT_FALSE(item(1)->anim.finished);
  const int32_t held = animTimeOf(item(1)->animNode);
  EXPECT_TRUE(items->isStill());
  for (int i = 0; i < 5; ++i) {
    items->updateEnabledStates();
    EXPECT_EQ(animTimeOf(item(1)->animNode), held) << "frame " << i + 1;
    EXPECT_TRUE(items->isStill()) << "frame " << i + 1;
  }
  if (GetParam().type == ap_MenuItem::Click) return;
  // Enabled again at the next press: the rest of the animation plays.
  listener->enabled = {true, true};
  items->pointerPressed(outside().data());
  EXPECT_FALSE(items->isStill());
  for (int i = 0; i < 3; ++i) items->updateEnabledStates();
  EXPECT_TRUE(item(1)->anim.finished);
  EXPECT_TRUE(items->isStill());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldAnimationTest,
                         ::testing::Values(HeldCase{"DisabledCheckBox", ap_MenuItem::CheckBox},
                                           HeldCase{"DisabledMultiAnim", ap_MenuItem::MultiAnim},
                                           HeldCase{"ClickPlayedWithoutState", ap_MenuItem::Click}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuItemsTest, TheMenuTransitionMovesItemsAlongItsRange) {
  make(2, 0);
  bind();
  const int32_t range[2] = {0, 7000};
  items->update(range, 2500, false);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 2500);
  // A disabled item that does not follow is put at its disabled pose.
  listener->enabled = {true, false};
  items->update(range, 3000, true);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 3000);
  EXPECT_EQ(animTimeOf(item(1)->animNode), 6000);
  items->setItemDisabled(1, true, nullptr);
  items->update(range, 3500, true);
  EXPECT_EQ(animTimeOf(item(1)->animNode), 3500);
}

TEST_F(MenuItemsTest, IndexErrorsAreIgnored) {
  make(1, 0);
  bind();
  items->setItemValue(5, 1.0f);
  items->forceDisable(-1, false);
  EXPECT_EQ(items->getItemAnimTime(3), 0);
  EXPECT_EQ(items->getItemValue(-2), 0.0f);
  items->pressItem(9);
  EXPECT_TRUE(listener->calls.empty());
  items->forceDisable(0, false);
  EXPECT_FALSE(item(0)->enabled);
  EXPECT_EQ(animTimeOf(item(0)->animNode), 6000);
}

class ItemStateTest : public MenuItemsTest {
 protected:
  std::vector<uint8_t> save(bool settled) {
    Bytes record;
    items->saveState(record.out.get(), settled);
    return record.data();
  }
  static int32_t intAt(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
                                uint32_t{b[at + 3]});
  }
};

TEST_F(ItemStateTest, SavedItemStatesComeBackAndPoseTheNodes) {
  make(2, 0);
  bind();
  items->pointerPressed(centre(1).data());
  frame(250);
  items->update(std::array<int32_t, 2>{0, 0}.data(), 0, false);
  const std::vector<uint8_t> bytes = save(false);
  // Per item: 2 booleans, 5 ints, 1 boolean.
  ASSERT_EQ(bytes.size(), 2u * 23);
  EXPECT_EQ(bytes[23], 1);                 // pressed
  EXPECT_EQ(intAt(bytes, 23 + 2), 0);      // animState
  EXPECT_EQ(intAt(bytes, 23 + 6), 1000);   // from
  EXPECT_EQ(intAt(bytes, 23 + 10), 2000);  // to
  EXPECT_EQ(intAt(bytes, 23 + 14), 1250);  // current
  EXPECT_EQ(intAt(bytes, 23 + 18), 1000);  // previous
  const std::vector<uint8_t> settled = save(true);
  EXPECT_EQ(intAt(settled, 23 + 2), -1);
  EXPECT_EQ(intAt(settled, 23 + 14), 2000);

  // Into the same items of a second scene.
  com_Ref<ap_MenuItemContainer> first = items;
  com_Ref<m3g_World> firstWorld = world;
  make(2, 0);
  bind();
  com_Ref<mid_DataInputStream> in = reader(bytes);
  items->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_TRUE(item(1)->pressed);
  EXPECT_EQ(item(1)->anim.current, 1250);
  EXPECT_EQ(animTimeOf(item(1)->animNode), 1250);
  EXPECT_EQ(save(false), bytes);
  first->clear();
}

// The options menu saves its items settled: each interval at its end,
// whatever frame its animation was on. Read back, the items stand still
// and stay so; a record that kept the animation's step and its unfinished
// mark would leave a click item's interval open with nothing to close it.
TEST_F(ItemStateTest, ASettledRecordHoldsEveryIntervalFinishedAtItsEnd) {
  make(2, ap_MenuItem::Click);
  bind();
  items->pointerPressed(centre(1).data());
  frame(250);
  items->updateEnabledStates();
  ASSERT_EQ(item(1)->anim.current, 1250);
  ASSERT_FALSE(item(1)->anim.finished);
  const std::vector<uint8_t> settled = save(true);
  ASSERT_EQ(settled.size(), 2u * 23);
  EXPECT_EQ(intAt(settled, 23 + 2), -1);     // animState
  EXPECT_EQ(intAt(settled, 23 + 6), 1000);   // from
  EXPECT_EQ(intAt(settled, 23 + 10), 2000);  // to
  EXPECT_EQ(intAt(settled, 23 + 14), 2000);  // current
  EXPECT_EQ(intAt(settled, 23 + 18), 2000);  // previous
  EXPECT_EQ(settled[23 + 22], 1);            // finished
  // The item at rest is written as it is.
  EXPECT_EQ(intAt(settled, 18), intAt(settled, 14));
  EXPECT_EQ(settled[22], 1);

  com_Ref<ap_MenuItemContainer> first = items;
  com_Ref<m3g_World> firstWorld = world;
  make(2, ap_MenuItem::Click);
  bind();
  com_Ref<mid_DataInputStream> in = reader(settled);
  items->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(animTimeOf(item(1)->animNode), 2000);
  EXPECT_TRUE(item(1)->anim.finished);
  EXPECT_TRUE(items->isStill());
  for (int i = 0; i < 3; ++i) {
    items->updateEnabledStates();
    EXPECT_TRUE(items->isStill()) << "frame " << i + 1;
  }
  EXPECT_EQ(save(true), settled);
  first->clear();
}

TEST_F(ItemStateTest, OutOfRangeValuesAreClampedAndMarkTheStream) {
  make(1, 0);
  bind();
  const std::vector<uint8_t> saved = save(false);
  std::vector<uint8_t> bytes = saved;
  bytes[2] = bytes[3] = bytes[4] = 0;
  bytes[5] = 5;  // animState 5
  com_Ref<mid_DataInputStream> in = reader(bytes);
  items->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(item(0)->animState, 2);
  bytes = saved;
  bytes[6] = 0x7F;  // from far above 100000
  in = reader(bytes);
  items->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(item(0)->anim.from, 100000);
  bytes = saved;
  bytes[14] = 0x80;  // current negative
  in = reader(bytes);
  items->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(item(0)->anim.current, 0);
}

}  // namespace
