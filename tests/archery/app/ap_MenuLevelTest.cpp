// The level map on Molvane's own scene and English texts, with the real
// player records: the curtain over the locked levels, what OK and Back
// lead to, the selection from the canvas's level, arrows, drags, labels,
// the swinging signs and the saved record across a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "LangWriter.h"
#include "MenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_EventProcessor.h"
#include "ap_MenuLevel.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "jgp_Window.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_String.h"

namespace {

// Distance between neighbouring levels on the strip. Scroll positions run negative, so level n
// rests at -n * MapStep: level 7 at -37.457.
constexpr float MapStep = 5.351f;
// Vertical distance from level 7 down to the secret level 12, which keeps level 7's horizontal
// position.
constexpr float MapBranchStep = 5.832f;

// The stories the map openedStories: the menu's id and the kind it was told.
std::vector<std::pair<int32_t, int32_t>> openedStories;

// The class is compared before the cast because only a RecordingMenu has the id field read here;
// another menu is recorded as -1, which matches no expected story.
void recordOpenedStory(ap_MenuBase* story, int32_t kind) {
  const int32_t id = story->getClass() == RecordingMenu::getClassInfo() ? static_cast<RecordingMenu*>(story)->id : -1;
  openedStories.emplace_back(id, kind);
}

std::string mapEnglishTexts() {
  std::vector<uint8_t> table;
  std::string error;
  // A failed conversion is reported with its message but does not stop the caller, which then gets
  // whatever the table holds.
  EXPECT_TRUE(langwriter::writeTexts(dataText("lang_en.txt"), &table, &error)) << error;
  return std::string(table.begin(), table.end());
}

class MenuLevelTest : public MenuFixture {
 protected:
  // Files, factory and story opener are all set before start(), so the program finds them from its
  // first frame. Menu 3 is the real map, while the story and the other places it leads to are only
  // recognised by id. The list of stories is global and must be emptied for each test.
  void SetUp() override {
    MenuFixture::SetUp();
    source->put("/data/ml.m3g", m3gBytes(dataText("menu/ml.txt")));
    for (const char* name : {"ml0", "ml1", "ml2", "ml3", "ml7", "sky", "ppg", "bt1", "bt2", "bt3", "bt4"})
      source->put(std::string("/data/") + name + ".ctx", smallTexture());
    source->put("/data/lang_en.res", mapEnglishTexts());
    ap_Menu::setFactory(&realMenusFactory<RealMenu<3, ap_MenuLevel>>);
    openedStories.clear();
    ap_MenuLevel::setStoryOpener(&recordOpenedStory);
    start();
  }
  // The opener is static and would otherwise stay set for tests that follow in the same process.
  void TearDown() override {
    ap_MenuLevel::setStoryOpener(nullptr);
    MenuFixture::TearDown();
  }
  ap_MenuLevel* map() { return menu<ap_MenuLevel>(3); }
  ap_Statistics* records() { return midlet->getStatistics(); }
  void open(std::initializer_list<int32_t> levels) {
    for (int32_t i = 0; i < ap_Statistics::LevelCount; ++i) records()->getLevel(i).locked = 1;
    for (int32_t i : levels) records()->getLevel(i).locked = 0;
  }
  // Unlocks the missions 0 to 11 only. The secret level 12 needs no flag of its own here, since it
  // counts as open as soon as level 8 is.
  void openAll() {
    for (int32_t i = 0; i < 12; ++i) records()->getLevel(i).locked = 0;
  }
  // The map shown in `mode` with the canvas at `level`, once idle.
  ap_MenuLevel* showMap(int32_t mode, int32_t level) {
    // Mode and level must be on the canvas before the menu is shown, because the map takes its
    // selection and its labels from them while opening.
    canvas()->setGameMode(mode);
    canvas()->setCurLevel(level);
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), 3, 2);
    settle();
    return map();
  }
  // Waits for transition state 1, in which the map takes input, for ten seconds at most. The
  // assertion ends only this helper, so a caller goes on after a failure.
  void settle() {
    for (int i = 0; i < 100 && map()->getTransition().state != 1; ++i) tick(100);
    ASSERT_EQ(map()->getTransition().state, 1);
  }
  // Frames of 20 ms until neither scroller moves.
  void glide() {
    // Runs a fixed six seconds (300 times 20 ms) without asking the scrollers, so a caller must
    // check for itself where they stopped.
    for (int i = 0; i < 300; ++i) tick(20);
  }
  // A press and release at the middle of an item's projected rectangle.
  void click(int32_t index) {
    ap_MenuItem* item = map()->getItems()->getItem(index);
    ASSERT_NE(item, nullptr);
    // An item without a width has not been projected, and a click computed from it would land on
    // an arbitrary spot.
    ASSERT_GT(item->rect[2], 0.0f) << "item " << index << " has no rectangle";
    // The rectangle is left, bottom, width and height in a range of -1 to 1 with y upwards, while
    // pixels run downwards from the top. A centre at (0.5, 0.5) therefore becomes 0.75 of the
    // width and 0.25 of the height.
    const int32_t x = static_cast<int32_t>(((item->rect[0] + item->rect[2] / 2) * 0.5f + 0.5f) *
                                           static_cast<float>(ap_RES::getUsedWidth()));
    const int32_t y = static_cast<int32_t>((0.5f - (item->rect[1] + item->rect[3] / 2) * 0.5f) *
                                           static_cast<float>(ap_RES::getUsedHeight()));
    map()->pointerPressed(x, y);
    map()->pointerReleased(x, y);
  }
  // A drag through the canvas's input queue, which stamps each event's
  // time: from (x0, y0) by (dx, dy) in ten moves of 20 ms.
  void drag(int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
    ap_EventProcessor* input = ap_EventProcessor::getInstance();
    input->pushPointerEvent(ap_EventProcessor::PointerPressed, x0, y0, 0);
    tick(20);
    for (int i = 1; i <= 10; ++i) {
      // Multiplying before dividing keeps the integer steps from losing distance, so the tenth
      // move lands exactly on the release point. With dx = -400 the moves are 40 pixels apart,
      // each followed by a frame, which gives the scroller a speed to carry on with.
      input->pushPointerEvent(ap_EventProcessor::PointerDragged, x0 + dx * i / 10, y0 + dy * i / 10, 0);
      tick(20);
    }
    input->pushPointerEvent(ap_EventProcessor::PointerReleased, x0 + dx, y0 + dy, 0);
    tick(20);
  }
};

// --- the curtain ----------------------------------------------------------------

struct MapCurtainCase {
  // `open` lists the unlocked levels, with the rest locked; `time` is the expected curtain time,
  // 100 for each level left of the curtain.
  const char* name;
  std::vector<int32_t> open;
  int32_t time;
};
class CurtainTable : public MenuLevelTest, public ::testing::WithParamInterface<MapCurtainCase> {};

// The curtain stands at the last locked level that follows an open one;
// the scene's curtain then starts half a step before that level, so it
// covers it and every later level and none before.
TEST_P(CurtainTable, StandsBeforeTheFirstLockedLevelAfterAnOpenOne) {
  // In the case with levels 0, 1, 2, 5 and 6 open, two locked levels follow an open one: 3 and 7.
  // The later one wins, giving 700, so the locked levels 3 and 4 stay uncovered. With all missions
  // open the time is 1200, and none of the twelve is covered.
  const MapCurtainCase& c = GetParam();
  for (int32_t i = 0; i < ap_Statistics::LevelCount; ++i) records()->getLevel(i).locked = 1;
  for (int32_t i : c.open) records()->getLevel(i).locked = 0;
  ap_MenuLevel* m = showMap(0, 0);
  EXPECT_EQ(m->getCurtainTime(), c.time);
  m3g_Node* curtain = m->getCurtain();
  ASSERT_NE(curtain, nullptr);
  ASSERT_NE(curtain->parent, nullptr);
  // Translucent, drawn in the second pass.
  EXPECT_EQ(curtain->scope, 2);
  float at[3];
  curtain->parent->getTranslation(at);
  // The curtain quad is 80 wide around its parent's origin.
  const float leftEdge = at[0] - 40.0f;
  for (int32_t level = 0; level < 12; ++level) {
    float node[3];
    m->getLevelNode(level).node->getTranslation(node);
    // Dividing the time by 100 gives the first covered level. At 500, levels 5 to 11 must lie
    // right of the curtain's left edge and levels 0 to 4 must not.
    EXPECT_EQ(node[0] > leftEdge, level >= c.time / 100) << "level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurtainTable,
    ::testing::Values(MapCurtainCase{"OnlyTheFirstOpen", {0}, 100},
                      MapCurtainCase{"EveryMissionOpen", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1200},
                      MapCurtainCase{"NoneOpen", {}, 0}, MapCurtainCase{"FirstFiveOpen", {0, 1, 2, 3, 4}, 500},
                      MapCurtainCase{"TheLastGapWins", {0, 1, 2, 5, 6}, 700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuLevelTest, TheFreshRecordsOpenOnlyTheFirstLevelAndTheCurtainCoversTheRest) {
  // The records as a first start makes them.
  records()->reset();
  ap_MenuLevel* m = showMap(0, 0);
  EXPECT_EQ(m->getCurtainTime(), 100);
  EXPECT_TRUE(m->isLevelOpen(0));
  // Runs to 12 so that the secret level is included; it stays shut while level 8 is locked.
  for (int32_t level = 1; level < 13; ++level) EXPECT_FALSE(m->isLevelOpen(level)) << level;
}

// --- OK and Back ----------------------------------------------------------------

TEST_F(MenuLevelTest, TheFirstLevelOpensItsStoryOfKindZero) {
  records()->reset();
  ap_MenuLevel* m = showMap(0, 0);
  EXPECT_EQ(m->getSelectedLevel(), 0);
  EXPECT_TRUE(m->isItemEnabled(ap_MenuLevel::Ok));
  click(ap_MenuLevel::Ok);
  // The click only starts the transition; state 3 means the map is leaving, and the story is
  // reached some frames later.
  EXPECT_EQ(m->getTransition().state, 3);
  ASSERT_TRUE(waitForMenu(1));
  EXPECT_EQ(canvas()->getCurLevel(), 0);
  ASSERT_EQ(openedStories.size(), 1u);
  // Story menu 1 must be told kind 0, and the size check before it ensures it was told once only.
  EXPECT_EQ(openedStories[0], std::make_pair(1, 0));
}

TEST_F(MenuLevelTest, ALockedLevelCannotBeStarted) {
  records()->reset();
  ap_MenuLevel* m = showMap(0, 1);
  EXPECT_EQ(m->getSelectedLevel(), 1);
  EXPECT_FALSE(m->isSelectedLevelOpen());
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Ok));
  // The click handler checks again.
  m->onItemClicked(ap_MenuLevel::Ok);
  // Two seconds of frames give a wrongly started transition time to show itself before the checks.
  for (int i = 0; i < 20; ++i) tick(100);
  EXPECT_EQ(menus()->getCurrentId(), 3);
  EXPECT_EQ(m->getTransition().state, 1);
  EXPECT_TRUE(openedStories.empty());
}

// `menu` is the id OK must lead to: 1 for the story, 2 for the game.
struct MapStartCase {
  const char* name;
  int32_t mode;
  int32_t level;
  int32_t menu;
};
class StartTable : public MenuLevelTest, public ::testing::WithParamInterface<MapStartCase> {};

// Time attack and the secret level go straight into the game.
TEST_P(StartTable, OkLeadsToTheStoryOrStraightIntoTheGame) {
  const MapStartCase& c = GetParam();
  openAll();
  ap_MenuLevel* m = showMap(c.mode, c.level);
  EXPECT_EQ(m->getSelectedLevel(), c.level);
  click(ap_MenuLevel::Ok);
  ASSERT_TRUE(waitForMenu(c.menu));
  EXPECT_EQ(canvas()->getCurLevel(), c.level);
  // Reaching menu 2 must leave the list empty, so no story was prepared on the way to the game.
  EXPECT_EQ(openedStories.size(), c.menu == 1 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, StartTable,
                         ::testing::Values(MapStartCase{"ScenarioLevel5", 0, 5, 1},
                                           MapStartCase{"SecretLevel", 0, 12, 2},
                                           MapStartCase{"TimeAttackLevel3", 2, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuLevelTest, BackLeavesForTheGameModesAndTheMapReopensThere) {
  openAll();
  ap_MenuLevel* m = showMap(0, 4);
  m->handleKey(jgp_KeyRight);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 5);
  m->handleKey(jgp_KeySoft2);
  ASSERT_TRUE(waitForMenu(10));
  // Leaving by Back also hands the selected level to the canvas. The map is reopened with that
  // value below, which is how it finds level 5 again although its scene was released.
  EXPECT_EQ(canvas()->getCurLevel(), 5);
  EXPECT_EQ(map()->getScene(), nullptr);
  showMap(0, canvas()->getCurLevel());
  EXPECT_EQ(map()->getSelectedLevel(), 5);
}

// --- selection --------------------------------------------------------------------

struct MapSelectCase {
  // `h` and `v` are the scroll positions expected right after opening, with no glide needed.
  // `eightOpen` unlocks level 8 on otherwise fresh records and with it the secret level.
  const char* name;
  int32_t mode;
  int32_t canvasLevel;
  bool eightOpen;
  int32_t selected;
  float h;
  float v;
};
class SelectTable : public MenuLevelTest, public ::testing::WithParamInterface<MapSelectCase> {};

TEST_P(SelectTable, TheMapOpensAtTheCanvasLevel) {
  const MapSelectCase& c = GetParam();
  // On fresh records level 11 is locked, yet the last case expects it to be selected: a lock
  // prevents starting a level, not standing on it. The numbers 13 and 15 have no place on the map
  // and fall back to level 0.
  records()->reset();
  if (c.eightOpen) records()->getLevel(8).locked = 0;
  ap_MenuLevel* m = showMap(c.mode, c.canvasLevel);
  EXPECT_EQ(m->getSelectedLevel(), c.selected);
  EXPECT_NEAR(m->getHScroll()->position, c.h, 1e-4f);
  EXPECT_NEAR(m->getVScroll()->position, c.v, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectTable,
    ::testing::Values(MapSelectCase{"SecretInTimeAttackIsLevel7", 2, 12, true, 7, -7 * MapStep, 0.0f},
                      MapSelectCase{"SecretStillShutIsLevel0", 0, 12, false, 0, 0.0f, 0.0f},
                      MapSelectCase{"SecretOpenIsTheBranch", 0, 12, true, 12, -7 * MapStep, -MapBranchStep},
                      MapSelectCase{"ShootingRangeIsLevel0", 0, 13, false, 0, 0.0f, 0.0f},
                      MapSelectCase{"BonusStageIsLevel0", 0, 15, false, 0, 0.0f, 0.0f},
                      MapSelectCase{"LastMission", 0, 11, false, 11, -11 * MapStep, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuLevelTest, OnlyTheNearNodesAreDrawn) {
  // A strip level shows the nodes up to two away, cut off at the ends: level 0 shows 0 to 2. Level
  // 12 hangs below level 7, so both show 5 to 9 and the branch node.
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> cases = {
      {0, {0, 1, 2}},           {5, {3, 4, 5, 6, 7}}, {7, {5, 6, 7, 8, 9, 12}}, {12, {5, 6, 7, 8, 9, 12}},
      {10, {8, 9, 10, 11, 12}}, {11, {9, 10, 11, 12}}};
  for (const auto& [selected, near] : cases)
    for (int32_t node = 0; node < 13; ++node) {
      bool expected = false;
      for (int32_t n : near) expected = expected || n == node;
      EXPECT_EQ(ap_MenuLevel::isNodeNear(selected, node), expected) << selected << " " << node;
    }
  openAll();
  ap_MenuLevel* m = showMap(0, 5);
  // One frame after the map has settled, so that the flags read below belong to level 5.
  tick(20);
  // Node 13 is outside the distance rule and must be drawn whatever level is selected.
  for (int32_t i = 0; i < ap_MenuLevel::NodeCount; ++i)
    EXPECT_EQ(m->getLevelNode(i).node->isRenderingEnabled(), i == 13 || ap_MenuLevel::isNodeNear(5, i)) << i;
}

// What a damaged record may leave in the scrollers still selects a level.
TEST_F(MenuLevelTest, ADamagedScrollPositionStillSelectsALevel) {
  ap_MenuLevel* m = showMap(0, 0);
  ap_TouchScroll* h = m->getHScroll();
  // Far beyond either end the result is the nearest level on the strip: 11 for a hugely negative
  // position, 0 for a positive one.
  h->position = -1e9f;
  EXPECT_EQ(m->getSelectedLevel(), 11);
  h->position = 1e9f;
  EXPECT_EQ(m->getSelectedLevel(), 0);
  h->position = 0.0f;
  // With a step of zero, 0 / 0 is not a number and 3 / 0 is infinite. Both must still end as an
  // index within the strip, here 0 and 11, because the index is used to look up a level.
  h->stepSize = 0.0f;
  EXPECT_EQ(m->getSelectedLevel(), 0);
  h->position = -3.0f;
  EXPECT_EQ(m->getSelectedLevel(), 11);
}

// --- arrows and drags -------------------------------------------------------------

TEST_F(MenuLevelTest, TheArrowsStepOneLevelWithTheClickSoundAndVibration) {
  openAll();
  // Both recorders are installed before the map is shown, so that its arrows are heard by them.
  com_Ref<RecordingSound> sound(new RecordingSound(midlet->getSettings(), midlet->getRandom()));
  com_Ref<RecordingVibration> vibration(new RecordingVibration(midlet->getSettings()));
  midlet->setSound(sound.get());
  midlet->setVibration(vibration.get());
  // The sound service also hears the music the settings ask for.
  const auto plays = [&sound]() {
    std::vector<std::string> out;
    for (const std::string& call : sound->calls)
      if (call.rfind("play ", 0) == 0) out.push_back(call);
    return out;
  };
  ap_MenuLevel* m = showMap(0, 2);
  // Not on the first level: the left arrow works, at the first it does not.
  m->handleKey(jgp_KeyRight);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 3);
  EXPECT_FLOAT_EQ(m->getHScroll()->position, -3 * MapStep);
  // One step makes exactly one play call and one vibration, of pattern 0.
  EXPECT_EQ(plays(), std::vector<std::string>{"play 68 68"});
  EXPECT_EQ(vibration->patterns, std::vector<int32_t>{0});
  m->handleKey(jgp_KeyLeft);
  glide();
  m->handleKey(jgp_KeyLeft);
  glide();
  m->handleKey(jgp_KeyLeft);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 0);
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Previous));
  m->handleKey(jgp_KeyLeft);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 0);
  // Five key presses but only four steps: one right and three left. The press at level 0 is
  // refused and must give neither sound nor vibration.
  EXPECT_EQ(plays().size(), 4u);
  EXPECT_EQ(vibration->patterns.size(), 4u);
}

TEST_F(MenuLevelTest, TheLastLevelHasNoRightArrow) {
  openAll();
  ap_MenuLevel* m = showMap(0, 11);
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Next));
  EXPECT_TRUE(m->isItemEnabled(ap_MenuLevel::Previous));
  // The key goes past the item, so the handler has to refuse it as well.
  m->handleKey(jgp_KeyRight);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 11);
}

TEST_F(MenuLevelTest, DownAtLevelSevenEntersTheSecretBranchOnlyWhenLevelEightIsOpen) {
  records()->reset();
  // Levels 0 to 7 are open and 8 is still locked, the last state in which the branch stays closed.
  for (int32_t i = 0; i <= 7; ++i) records()->getLevel(i).locked = 0;
  ap_MenuLevel* m = showMap(0, 7);
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Down));
  m->handleKey(jgp_KeyDown);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 7);
  // The map is not shown again after this change: the Down item must follow the records as they
  // are now.
  records()->getLevel(8).locked = 0;
  EXPECT_TRUE(m->isItemEnabled(ap_MenuLevel::Down));
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Up));
  m->handleKey(jgp_KeyDown);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 12);
  EXPECT_FLOAT_EQ(m->getVScroll()->position, -MapBranchStep);
  // In the branch the strip's arrows are off, and up leads back.
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Next));
  EXPECT_FALSE(m->isItemEnabled(ap_MenuLevel::Previous));
  EXPECT_TRUE(m->isItemEnabled(ap_MenuLevel::Up));
  EXPECT_TRUE(m->isSelectedLevelOpen());
  m->handleKey(jgp_KeyUp);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 7);
}

TEST_F(MenuLevelTest, AtLevelSevenTheLargerDisplacementChoosesTheAxis) {
  openAll();
  ap_MenuLevel* m = showMap(0, 7);
  // Mostly upwards: into the secret branch, the strip stays.
  drag(640, 500, 30, -300);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 12);
  EXPECT_FLOAT_EQ(m->getHScroll()->position, -7 * MapStep);
  // In the branch only the vertical axis is armed: sideways does nothing.
  drag(640, 300, -400, 0);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 12);
  drag(640, 200, 0, 300);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 7);
  // Mostly sideways: along the strip, the branch stays shut.
  drag(800, 400, -400, 40);
  glide();
  // How far the strip glides depends on the speed of the drag, so only a range is checked here,
  // and below that it stopped on a whole step: at level 9 the position would be -48.159, and
  // -48.159 / 5.351 is -9.
  EXPECT_GT(m->getSelectedLevel(), 7);
  EXPECT_LT(m->getSelectedLevel(), 12);
  EXPECT_FLOAT_EQ(m->getVScroll()->position, 0.0f);
  const float h = m->getHScroll()->position;
  EXPECT_NEAR(h / MapStep, std::round(h / MapStep), 1e-3f);
}

TEST_F(MenuLevelTest, ADragElsewhereOnlyMovesAlongTheStrip) {
  openAll();
  ap_MenuLevel* m = showMap(0, 3);
  // The same upward drag that enters the branch from level 7 must do nothing at level 3.
  drag(640, 500, 0, -300);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 3);
  EXPECT_FLOAT_EQ(m->getVScroll()->position, 0.0f);
  drag(900, 400, -500, 0);
  glide();
  EXPECT_GT(m->getSelectedLevel(), 3);
}

// --- labels, swing, clock ----------------------------------------------------------

TEST_F(MenuLevelTest, EachLevelShowsItsNameAndBestScoreOrTime) {
  openAll();
  // Score and time are both set, so the label shows which one the mode picks: the score in mode 0,
  // the time in mode 2.
  records()->getLevel(2).bestScore = 2500;
  records()->getLevel(2).bestTime = 65000;
  com_Ref<mid_String> holder;
  mid_String::create(holder.slot(), "ROBIN");
  com_store(&records()->getLevel(2).scoreHolder, holder.get());
  com_store(&records()->getLevel(2).timeHolder, holder.get());
  ap_MenuLevel* m = showMap(0, 2);
  EXPECT_EQ(toU16(m->getNameLabel(2)->getText()), u"<1>Town Square\n</1>");
  EXPECT_EQ(toU16(m->getNameLabel(12)->getText()), u"<1>Secret Level\n</1>");
  EXPECT_EQ(toU16(m->getResultLabel(2)->getText()), u"ROBIN 2500");
  // Bound to their own level's anchors, which they hide.
  com_Ref<m3g_Node> anchor;
  m->getNameLabel(2)->getTextNode(anchor.slot());
  ASSERT_TRUE(anchor);
  EXPECT_TRUE(anchor->isDescendantOf(m->getLevelNode(2).node));
  EXPECT_FALSE(anchor->isRenderingEnabled());
  m->getResultLabel(2)->getTextNode(anchor.slot());
  ASSERT_TRUE(anchor);
  EXPECT_TRUE(anchor->isDescendantOf(m->getLevelNode(2).node));
  EXPECT_FLOAT_EQ(m->getResultLabel(2)->getScale(), 0.67f);
  // The labels are made for the mode in which the map opens, so it has to be left and shown again
  // to change them.
  m->handleKey(jgp_KeySoft2);
  ASSERT_TRUE(waitForMenu(10));
  m = showMap(2, 2);
  // 65000 ms are 65 seconds, written as 01:05.
  EXPECT_EQ(toU16(m->getResultLabel(2)->getText()), u"ROBIN 01:05");
}

TEST_F(MenuLevelTest, TheSignsSwingWithTheStripsAccelerationAndSettle) {
  openAll();
  ap_MenuLevel* m = showMap(0, 2);
  EXPECT_EQ(m->getSwing(), 0.0f);
  // The drive is held to 5e-5 per ms.
  m->getHScroll()->acceleration = 1000.0f;
  // Called directly, so exactly one step of 16 ms passes with no frame in between. The speed is
  // raised first and then moves the sign: 16 * 5e-5 is 0.0008, and 16 ms at that speed give
  // 0.0128. An acceleration of 1000 without the limit would give far more.
  m->updateSwing(16);
  EXPECT_FLOAT_EQ(m->getSwingSpeed(), 16 * 5e-5f);
  EXPECT_FLOAT_EQ(m->getSwing(), 16 * 16 * 5e-5f);
  m->getHScroll()->acceleration = 0.0f;
  float largest = 0.0f;
  // 32 seconds without drive: the remaining speed first carries the sign past 0.0128, then the
  // swing must die away.
  for (int i = 0; i < 2000; ++i) {
    m->updateSwing(16);
    largest = std::fmax(largest, std::fabs(m->getSwing()));
  }
  EXPECT_GT(largest, 16 * 16 * 5e-5f);
  EXPECT_LT(std::fabs(m->getSwing()), 1e-3f);
}

TEST_F(MenuLevelTest, TheMapRestsOnceTheStripStandsOnALevelAndTheSignsHaveStoppedSwinging) {
  openAll();
  ap_MenuLevel* m = showMap(0, 2);
  glide();
  EXPECT_TRUE(m->isAtRest());
  m->handleKey(jgp_KeyRight);
  EXPECT_FALSE(m->isAtRest()) << "stepping";
  // Frames of 20 ms: the strip arrives, the signs swing on after it, and
  // the first frame of rest is rest for good.
  int32_t arrived = -1, rest = -1;
  // Twelve seconds of frames. The first settled frame of the strip and the first frame of rest are
  // kept; a moving frame after rest was reported fails at once, since whoever relies on rest must
  // not miss a later movement.
  for (int32_t frame = 0; frame < 600; ++frame) {
    tick(20);
    if (arrived < 0 && m->getHScroll()->isSettled()) arrived = frame;
    if (m->isAtRest()) {
      if (rest < 0) rest = frame;
    } else {
      ASSERT_LT(rest, 0) << "moving again at frame " << frame;
    }
  }
  ASSERT_GE(arrived, 0);
  ASSERT_GE(rest, 0);
  EXPECT_GT(rest, arrived) << "the signs still swung when the strip arrived";
  EXPECT_FLOAT_EQ(m->getHScroll()->position, -3 * MapStep);
  EXPECT_LT(std::fabs(m->getSwing()), 1e-3f);
}

TEST_F(MenuLevelTest, TheIdleClockWrapsToZeroPastTwentySeconds) {
  ap_MenuLevel* m = showMap(0, 0);
  const int32_t start = m->getAnimClock();
  int32_t previous = start;
  bool wrapped = false;
  // 30 seconds of frames exceed one full round, so the wrap is met wherever the clock started.
  for (int i = 0; i < 300 && !wrapped; ++i) {
    tick(100);
    const int32_t now = m->getAnimClock();
    if (now < previous) {
      EXPECT_EQ(now, 0);
      // The clock restarts at 0 and drops the excess. It may stand exactly at AnimWrap; only the
      // frame that would pass it causes the wrap.
      EXPECT_GT(previous + 100, ap_MenuLevel::AnimWrap);
      EXPECT_LE(previous, ap_MenuLevel::AnimWrap);
      wrapped = true;
    }
    previous = now;
  }
  EXPECT_TRUE(wrapped);
}

// --- saved game -------------------------------------------------------------------

TEST_F(MenuLevelTest, TheProgramEndedOnTheMapRestartsThereAtTheSameLevel) {
  openAll();
  ap_MenuLevel* m = showMap(0, 4);
  m->handleKey(jgp_KeyRight);
  glide();
  ASSERT_EQ(m->getSelectedLevel(), 5);
  const float h = m->getHScroll()->position;
  Bytes before;
  m->saveState(before.out.get());
  // The whole program is ended in order: state saved, midlet destroyed and released, then the
  // focus and the root window dropped, so that start() builds everything anew from the store. The
  // old map pointer must not be used until it is fetched again.
  midlet->exit(1);
  midlet->saveState();
  midlet->destroyApp(true);
  com_clear(&midlet);
  jgp_RootWindow::setFocus(nullptr, false);
  jgp_RootWindow::destroy();
  start();
  ASSERT_EQ(menus()->getCurrentId(), 3);
  m = map();
  EXPECT_TRUE(m->isVisible());
  ASSERT_NE(m->getScene(), nullptr);
  EXPECT_EQ(m->getSelectedLevel(), 5);
  EXPECT_FLOAT_EQ(m->getHScroll()->position, h);
  // The records came back from the store: every mission open.
  EXPECT_EQ(m->getCurtainTime(), 1200);
  Bytes after;
  m->saveState(after.out.get());
  // Equal bytes show that the restart neither lost nor moved anything the record holds.
  EXPECT_EQ(after.data(), before.data());
  // The restored map also has to take input again, which the step to level 6 shows.
  settle();
  m->handleKey(jgp_KeyRight);
  glide();
  EXPECT_EQ(m->getSelectedLevel(), 6);
}

TEST_F(MenuLevelTest, ASavedBranchPositionComesBackInTheSecretLevel) {
  openAll();
  ap_MenuLevel* m = showMap(0, 12);
  ASSERT_EQ(m->getSelectedLevel(), 12);
  saveAndReload(menus());
  ASSERT_TRUE(menus()->showCurrentMenu());
  ASSERT_EQ(menus()->getCurrentId(), 3);
  EXPECT_EQ(map()->getSelectedLevel(), 12);
  // Levels 7 and 12 share one horizontal position, so the vertical one must come back too, or the
  // map would stand at level 7.
  EXPECT_FLOAT_EQ(map()->getVScroll()->position, -MapBranchStep);
}

}  // namespace
