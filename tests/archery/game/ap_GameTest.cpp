/*
 * Drives an ap_Game over components that write their calls into one shared log, and checks what
 * the game itself decides: the order of a frame, its states, saving and restoring, hearts, score
 * and pointers. Each test first calls build() with one of the two scripts below, then steps the
 * game with update(), whose second argument marks the first frame. The session holds the mode, the
 * score and the mission time, so tests set or read them there. A saved game comes back in two
 * steps: load() reads the bytes into a new game, and restorePointers() then resolves the ids in
 * it.
 */
#include <algorithm>

#include "RootTest.h"

namespace {

// A group that repeats for ever (it waits for itself) and advances the
// progress each time, and a win condition that never holds.
const char* const RepeatingScript =
    "script @script groups=@loop flags=@on win=@never\n"
    "group @loop name=\"loop\" progress=1 prerequisites=@loop\n"
    "flag @on name=\"on\" initial=1\n"
    "condition @never forbidden=@on\n";

// One group bringing level object "a" into play.
const char* const OneObjectScript =
    "script @script groups=@wave flags=@on win=@never\n"
    "group @wave name=\"wave\" progress=1 entities=@show\n"
    "entity @show type=OBJECT object=@a\n"
    "flag @on name=\"on\" initial=1\n"
    "condition @never forbidden=@on\n";

class GameRootTest : public RootTest {};

TEST_F(GameRootTest, UpdateCallsTheComponentsInTheirOrder) {
  ASSERT_TRUE(build(RepeatingScript));
  com_Ref<ap_GameObject> object;
  game->createObject(object.slot(), game->getLevelData()->getObject(0), ap_ScriptEntityData());
  ASSERT_TRUE(object);
  com_Ref<SpyBehaviour> spy(new SpyBehaviour(object.get(), &parts.log));
  object->setBehaviour(spy.get());
  // Building the game and creating the object may log calls too; clearing here makes the list
  // start with the update's own first call.
  parts.log.calls.clear();
  game->update(33, true);
  const std::vector<std::string> first = {
      "hud",    "player.hearts", "hud.progress", "player",    "objects",  "bow",      "level", "grid",
      "arrows", "effects",       "tooltips",     "cinematic", "bow.pose", "renderer", "flock", "renderer.view"};
  EXPECT_EQ(parts.log.calls, first);
  EXPECT_FALSE(game->isFirstFrame());
  // Later frames also step the clock (the scores) and enable the bow.
  parts.log.calls.clear();
  game->update(33, false);
  const std::vector<std::string> later = {"hud",      "player.hearts", "hud.progress", "scores",      "player",
                                          "objects",  "bow",           "level",        "grid",        "arrows",
                                          "effects",  "tooltips",      "cinematic",    "bow.enabled", "bow.pose",
                                          "renderer", "flock",         "renderer.view"};
  EXPECT_EQ(parts.log.calls, later);
  EXPECT_EQ(session.repaints, 2);
}

// A paused frame still updates the HUD and draws the view, but the mission's clock, the player,
// the objects and the arrows stand still.
TEST_F(GameRootTest, WhilePausedOnlyTheBowTrailAndTheLevelMove) {
  ASSERT_TRUE(build(RepeatingScript));
  game->update(33, true);
  game->setGameState(ap_Game::Paused);
  parts.log.calls.clear();
  const int32_t time = session.missionTime;
  game->update(33, false);
  EXPECT_EQ(parts.log.calls, (std::vector<std::string>{"hud", "bow.trail", "level", "flock", "renderer.view"}));
  EXPECT_EQ(session.missionTime, time);
  // The script's group adds to the progress whenever it runs, so a progress still at 1 shows that
  // the script did not step in the paused frame.
  EXPECT_EQ(game->getProgress(), 1);
}

TEST_F(GameRootTest, TheScriptWaitsWhileTheTutorialRunsExceptOnTheFirstFrame) {
  ASSERT_TRUE(build(RepeatingScript));
  parts.hud->tutorial = true;
  game->update(33, true);
  // The script advances the progress at each step, so the HUD's count of progress updates tells
  // how often the script ran: once on the first frame, in spite of the tutorial, and not again on
  // the second.
  EXPECT_EQ(parts.hud->progressUpdates, 1);
  game->update(33, false);
  EXPECT_EQ(parts.hud->progressUpdates, 1);
}

// A game starts in state 0 and is given the states in calls one after another; expected is the
// state it is left in. As the case names tell, mode 0 is the scenario, 1 the shooting range, 2 the
// time attack and 3 the bonus game.
struct StateCase {
  const char* name;
  int32_t mode;
  std::vector<int32_t> calls;
  int32_t expected;
};

class GameStateTable : public GameRootTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(GameStateTable, EndsInTheExpectedState) {
  session.gameMode = GetParam().mode;
  ASSERT_TRUE(build(RepeatingScript));
  for (int32_t state : GetParam().calls) game->setGameState(state);
  EXPECT_EQ(game->getGameState(), GetParam().expected);
}

// States 1 to 4 are final once taken: {1, 0, 2, 5} stays at 1. States 5, 6 and 7 can be left
// again, so {5, 2} ends at 2. The bonus stages 3 and 4 are taken only in mode 0; elsewhere the
// game stays at 0. In mode 1 a loss is turned into a win, 2 into 1.
INSTANTIATE_TEST_SUITE_P(
    States, GameStateTable,
    ::testing::Values(StateCase{"ShootingRangeLossIsAWin", 1, {2}, 1}, StateCase{"ScenarioLoss", 0, {2}, 2},
                      StateCase{"TimeAttackLoss", 2, {2}, 2}, StateCase{"ScenarioBonusStage1", 0, {3}, 3},
                      StateCase{"ScenarioBonusStage0", 0, {4}, 4}, StateCase{"RangeIgnoresStage1", 1, {3}, 0},
                      StateCase{"RangeIgnoresStage0", 1, {4}, 0}, StateCase{"TimeAttackIgnoresStages", 2, {3, 4}, 0},
                      StateCase{"BonusGameIgnoresStages", 3, {4, 3}, 0}, StateCase{"WonIsFinal", 0, {1, 0, 2, 5}, 1},
                      StateCase{"LostIsFinal", 0, {2, 0, 1}, 2}, StateCase{"Stage1IsFinal", 0, {3, 0, 4}, 3},
                      StateCase{"Stage0IsFinal", 0, {4, 0, 6}, 4}, StateCase{"PauseAndResume", 0, {6, 0}, 0},
                      StateCase{"MenuAndBack", 0, {5, 0}, 0}, StateCase{"TutorialAndBack", 0, {7, 0}, 0},
                      StateCase{"MenuThenLoss", 0, {5, 2}, 2}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(GameRootTest, ALossComesOnTheFirstFrameAfterTheHeartsGaugeLands) {
  ASSERT_TRUE(build(RepeatingScript));
  parts.player->setHearts(0);
  // With no hearts left the mission is already lost, but the game holds the loss back while the
  // HUD's gauge still moves.
  parts.hud->heartsAnimating = true;
  game->update(33, true);
  game->update(33, false);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  parts.hud->heartsAnimating = false;
  game->update(33, false);
  EXPECT_EQ(game->getGameState(), ap_Game::Lost);
}

TEST_F(GameRootTest, SavingWhilePausedWritesPlayingAndUnpauses) {
  ASSERT_TRUE(build(RepeatingScript));
  game->update(33, true);
  game->setGameState(ap_Game::Paused);
  const std::vector<uint8_t> bytes = save();
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  // The HUD heard that the game runs; the state follows the renderer's
  // empty record: update flag, first-frame flag around the cinematic's.
  ASSERT_GE(bytes.size(), 6u);
  // The state starts six bytes before the end: an int of four bytes, then the two flags of one
  // byte each.
  const size_t state = bytes.size() - 6;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + state, bytes.begin() + state + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Starting from true, the check below passes only if load() itself reports success.
  bool failed = true;
  com_Ref<ap_Game> loaded = load(bytes, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(loaded->getGameState(), ap_Game::Playing);
  EXPECT_EQ(parts.hud->saved, 0x48554401);
}

// Unlike a pause, the menu and tutorial states are written as they are and the running game keeps
// them; it is the loading that turns them into Playing.
class SavedStateTable : public GameRootTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SavedStateTable, LoadsAsPlaying) {
  ASSERT_TRUE(build(RepeatingScript));
  game->update(33, true);
  game->setGameState(GetParam());
  const std::vector<uint8_t> bytes = save();
  const size_t state = bytes.size() - 6;
  // The int is written high byte first, so a small state such as 5 is stored as 0, 0, 0, 5 and
  // shows in the last of its four bytes.
  EXPECT_EQ(bytes[state + 3], GetParam());
  EXPECT_EQ(game->getGameState(), GetParam());
  bool failed = true;
  com_Ref<ap_Game> loaded = load(bytes, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(loaded->getGameState(), ap_Game::Playing);
  EXPECT_TRUE(loaded->canAim());
}

INSTANTIATE_TEST_SUITE_P(MenuAndTutorial, SavedStateTable, ::testing::Values(5, 7));

// The four bytes of an int as the save writes it.
std::vector<uint8_t> bigEndian(int32_t v) {
  // High byte first: 999999 is 0x000F423F and gives 00 0F 42 3F.
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

TEST_F(GameRootTest, ALoadedGameResolvesItsSavedObjectsAndAnUnknownIdFails) {
  ASSERT_TRUE(build(OneObjectScript));
  game->update(33, true);
  game->update(33, false);
  ap_GameObject* live = game->getScript()->getGroup(0)->getEntity(0).object;
  ASSERT_NE(live, nullptr);
  const int32_t id = live->getId();
  std::vector<uint8_t> bytes = save();

  bool failed = true;
  com_Ref<ap_Game> loaded = load(bytes, &failed);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(loaded->restorePointers());
  ap_GameObject* restored = loaded->getScript()->getGroup(0)->getEntity(0).object;
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->getId(), id);
  // The same id but another object: the loaded game must point to its own copy, not into the game
  // that was saved.
  EXPECT_NE(restored, live);
  midlet->releaseRestoreTable();
  loaded.reset();

  // The script's entity names the object after the objects' own record.
  // The entity's record: the object's id, the delay left (0), activated.
  std::vector<uint8_t> key = bigEndian(id);
  key.insert(key.end(), {0, 0, 0, 0, 1});
  // The id also occurs in the objects' record, so the last match of the whole nine-byte key is
  // taken.
  auto at = std::find_end(bytes.begin(), bytes.end(), key.begin(), key.end());
  ASSERT_NE(at, bytes.end());
  const std::vector<uint8_t> unknown = bigEndian(999999);
  // Only the four id bytes change and the length stays the same, so load() still succeeds and the
  // unknown id comes to light in restorePointers().
  std::copy(unknown.begin(), unknown.end(), at);
  com_Ref<ap_Game> broken = load(bytes, &failed);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(broken->restorePointers());
  midlet->releaseRestoreTable();
}

TEST_F(GameRootTest, AFailingComponentFailsTheRestore) {
  ASSERT_TRUE(build(OneObjectScript));
  game->update(33, true);
  const std::vector<uint8_t> bytes = save();
  bool failed = true;
  com_Ref<ap_Game> loaded = load(bytes, &failed);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(loaded->restorePointers());
  // Nothing but the arrows' answer differs from the successful call before, so one refusing
  // component is enough to fail the whole restore.
  parts.arrows->restores = false;
  EXPECT_FALSE(loaded->restorePointers());
  midlet->releaseRestoreTable();
}

TEST_F(GameRootTest, TimeAttackMakesNoObjectsThatLeadToABonusStage) {
  session.gameMode = 2;
  ASSERT_TRUE(build(RepeatingScript));
  com_Ref<ap_GameObject> plain, stage;
  game->createObject(plain.slot(), game->getLevelData()->getObject(0), ap_ScriptEntityData());
  // Level object 1 leads to a bonus stage. In time attack createObject() leaves its output empty
  // and adds nothing to the grid, which counts only the plain object.
  game->createObject(stage.slot(), game->getLevelData()->getObject(1), ap_ScriptEntityData());
  EXPECT_TRUE(plain);
  EXPECT_FALSE(stage);
  EXPECT_EQ(parts.grid->added, 1);
}

TEST_F(GameRootTest, ADeadObjectOfABonusStageEndsTheScenarioMission) {
  ASSERT_TRUE(build(RepeatingScript));
  com_Ref<ap_GameObject> stage;
  game->createObject(stage.slot(), game->getLevelData()->getObject(1), ap_ScriptEntityData());
  ASSERT_TRUE(stage);
  game->hitObject(stage.get());
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);  // still alive
  // The damage is dealt on the object's states; the hitObject() after it finds the object dead and
  // ends the mission.
  stage->getStates()->hit(stage->getTypeData().getAim(0), 100);
  game->hitObject(stage.get());
  EXPECT_EQ(game->getGameState(), ap_Game::BonusStage1);
  EXPECT_EQ(parts.grid->removed, 2);
}

TEST_F(GameRootTest, HeartsAreAddedBelowNineAndThePopupShowsAnyway) {
  ASSERT_TRUE(build(RepeatingScript));
  m3g_Transform where;
  parts.player->setHearts(8);
  EXPECT_TRUE(game->canAddHearts());
  // One call adds two hearts, 8 becoming 10, and passes the new count on to the HUD.
  game->addHearts(&where);
  EXPECT_EQ(parts.player->getHearts(), 10);
  EXPECT_EQ(parts.hud->hearts, 10);
  EXPECT_FALSE(game->canAddHearts());
  // At 10 the hearts stay as they are, yet this call shows the second of the two popups.
  game->addHearts(&where);
  EXPECT_EQ(parts.player->getHearts(), 10);
  EXPECT_EQ(parts.tooltips->shown, (std::vector<std::string>{"kind0", "kind0"}));
}

TEST_F(GameRootTest, AScoreAtItsMaximumShowsNoPopup) {
  ASSERT_TRUE(build(RepeatingScript));
  m3g_Transform where;
  session.missionScore = 99990;
  // The score stops at 99999, so only 9 of the 50 points count, and the popup shows those 9. The
  // next call gains nothing and shows none.
  game->addScore(&where, 50);
  EXPECT_EQ(session.missionScore, 99999);
  game->addScore(&where, 50);
  EXPECT_EQ(parts.tooltips->shown, (std::vector<std::string>{"+9"}));
}

TEST_F(GameRootTest, OnlyPointerZeroCanBeTakenByTheHUD) {
  ASSERT_TRUE(build(RepeatingScript));
  parts.hud->takesPress = true;
  parts.log.calls.clear();
  game->pointerPressed(10, 10, 0);
  game->pointerPressed(20, 20, 1);
  game->pointerPressed(30, 30, 2);
  // The HUD takes pointer 0, so the bow never hears of it. Pointer 1 goes to the bow although the
  // HUD would take a press, and pointer 2 reaches neither.
  EXPECT_EQ(parts.log.calls, (std::vector<std::string>{"hud.press", "bow.press1", "hud.pressedElsewhere1"}));
  // Pausing lets go of the aim of the pointers that are down.
  parts.log.calls.clear();
  game->setGameState(ap_Game::Paused);
  // Pointer 0 is let go of as well, although the HUD had taken its press.
  EXPECT_EQ(parts.log.calls, (std::vector<std::string>{"hud.releasedElsewhere0", "bow.resetAim0",
                                                       "hud.releasedElsewhere1", "bow.resetAim1"}));
}

TEST_F(GameRootTest, TheFactoryMakesTheGameThroughTheAppsInterface) {
  ASSERT_TRUE(build(RepeatingScript));
  ap_Game::installFactory();
  com_Ref<ap_IGame> made;
  ap_GameFactory::make(made.slot(), game->getLevelData(), false);
  // The factory is static and outlives the test, so it is removed before the assertion below,
  // which would leave the test early if it failed.
  ap_GameFactory::set(nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->getLevelData(), game->getLevelData());
  EXPECT_EQ(made->getGameState(), 0);
}

}  // namespace
