// The real game of the first sample level between the real menus: the
// level's scripted win condition, met by the fall of its target, leads
// through the level's closing story to the result menu, and the records
// then hold the mission's best score and the opened next level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangWriter.h"
#include "LevelWriter.h"
#include "MenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_Game.h"
#include "ap_GameObject.h"
#include "ap_GameObjectStates.h"
#include "ap_LevelData.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuGame.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_Statistics.h"
#include "common/com_Cast.h"
#include "m3g/m3g_Transform.h"

namespace {

void realMenus(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
  switch (id) {
    case 1: com_store(out, new ap_MenuBriefing(root)); return;
    case 2: com_store(out, new ap_MenuGame(root)); return;
    case 4: com_store(out, new ap_MenuQuestion(root)); return;
    case 5: com_store(out, new ap_MenuResult(root)); return;
    default: RecordingMenu::factory(out, id, root); return;
  }
}

class GameStoryTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    for (const char* scene : {"mbr", "mig", "mmc", "mq"})
      source->put(std::string("/data/") + scene + ".m3g", m3gBytes(dataText(std::string("menu/") + scene + ".txt")));
    for (const char* scene : {"stl", "sth", "ste", "l0", "hud", "bow", "ari", "arc", "are", "efh", "efe", "btm", "ara"})
      source->put(std::string("/data/") + scene + ".m3g", m3gBytes(dataText(std::string("game/") + scene + ".txt")));
    for (const char* level : {"l0", "l1_0"}) {
      levelwriter::LevelImage image;
      std::string error;
      ASSERT_TRUE(levelwriter::writeLevel(dataText(std::string(level) + ".txt"), &image, &error)) << error;
      source->put(std::string("/data/") + level + ".bin", std::string(image.bytes.begin(), image.bytes.end()));
    }
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(langwriter::writeTexts(dataText("lang_en.txt"), &table, &error)) << error;
    source->put("/data/lang_en.res", std::string(table.begin(), table.end()));
    ap_Game::installFactory();
    ap_Menu::setFactory(&realMenus);
    start();
  }
  void TearDown() override {
    MenuFixture::TearDown();
    ap_GameFactory::set(nullptr);
  }
  template <class Menu>
  Menu* menu(int32_t id) {
    com_Ref<ap_MenuBase> m;
    menus()->getMenu(m.slot(), id);
    return static_cast<Menu*>(m.get());
  }
  bool tickUntilMenu(int32_t id) {
    for (int i = 0; i < 400 && menus()->getCurrentId() != id; ++i) tick(50);
    return menus()->getCurrentId() == id;
  }
  void settle(ap_MenuBase* m) {
    for (int i = 0; i < 200 && m->getTransition().state != 1; ++i) tick(50);
    ASSERT_EQ(m->getTransition().state, 1);
  }
};

TEST_F(GameStoryTest, TheFirstLevelsWinLeadsThroughItsClosingStoryToTheResultAndTheRecords) {
  canvas()->setGameMode(0);
  canvas()->setCurLevel(0);
  canvas()->setPlayerName(nullptr);
  ap_Statistics* records = midlet->getStatistics();
  records->getLevel(0).bestScore = 50;
  ASSERT_EQ(records->getLevel(1).locked, 1);
  // The opening story, then OK into the mission.
  com_Ref<ap_MenuBase> shown;
  menus()->showMenu(shown.slot(), 1, 2);
  menu<ap_MenuBriefing>(1)->setMode(0);
  ASSERT_NE(menu<ap_MenuBriefing>(1)->getStory(), nullptr);
  settle(menu<ap_MenuBriefing>(1));
  menu<ap_MenuBriefing>(1)->pressItemIfAllowed(ap_MenuBriefing::Ok);
  ASSERT_TRUE(tickUntilMenu(2));
  ap_MenuGame* mission = menu<ap_MenuGame>(2);
  settle(mission);
  ASSERT_TRUE(com_isInstance<ap_Game>(mission->getGame()));
  ap_Game* game = static_cast<ap_Game*>(mission->getGame());
  for (int i = 0; i < 20; ++i) tick(50);
  EXPECT_EQ(game->getGameState(), 0) << "the target stands: the mission goes on";

  // The target takes a lethal hit on its aim and falls. The test lets go
  // of it at once: an object reads its level when it goes, and the level
  // changes before the test ends.
  {
    com_Ref<ap_GameObject> target;
    game->findObject(target.slot(), canvas()->getLevel()->getObject(0));
    ASSERT_TRUE(target);
    target->getStates()->hit(target->getTypeData().getAim(0), 10);
    m3g_Transform where;
    // The aim's points (its word 24), as an arrow's hit scores them.
    game->addScore(&where, target->getTypeData().getAim(0).word(24));
    game->hitObject(target.get());
  }
  ASSERT_TRUE(tickUntilMenu(1)) << "the level's win condition holds once the target is gone";
  ap_MenuBriefing* story = menu<ap_MenuBriefing>(1);
  EXPECT_EQ(story->getKind(), 2);
  ASSERT_NE(story->getStory(), nullptr);
  EXPECT_TRUE(story->getStory()->getData() == canvas()->getLevel()->getBriefing(1));
  const int32_t score = canvas()->getMissionScore();
  EXPECT_GT(score, 50) << "the hit scored";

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

}  // namespace
