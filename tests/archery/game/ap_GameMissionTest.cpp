// The in-game menu over the real game root on the sample levels, written
// from their text in archery/app/data: a program closed mid-mission comes
// back on the pause panel and its Resume rebuilds the same objects, and a
// target of a bonus stage interrupts its mission for the bonus level and
// the mission comes back with its score and time. The objects are compared
// through gosim's schedule dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GoSim.h"
#include "MissionMenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_Game.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_GameObjectsWalker.h"
#include "ap_LevelData.h"
#include "ap_MenuGame.h"
#include "ap_Midlet.h"
#include "jgp_Window.h"

namespace {

// Shoots down the live object of one level-object name, as a lethal hit
// on its aim of that name does.
class HitByName : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<HitByName, mid_Object, ap_GameObjectsWalker>("HitByName");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  HitByName(const char* object, const char* aim, int32_t damage) : m_object(object), m_aim(aim), m_damage(damage) {}
  void begin() override { hits = 0; }
  int32_t visitNode(m3g_Node* /*node*/) override { return Continue; }
  int32_t visitObject(ap_GameObject* object) override {
    if (narrow(object->getLevelObject().getName()) != m_object) return Continue;
    const ap_ObjectTypeData type = object->getTypeData();
    for (int32_t i = 0; i < type.getNumAims(); ++i)
      if (narrow(type.getAim(i).getName()) == m_aim) {
        object->registerHit(type.getAim(i), m_damage);
        ++hits;
      }
    return Continue;
  }
  int32_t hits = 0;

 private:
  static std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
  std::string m_object, m_aim;
  int32_t m_damage;
};

// The id of the live object of `name` in a schedule dump, empty when none.
std::string idOf(const std::string& dump, const std::string& name) {
  const size_t at = dump.find(name + " id=");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return dump.substr(from, dump.find(' ', from) - from);
}

class GameMissionTest : public MissionMenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    putMission({"hud", "bow", "l0", "ari", "arc", "are", "efh", "efe", "btm", "ara"},
               {"l0", "l4_2", "l7", "lbn_galaga", "lbn_memory"});
    if (HasFatalFailure()) return;
    start();
  }
  // The running game; null while paused or between games.
  ap_Game* running() {
    ap_IGame* game = gameMenu()->getGame();
    if (game == nullptr) return nullptr;
    EXPECT_TRUE(com_isInstance<ap_Game>(static_cast<ap_Game*>(game)));
    return static_cast<ap_Game*>(game);
  }
  std::string objects() { return gosim::dump(running()->getObjects()); }
  // Frames of 100 ms until the menu reaches `state` (at most 200 s).
  bool tickUntil(int32_t state) {
    for (int i = 0; i < 2000; ++i) {
      if (menus()->getCurrentId() == 2 && gameMenu()->getTransition().state == state) return true;
      tick(100);
    }
    return false;
  }
  void settle() {
    for (int i = 0; i < 100 && gameMenu()->isInputBlocked(); ++i) tick(100);
    ASSERT_FALSE(gameMenu()->isInputBlocked());
  }
  // A story mission of `level` on the screen, playing, its target up.
  void play(int32_t level) {
    canvas()->setGameMode(0);
    canvas()->setCurLevel(level);
    ASSERT_NE(canvas()->getLevel(), nullptr);
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), 2, 2);
    ASSERT_TRUE(tickUntil(1));
    ASSERT_NE(running(), nullptr);
    for (int i = 0; i < 100 && objects().find("target id=") == std::string::npos; ++i) tick(100);
    ASSERT_NE(objects().find("target id="), std::string::npos) << objects();
  }
  // A lethal hit on the aim "centre" of the live objects of that name.
  int32_t shoot(const char* object) {
    com_Ref<HitByName> hit(new HitByName(object, "centre", 10));
    running()->walkObjects(hit.get());
    return hit->hits;
  }
  // The program closed mid-mission and started again, back on the pause
  // panel, and Resume pressed: `expected` is the objects' dump of the game
  // left behind after the one first frame the restored game is given as it
  // is made, `restored` the restored game's.
  void closeAndResume(std::string* expected, std::string* restored) {
    ASSERT_EQ(running()->getGameState(), 0);
    const int32_t time = canvas()->getMissionTime();
    const int32_t level = canvas()->getCurLevel();
    midlet->exit(1);
    midlet->saveState();
    ap_Game* before = running();
    before->update(100, true);
    *expected = gosim::dump(before->getObjects());
    midlet->destroyApp(true);
    com_clear(&midlet);
    jgp_RootWindow::setFocus(nullptr, false);
    jgp_RootWindow::destroy();
    start();
    // Back on the pause panel, no game yet.
    EXPECT_EQ(menus()->getCurrentId(), 2);
    EXPECT_TRUE(gameMenu()->isPaused());
    EXPECT_EQ(gameMenu()->getTransition().state, 7);
    EXPECT_EQ(gameMenu()->getPanelTextureA(), 19);
    EXPECT_EQ(gameMenu()->getGame(), nullptr);
    EXPECT_EQ(canvas()->getCurLevel(), level);
    EXPECT_EQ(canvas()->getMissionTime(), time);
    settle();
    gameMenu()->pressItemIfAllowed(ap_MenuGame::Resume);
    for (int i = 0; i < 200 && gameMenu()->getGame() == nullptr; ++i) tick(100);
    ASSERT_NE(running(), nullptr);
    EXPECT_EQ(ap_GameClock::frameDelta, 100);
    *restored = objects();
  }
};

TEST_F(GameMissionTest, AProgramClosedMidMissionComesBackPausedAndResumesTheSameObjects) {
  play(0);
  for (int i = 0; i < 12; ++i) tick(100);
  EXPECT_GT(canvas()->getMissionTime(), 0);
  std::string expected, restored;
  closeAndResume(&expected, &restored);
  ASSERT_NE(idOf(expected, "target"), "");
  EXPECT_EQ(restored, expected);
  // And it plays on from there.
  ASSERT_TRUE(tickUntil(1));
  EXPECT_EQ(running()->getGameState(), 0);
  EXPECT_EQ(idOf(objects(), "target"), idOf(expected, "target"));
}

TEST_F(GameMissionTest, AProgramClosedWhileTheTargetFallsComesBackWithItFallingAndTheMissionIsWon) {
  play(0);
  ASSERT_EQ(shoot("target"), 1);
  tick(50);
  std::string expected, restored;
  closeAndResume(&expected, &restored);
  // On its way down: the dead route (type 3).
  ASSERT_NE(expected.find(" 3/0:"), std::string::npos) << expected;
  EXPECT_EQ(restored, expected);
  for (int i = 0; i < 300 && menus()->getCurrentId() == 2; ++i) tick(100);
  EXPECT_EQ(menus()->getCurrentId(), 1);
}

struct BonusCase {
  const char* name;
  int32_t level;
  int32_t bonusLevel;
};

class BonusStageTable : public GameMissionTest, public ::testing::WithParamInterface<BonusCase> {};

TEST_P(BonusStageTable, TheTargetInterruptsTheMissionAndItComesBackWithItsScoreAndTime) {
  const BonusCase& c = GetParam();
  play(c.level);
  for (int i = 0; i < 100 && idOf(objects(), "bonus").empty(); ++i) tick(100);
  const std::string target = idOf(objects(), "target");
  ASSERT_NE(target, "");
  ASSERT_NE(idOf(objects(), "bonus"), "");
  // The mission's earlier hits.
  canvas()->setMissionScore(420);
  ASSERT_EQ(shoot("bonus"), 1);
  // The target falls; when it is gone the game asks for the bonus stage.
  for (int i = 0; i < 100 && gameMenu()->getNextLevel() == -1; ++i) tick(100);
  ASSERT_EQ(gameMenu()->getNextLevel(), c.bonusLevel);
  EXPECT_EQ(gameMenu()->getReturnLevel(), c.level);
  EXPECT_EQ(gameMenu()->getSavedScore(), 420);
  const int32_t time = gameMenu()->getSavedTime();
  EXPECT_GT(time, 0);
  EXPECT_EQ(time, canvas()->getMissionTime());
  ASSERT_NE(gameMenu()->getInterruptedSnapshot(), nullptr);
  // Into the bonus stage: a fresh game of the bonus level, from zero.
  ASSERT_TRUE(tickUntil(2));
  EXPECT_EQ(canvas()->getGameMode(), 3);
  EXPECT_EQ(canvas()->getCurLevel(), c.bonusLevel);
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(canvas()->getMissionScore(), 0);
  EXPECT_EQ(canvas()->getMissionTime(), 0);
  ASSERT_TRUE(tickUntil(1));
  EXPECT_NE(idOf(objects(), "target"), "");
  // The stage's own clock ends it with a win, and the menu turns back.
  for (int i = 0; i < 1000 && gameMenu()->getNextLevel() != c.level; ++i) tick(100);
  ASSERT_EQ(gameMenu()->getNextLevel(), c.level);
  const int32_t bonusScore = canvas()->getMissionScore();
  ASSERT_TRUE(tickUntil(2));
  EXPECT_EQ(canvas()->getGameMode(), 0);
  EXPECT_EQ(canvas()->getCurLevel(), c.level);
  EXPECT_EQ(canvas()->getMissionScore(), 420);
  EXPECT_EQ(canvas()->getMissionTime(), time);
  EXPECT_EQ(canvas()->getPendingScore(), bonusScore);
  EXPECT_EQ(gameMenu()->getInterruptedSnapshot(), nullptr);
  ASSERT_NE(running(), nullptr);
  // The interrupted mission's objects: its own target, the bonus one gone.
  EXPECT_EQ(idOf(objects(), "target"), target) << objects();
  EXPECT_EQ(idOf(objects(), "bonus"), "") << objects();
  // It plays on without asking again, the bonus score added to its own.
  ASSERT_TRUE(tickUntil(1));
  for (int i = 0; i < 20; ++i) tick(100);
  EXPECT_EQ(gameMenu()->getTransition().state, 1);
  EXPECT_EQ(gameMenu()->getNextLevel(), -1);
  EXPECT_EQ(running()->getGameState(), 0);
  EXPECT_EQ(canvas()->getMissionScore(), 420 + bonusScore);
  EXPECT_GT(canvas()->getMissionTime(), time);
  // Its own target still wins it: on to the story after the mission.
  ASSERT_EQ(shoot("target"), 1);
  for (int i = 0; i < 200 && menus()->getCurrentId() == 2; ++i) tick(100);
  EXPECT_EQ(menus()->getCurrentId(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, BonusStageTable,
                         ::testing::Values(BonusCase{"StageZeroToTheShootingLevel", 10, 14},
                                           BonusCase{"StageOneToTheMemoryLevel", 11, 15}),
                         [](const ::testing::TestParamInfo<BonusCase>& info) { return std::string(info.param.name); });

}  // namespace
