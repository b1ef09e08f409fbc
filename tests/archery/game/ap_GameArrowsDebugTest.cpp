// The arrows' debug list, on the fake game with the hand-stepped clock.
#include "ArrowTest.h"
#include "DebugOverlay.h"

namespace {

// Launches arrows of several kinds into their pools and compares the lines drawDebugList returns
// with those the overlay expects for the mode shown. shotAt builds a shot, launch puts it in
// flight, and list draws with the overlay's own tools and graphics. Mode 6 lists the arrows; the
// other modes tried here, or a null tools or graphics pointer, give an empty list.
class ArrowsDebugTest : public ArrowsFixture {
 protected:
  void SetUp() override {
    ArrowsFixture::SetUp();
    makeArrows();
  }
  void TearDown() override {
    // A test may have left one of its arrows here, so the pointer is cleared before the fixture
    // takes the arrows down.
    fakeGame->followed = nullptr;
    ArrowsFixture::TearDown();
  }
  // A slow level shot from (0, 0, z) along +Y.
  static ap_ArrowShot shotAt(int32_t kind, float z) {
    ap_ArrowShot shot;
    shot.kind = kind;
    shot.startTransform = translation(0, 0, z);
    shot.speed = 1.0f / ap_ArrowShot::LaunchFactor;
    shot.launchSpeed = 1.0f;
    return shot;
  }
  com_Ref<ap_GameArrow> launch(const ap_ArrowShot& shot) {
    com_Ref<ap_GameArrow> arrow;
    arrows->launchArrow(arrow.slot(), shot);
    return arrow;
  }
  std::vector<ap_DebugTextLine> list() { return arrows->drawDebugList(overlay.tools.get(), overlay.graphics.get()); }

  DebugOverlay overlay;
};

TEST_F(ArrowsDebugTest, ModeSixListsEveryArrowByPoolOldestFirstNumberedAcrossPools) {
  // Launched out of pool order: the list goes by pool, then by age.
  com_Ref<ap_GameArrow> explosive = launch(shotAt(4, 100.0f));
  com_Ref<ap_GameArrow> first = launch(shotAt(0, 100.0f));
  com_Ref<ap_GameArrow> second = launch(shotAt(0, 100.0f));
  com_Ref<ap_GameArrow> freezing = launch(shotAt(3, 100.0f));
  ASSERT_TRUE(explosive && first && second && freezing);
  // The followed arrow was launched third but is the second of pool 0, so LookAt:1 belongs on the
  // line numbered 1.
  fakeGame->followed = second.get();
  overlay.show(6);
  EXPECT_EQ(list(), overlay.expected({u"Arrow0 Type:0; LookAt:0; Target NONE; Flying:1; V:0",
                                      u"Arrow1 Type:0; LookAt:1; Target NONE; Flying:1; V:0",
                                      u"Arrow2 Type:3; LookAt:0; Target NONE; Flying:1; V:0",
                                      u"Arrow3 Type:4; LookAt:0; Target NONE; Flying:1; V:0"}));
  EXPECT_EQ(overlay.graphics->getColor(), DebugOverlay::ResetColour);
}

TEST_F(ArrowsDebugTest, AStuckArrowShowsItsTargetAndTimeLeft) {
  ap_GameObject* object = ArrowTargetTest::placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotAt(1, 1.0f);
  shot.hitTarget.set(object, aimOf(object, 0));
  shot.hitTime = 100;
  com_Ref<ap_GameArrow> arrow = launch(shot);
  arrows->update(100);
  ASSERT_EQ(arrow->getState(), ap_GameArrow::Stuck);
  arrows->update(250);
  // The length of the stay is not fixed, so the expected Timeout is built from what the arrow
  // itself holds.
  const int32_t left = arrow->getStuckTime();
  ASSERT_GT(left, 0);
  overlay.show(6);
  const std::u16string timeout(u"Timeout:");
  std::u16string number;
  for (char c : std::to_string(left)) number.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(list(),
            overlay.expected({u"Arrow0 Type:1; LookAt:0; Target obj; Flying:0; " + timeout + number + u"; V:0"}));
}

TEST_F(ArrowsDebugTest, OtherModesAndNoToolsListNothing) {
  launch(shotAt(0, 100.0f));
  overlay.graphics->setColor(0x123456);
  for (int32_t mode : {0, 1, 4, 5, 7, 8}) {
    overlay.show(mode);
    EXPECT_TRUE(list().empty()) << mode;
  }
  EXPECT_EQ(overlay.graphics->getColor(), 0x123456);
  overlay.show(6);
  EXPECT_TRUE(arrows->drawDebugList(nullptr, overlay.graphics.get()).empty());
  EXPECT_TRUE(arrows->drawDebugList(overlay.tools.get(), nullptr).empty());
  // The same arrow is listed once mode and pointers are right, so the empty lists above were not
  // for want of an arrow.
  EXPECT_EQ(list().size(), 1u);
}

}  // namespace
