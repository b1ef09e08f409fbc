// The real game of the first sample level between the real menus: the
// level's scripted win condition, met by the fall of its target, leads
// through the level's closing story to the result menu, and the records
// then hold the mission's best score and the opened next level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoryMenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameObject.h"
#include "ap_LevelData.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Statistics.h"
#include "common/com_Cast.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"

namespace {

// The first level on its sample data, with the bow's and the board's
// textures.
class GameStoryTest : public StoryMenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    source->put("/data/bow.ctx", smallTexture());
    source->put("/data/target.ctx", smallTexture());
    ap_Game::installFactory();
    setUpStories({"l0", "target", "hud", "bow", "ari", "arc", "are", "efh", "efe", "btm", "ara"}, nullptr);
  }

  // The opening story, OK into the mission, and a second of the mission
  // played: its game, or null (and a failure).
  ap_Game* playTheFirstMission() {
    show(1);
    menu<ap_MenuBriefing>(1)->setMode(0);
    if (menu<ap_MenuBriefing>(1)->getStory() == nullptr) {
      ADD_FAILURE() << "the first level has no opening story";
      return nullptr;
    }
    settle(menu<ap_MenuBriefing>(1));
    menu<ap_MenuBriefing>(1)->pressItemIfAllowed(ap_MenuBriefing::Ok);
    if (!tickUntilMenu(2)) {
      ADD_FAILURE() << "the story's OK did not lead to the mission";
      return nullptr;
    }
    ap_MenuGame* mission = menu<ap_MenuGame>(2);
    settle(mission);
    if (!com_isInstance<ap_Game>(mission->getGame())) {
      ADD_FAILURE() << "the mission runs no game";
      return nullptr;
    }
    ap_Game* game = static_cast<ap_Game*>(mission->getGame());
    for (int i = 0; i < 20; ++i) tick(50);
    return game;
  }

  // The bow turned after the pointer at (x, y), drawn in full (the press
  // draws it, 1.5 a ms up to the full 300) and let go.
  void loose(ap_Game* game, int32_t x, int32_t y) {
    game->handlePointerMoved(x, y);
    for (int i = 0; i < 30; ++i) tick(10);
    game->handlePointerPressed(x, y, 0);
    for (int i = 0; i < 30; ++i) tick(10);
    game->handlePointerReleased(x, y, 0);
    tick(10);
  }
};

// Where a full draw strikes the first level's board, which stands half a
// unit left of the middle, 20 ahead.
constexpr int32_t BoardX = 600;

TEST_F(GameStoryTest, TheFirstLevelsWinLeadsThroughItsClosingStoryToTheResultAndTheRecords) {
  canvas()->setGameMode(0);
  canvas()->setCurLevel(0);
  canvas()->setPlayerName(nullptr);
  ap_Statistics* records = midlet->getStatistics();
  records->getLevel(0).bestScore = 50;
  ASSERT_EQ(records->getLevel(1).locked, 1);
  // The opening story, then OK into the mission.
  ap_Game* game = playTheFirstMission();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->getGameState(), 0) << "the target stands: the mission goes on";
  EXPECT_EQ(canvas()->getMissionScore(), 0);

  // A full draw at the board: the arrow's lethal hit fells the target.
  loose(game, BoardX, ap_RES::getUsedHeight() / 4);
  ASSERT_TRUE(tickUntilMenu(1)) << "the level's win condition holds once the target is gone";
  ap_MenuBriefing* story = menu<ap_MenuBriefing>(1);
  EXPECT_EQ(story->getKind(), 2);
  ASSERT_NE(story->getStory(), nullptr);
  EXPECT_TRUE(story->getStory()->getData() == canvas()->getLevel()->getBriefing(1));
  const int32_t score = canvas()->getMissionScore();
  // The aim's points (its word 24) for the hit that took the target's
  // hit points, all of them as its damage.
  {
    const ap_ObjectTypeData type = canvas()->getLevel()->getObject(0).getType();
    const ap_AimData aim = type.getAim(0);
    EXPECT_EQ(score, aim.word(24) * type.getHitPoints() / aim.word(20)) << "the arrow's hit scored";
  }
  EXPECT_GT(score, 50) << "a new best";

  settle(story);
  story->pressItemIfAllowed(ap_MenuBriefing::Ok);
  ASSERT_TRUE(tickUntilMenu(5));
  ap_MenuResult* result = menu<ap_MenuResult>(5);
  EXPECT_EQ(result->getMissionResult(), ap_MenuResult::Won | ap_MenuResult::Record);
  settle(result);
  result->pressItemIfAllowed(ap_MenuResult::NextMission);
  ASSERT_TRUE(tickUntilMenu(1));
  // What "resources.Settings" holds now.
  com_Ref<ap_Statistics> stored(new ap_Statistics());
  stored->loadState();
  EXPECT_EQ(stored->getLevel(0).bestScore, score);
  EXPECT_EQ(stored->getLevel(1).locked, 0);
  EXPECT_EQ(stored->getLevel(2).locked, 1);
  EXPECT_EQ(menu<ap_MenuBriefing>(1)->getKind(), 1);
}

// The first level played with the bow as a player holds it: the pointer
// moved to a place on the screen, pressed, held for a full draw and let go.
struct BowShot {
  const char* name;
  int32_t x;
  bool hits;
};

class BowShotTable : public GameStoryTest, public ::testing::WithParamInterface<BowShot> {};

TEST_P(BowShotTable, AFullDrawAtTheBoardWinsTheFirstLevelAndOneBesideItMisses) {
  const BowShot& c = GetParam();
  canvas()->setGameMode(0);
  canvas()->setCurLevel(0);
  canvas()->setPlayerName(nullptr);
  ap_Statistics* records = midlet->getStatistics();
  ASSERT_EQ(records->getLevel(1).locked, 1);
  ap_Game* game = playTheFirstMission();
  ASSERT_NE(game, nullptr);
  ASSERT_EQ(game->getGameState(), 0);

  // The bow turns after the pointer; the release looses the arrow.
  loose(game, c.x, ap_RES::getUsedHeight() / 4);
  auto* arrows = static_cast<ap_GameArrows*>(game->getArrows());
  ASSERT_EQ(arrows->getPool(0)->countActive(), 1) << "one arrow loosed";
  {
    // Let go of at once: the arrow holds the target it strikes, which
    // reads its level when it goes, and the level changes before the end.
    com_Ref<jgp_PoolEntity> loosed;
    arrows->getPool(0)->getFirstActive(loosed.slot());
    EXPECT_EQ(static_cast<ap_GameArrow*>(loosed.get())->getShot().hitTarget.isValid(), c.hits);
  }

  if (!c.hits) {
    for (int i = 0; i < 90; ++i) tick(50);
    // The game goes with the mission: nothing of it is read after a win.
    ASSERT_EQ(menus()->getCurrentId(), 2) << "the mission ended after a miss";
    EXPECT_EQ(game->getGameState(), 0) << "the target stands: the mission goes on";
    EXPECT_EQ(arrows->getPool(0)->countActive(), 0) << "the arrow went back as a miss";
    EXPECT_EQ(canvas()->getMissionScore(), 0);
    return;
  }
  ASSERT_TRUE(tickUntilMenu(1)) << "the level's win condition holds once the target is down";
  ap_MenuBriefing* story = menu<ap_MenuBriefing>(1);
  EXPECT_EQ(story->getKind(), 2);
  settle(story);
  story->pressItemIfAllowed(ap_MenuBriefing::Ok);
  ASSERT_TRUE(tickUntilMenu(5));
  ap_MenuResult* result = menu<ap_MenuResult>(5);
  EXPECT_EQ(result->getMissionResult() & ap_MenuResult::OutcomeMask, ap_MenuResult::Won);
  settle(result);
  result->pressItemIfAllowed(ap_MenuResult::NextMission);
  ASSERT_TRUE(tickUntilMenu(1));
  // What "resources.Settings" holds now: the next level open.
  com_Ref<ap_Statistics> stored(new ap_Statistics());
  stored->loadState();
  EXPECT_EQ(stored->getLevel(1).locked, 0);
  EXPECT_EQ(stored->getLevel(2).locked, 1);
}

// The board stands 20 ahead, half a unit left of the middle; the arrow
// leaves the bow 0.4 right of the camera.
INSTANTIATE_TEST_SUITE_P(Table, BowShotTable,
                         ::testing::Values(BowShot{"OnTheBoardsMiddle", BoardX, true},
                                           BowShot{"OnTheBoardsLeftHalf", 570, true},
                                           BowShot{"AtTheScreensMiddle", 640, false},
                                           BowShot{"RightOfTheBoard", 700, false}),
                         [](const ::testing::TestParamInfo<BowShot>& info) { return std::string(info.param.name); });

}  // namespace
