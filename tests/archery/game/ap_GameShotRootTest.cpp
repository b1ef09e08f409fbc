/*
 * Checks that the arrow's predicted hit and its real flight agree in the default game. The tests
 * build a level of movers, ask the game through ap_IGame for a flight, a prediction and a launched
 * arrow, and then step the game up to the predicted time. A prediction that flew differently from
 * the arrow would show as a hit in the wrong frame.
 */
#include "ShotRoot.h"
#include "ap_ArrowShot.h"
#include "ap_GameArrowPhysics.h"
#include "ap_GameArrows.h"

TEST_F(ShotRootTest, TheGridPredictsWithTheArrowsOwnFlights) {
  ASSERT_TRUE(buildLevel({{"mover", {0, 20, 0}, {0, 20, 0}, 1}}));
  com_Ref<ap_ShotFlight> flight;
  static_cast<ap_IGame*>(game.get())->createShot(flight.slot(), 0);
  ASSERT_TRUE(flight);
  EXPECT_TRUE(com_isInstance<ap_GameArrowPhysics>(flight.get()));
}

struct WiredShot {
  const char* name;
  float x;
  float height;
  float speed;
  bool aimed;
};

class WiredShotTest : public ShotRootTest, public ::testing::WithParamInterface<WiredShot> {};

// The bow's own steps (fill the shot, predict, launch), then frames: the
// arrow reports its hit in the frame its flight time reaches the
// predicted time, not one frame before.
TEST_P(WiredShotTest, ALaunchedArrowHitsItsPredictedTargetAtThePredictedTime) {
  const WiredShot& c = GetParam();
  // The second mover stands 6 to the side and nearer in y; the prediction must still name the
  // first one, at (0, 20, 0).
  ASSERT_TRUE(buildLevel({{"mover", {0, 20, 0}, {0, 20, 0}, 1}, {"mover", {6, 14, 0}, {6, 14, 0}, 1}}));
  ap_GameObject* target = objects[0].get();
  ap_BowAim aim;
  aim.speed = c.speed;
  aim.kind = 0;
  if (c.aimed) aim.target.set(target, target->getAnimEntry(0).aims->getAim(0));
  const m3g_Transform start = gridworld::shotFrom(c.x, c.height);
  ap_ArrowShot shot;
  shot.initFromBow(aim, start);
  auto* igame = static_cast<ap_IGame*>(game.get());
  igame->predictCollision(&start, &aim, &shot);
  ASSERT_TRUE(shot.hitTarget.isValid()) << "the default game's grid predicted no hit";
  com_Ref<ap_GameObject> hit;
  shot.hitTarget.getObject(hit.slot());
  EXPECT_EQ(hit.get(), target);
  // These bounds give the loop below a purpose and an end: in steps of 20 ms from 0, a hit after
  // 100 allows at least five checks for an early hit, and one before 2000 needs fewer than 100
  // frames.
  ASSERT_GT(shot.hitTime, 100);
  ASSERT_LT(shot.hitTime, 2000);

  com_Ref<ap_GameArrow> arrow;
  igame->launchArrow(arrow.slot(), &shot);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->getShot().hitTime, shot.hitTime);
  const int32_t dt = 20;
  // Stops one frame short of the hit: for a hit time of 110 it ends at 100, since 120 is not below
  // 110, and the update after the loop must process the hit.
  while (arrow->getTime() + dt < shot.hitTime) {
    game->update(dt, false);
    ASSERT_FALSE(arrow->isHitProcessed()) << "hit early at " << arrow->getTime() << " ms";
  }
  game->update(dt, false);
  EXPECT_GE(arrow->getTime(), shot.hitTime);
  EXPECT_TRUE(arrow->isHitProcessed()) << "no hit at " << arrow->getTime() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Shots, WiredShotTest,
                         ::testing::Values(WiredShot{"Straight", 0.0f, 1.5f, 8.0f, false},
                                           WiredShot{"AimedFromTheSide", 3.0f, 1.0f, 3.0f, true}),
                         [](const ::testing::TestParamInfo<WiredShot>& info) { return std::string(info.param.name); });
