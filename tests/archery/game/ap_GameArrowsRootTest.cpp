/*
 * Runs the root game with real arrows among spy parts, to check that a launch through the ap_IGame
 * interface reaches the pools and that the game's own update steps them. RealArrowsParts supplies
 * the arrows, buildWithArrows makes the game with it, and the test follows one arrow from launch
 * to release.
 */
#include "RootTest.h"
#include "ap_ArrowShot.h"
#include "ap_GameArrows.h"
#include "ap_GameBow.h"

// The spies of the root's tests but the real arrows and bow.
class RealArrowsParts : public SpyParts {
 public:
  // Names ap_GameParts directly, which goes past whatever SpyParts would make.
  void makeArrows(ap_GameArrowsPart** out, ap_IGame* game) override { ap_GameParts::makeArrows(out, game); }
};

class ArrowsRootTest : public RootTest {
 protected:
  bool buildWithArrows() {
    const ap_LevelData* level = write(rootLevelText(QuietScript));
    if (level == nullptr) return false;
    game.reset(new ap_Game(level, false, &session, &realParts));
    return true;
  }
  RealArrowsParts realParts;
};

TEST_F(ArrowsRootTest, TheGameLaunchesThroughItsArrowsAndReleasesAMissedArrowInItsFrame) {
  ASSERT_TRUE(buildWithArrows());
  ASSERT_TRUE(com_isInstance<ap_GameArrows>(game->getArrows()));
  auto* arrows = static_cast<ap_GameArrows*>(game->getArrows());
  EXPECT_TRUE(game->canShoot());
  game->applyArrowBonus(nullptr, 4);
  EXPECT_FALSE(game->canShoot());
  EXPECT_EQ(arrows->getBow()->getBonusShots(), 5);

  ap_ArrowShot shot;
  shot.startTransform.postTranslate(0.0f, 0.0f, 200.0f);
  shot.speed = 1.0f;
  shot.launchSpeed = ap_ArrowShot::toLaunchSpeed(1.0f);
  com_Ref<ap_GameArrow> arrow;
  static_cast<ap_IGame*>(game.get())->launchArrow(arrow.slot(), &shot);
  ASSERT_TRUE(arrow);
  arrow.reset();
  EXPECT_EQ(arrows->getPool(0)->countActive(), 1);
  // Forty steps of 100 ms end exactly on the limit, which does not count as past it; the
  // forty-first step does.
  for (int32_t t = 100; t <= 4000; t += 100) game->update(100, false);
  EXPECT_EQ(arrows->getPool(0)->countActive(), 1) << "still flying at 4000 ms";
  game->update(100, false);
  EXPECT_EQ(arrows->getPool(0)->countActive(), 0) << "a miss once past 4000 ms";
}
