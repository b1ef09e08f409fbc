// The main menu, the game-mode menu, the records screen and the question
// dialog on Molvane's own scenes and English texts, driven through the
// canvas with the test clock: pointer presses at the items' projected
// rectangles, the back key, the menu manager's saved record.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LangWriter.h"
#include "MenuTest.h"
#include "ap_IGame.h"
#include "ap_MenuGame.h"
#include "ap_MenuGameMode.h"
#include "ap_MenuHelp.h"
#include "ap_MenuHighScore.h"
#include "ap_MenuKeyboard.h"
#include "ap_MenuMain.h"
#include "ap_MenuOptions.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResult.h"
#include "ap_RES.h"
#include "ap_SceneMenu.h"
#include "ap_Settings.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_LogSink.h"
#include "jgp_FrameWindow.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_String.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << path;
  return s.str();
}

std::u16string text(int32_t id) {
  com_Ref<mid_String> s;
  ap_RES::getText(s.slot(), id);
  return toU16(s.get());
}

class MenuScreensTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    for (const char* scene : {"mm", "mom", "mhs", "mq", "mig", "mmc", "mvk"})
      source->put(std::string("/data/") + scene + ".m3g",
                  m3gBytes(readText(std::string(MOLVANE_DATA_TEXT "/menu/") + scene + ".txt")));
    for (const char* name : {"bt1", "bt2", "bt3", "bt4", "bt5", "lck", "ppr"})
      source->put(std::string("/data/") + name + ".ctx", smallTexture());
    std::vector<uint8_t> table;
    std::string error;
    EXPECT_TRUE(langwriter::writeTexts(readText(MOLVANE_DATA_TEXT "/lang_en.txt"), &table, &error)) << error;
    source->put("/data/lang_en.res", std::string(table.begin(), table.end()));
    start();
  }

  ap_MenuBase* current() { return menus()->getCurrentMenu(); }
  int32_t currentId() { return menus()->getCurrentId(); }
  // Frames of 100 ms until the current menu is idle.
  void settle() {
    for (int i = 0; i < 600 && (current() == nullptr || current()->getTransition().state != 1); ++i) tick(100);
    ASSERT_NE(current(), nullptr);
    ASSERT_EQ(current()->getTransition().state, 1) << "menu " << currentId();
  }
  // A press and a release at the middle of an item's projected rectangle,
  // in pixels of the used area, as the canvas hands them to the menu.
  void click(int32_t index) {
    ap_MenuItem* item = current()->getItems()->getItem(index);
    ASSERT_NE(item, nullptr);
    ASSERT_GT(item->rect[2], 0.0f) << "item " << index << " of menu " << currentId() << " has no rectangle";
    const float cx = item->rect[0] + item->rect[2] / 2;
    const float cy = item->rect[1] + item->rect[3] / 2;
    const int32_t x = static_cast<int32_t>((cx * 0.5f + 0.5f) * static_cast<float>(ap_RES::getUsedWidth()));
    const int32_t y = static_cast<int32_t>((0.5f - cy * 0.5f) * static_cast<float>(ap_RES::getUsedHeight()));
    ap_MenuBase* m = current();
    m->pointerPressed(x, y);
    m->pointerReleased(x, y);
  }
  // Frames of 100 ms until menu `id` is current.
  void waitFor(int32_t id) {
    for (int i = 0; i < 100 && currentId() != id; ++i) tick(100);
    ASSERT_EQ(currentId(), id);
  }
  // Clicks an item of the idle current menu and waits for the next one.
  void clickAndSettle(int32_t index) {
    click(index);
    tick(100);
    settle();
  }
  std::vector<int32_t> stack() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < menus()->getBackDepth(); ++i) ids.push_back(menus()->getBackId(i));
    return ids;
  }
  // The question of the options menu's reset item, asked directly: the
  // options menu is another piece of work.
  void askReset() {
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), 7, 2);
    settle();
    com_Ref<ap_QuestionHandler> handler;
    ap_QuestionHandler::createHandler(handler.slot(), 4);
    menu<ap_MenuQuestion>(4)->setWndParam(handler.get(), 10, 2);
    menus()->showMenu(shown.slot(), 4, 2);
    settle();
  }
  ap_Statistics* records() { return midlet->getStatistics(); }
};

// --- main menu -----------------------------------------------------------------

TEST_F(MenuScreensTest, TheFirstAppearanceWaitsForTheIntroAndThenOffersFiveLabelledItems) {
  ASSERT_EQ(currentId(), 0);
  ap_MenuMain* main = static_cast<ap_MenuMain*>(current());
  ASSERT_EQ(main->getClass(), ap_MenuMain::getClassInfo());
  EXPECT_TRUE(main->isIntroRunning());
  EXPECT_NE(main->getScene(), nullptr);
  tick(100);
  tick(100);
  // The intro plays; the menu's own timeline waits for it.
  EXPECT_EQ(main->getTransition().state, 0);
  EXPECT_EQ(main->getTransition().elapsed, 0);
  settle();
  EXPECT_FALSE(main->isIntroRunning());
  const char16_t* labels[] = {u"<1>Play</1>", u"<1>Records</1>", u"<1>Settings</1>", u"<1>Help</1>", u"<1>Quit</1>"};
  for (int32_t i = 0; i < ap_MenuMain::ItemCount; ++i) {
    ap_MenuItem* item = main->getItems()->getItem(i);
    ASSERT_NE(item->label, nullptr);
    EXPECT_EQ(toU16(item->label->getText()), labels[i]) << i;
    com_Ref<m3g_Node> anchor;
    item->label->getTextNode(anchor.slot());
    EXPECT_TRUE(anchor) << i;
    EXPECT_GT(item->rect[2], 0.0f) << i;
    // At the end of the appearance the buttons are in place (the last
    // frame of the transition moves them to within one frame's step).
    EXPECT_GE(current()->getItems()->getItemAnimTime(i), 7000 - 150) << i;
    EXPECT_LE(current()->getItems()->getItemAnimTime(i), 7000) << i;
  }
}

struct MainItemCase {
  int32_t item;
  int32_t target;
  std::vector<int32_t> stack;
};
class MainItemTest : public MenuScreensTest, public ::testing::WithParamInterface<MainItemCase> {};

TEST_P(MainItemTest, EachItemLeadsToItsMenu) {
  settle();
  clickAndSettle(GetParam().item);
  EXPECT_EQ(currentId(), GetParam().target);
  EXPECT_EQ(stack(), GetParam().stack);
  EXPECT_FALSE(menu<ap_MenuMain>(0)->isVisible());
  EXPECT_EQ(menu<ap_MenuMain>(0)->getScene(), nullptr);
}

// The game-mode menu empties the stack as it comes in; the others keep the
// main menu below them (the question keeps its asker).
INSTANTIATE_TEST_SUITE_P(Table, MainItemTest,
                         ::testing::Values(MainItemCase{0, 10, {}}, MainItemCase{1, 8, {0}}, MainItemCase{2, 7, {0}},
                                           MainItemCase{3, 9, {0}}, MainItemCase{4, 4, {0}}));

TEST_F(MenuScreensTest, TheBackKeyAsksTheQuitQuestionAndBackReturnsWithState7) {
  settle();
  EXPECT_TRUE(current()->handleKey(jgp_KeySoft2));
  tick(100);
  settle();
  ASSERT_EQ(currentId(), 4);
  ap_MenuQuestion* question = static_cast<ap_MenuQuestion*>(current());
  ASSERT_NE(question->getHandler(), nullptr);
  EXPECT_EQ(question->getHandler()->getClass(), ap_MainMenuQuitQHandler::getClassInfo());
  EXPECT_EQ(question->getMessageId(), 17);
  EXPECT_EQ(question->getReturnState(), 7);
  EXPECT_EQ(toU16(question->getMessageLabel()->getText()), u"<1>Do you really want\nto leave the game?</1>");
  com_Ref<m3g_Node> box;
  question->getMessageLabel()->getTextNode(box.slot());
  EXPECT_TRUE(box);
  click(1);
  waitFor(0);
  EXPECT_EQ(current()->getEntryState(), 7);
  // The question never stays on the stack; the main menu empties it.
  EXPECT_EQ(menus()->getBackDepth(), 0);
  EXPECT_FALSE(question->isVisible());
  EXPECT_EQ(question->getScene(), nullptr);
}

TEST_F(MenuScreensTest, QuitThenOkEndsTheProgramAndLeavesNoSavedGame) {
  settle();
  clickAndSettle(4);
  ASSERT_EQ(currentId(), 4);
  platform->calls.clear();
  click(0);
  ASSERT_FALSE(platform->calls.empty());
  EXPECT_EQ(platform->calls.back(), "notifyDestroyed");
  // The platform answers by saving: the game is not kept (slot 3 empty or
  // not there), while the records are.
  midlet->saveState();
  rms::StoreImage image;
  ASSERT_TRUE(platform->readStore(&image));
  bool records = false;
  for (const rms::Record& record : image.records) {
    if (record.id == 3) {
      EXPECT_TRUE(record.data.empty());
    }
    if (record.id == 2) records = !record.data.empty();
  }
  EXPECT_TRUE(records);
}

// --- game-mode menu ------------------------------------------------------------

TEST_F(MenuScreensTest, LockedModesShowTheirLockAndIgnoreClicks) {
  settle();
  clickAndSettle(0);
  ASSERT_EQ(currentId(), 10);
  ap_MenuGameMode* modes = static_cast<ap_MenuGameMode*>(current());
  tick(100);
  for (int32_t i : {1, 2}) {
    ap_MenuItem* item = modes->getItems()->getItem(i);
    EXPECT_FALSE(item->enabled) << i;
    ASSERT_NE(item->disabledNode, nullptr) << i;
    EXPECT_TRUE(item->disabledNode->isRenderingEnabled()) << i;
    click(i);
    tick(100);
    EXPECT_EQ(modes->getTransition().state, 1) << i;
    EXPECT_EQ(currentId(), 10);
  }
  EXPECT_EQ(canvas()->getGameMode(), 0);
  // Time attack leaves the level alone and goes to the map once open.
  records()->getLevel(12).locked = 0;
  canvas()->setCurLevel(4);
  tick(100);
  EXPECT_TRUE(modes->getItems()->getItem(2)->enabled);
  EXPECT_FALSE(modes->getItems()->getItem(1)->enabled);
  click(2);
  tick(100);
  EXPECT_EQ(modes->getTransition().state, 3);
  EXPECT_EQ(modes->getTransition().targetMenu, 3);
  EXPECT_EQ(canvas()->getGameMode(), 2);
  EXPECT_EQ(canvas()->getCurLevel(), 4);
}

TEST_F(MenuScreensTest, AnUnlockedShootingRangeStartsLevel13InTheGame) {
  records()->getLevel(7).locked = 0;
  settle();
  clickAndSettle(0);
  ASSERT_EQ(currentId(), 10);
  ap_MenuItem* range = current()->getItems()->getItem(1);
  EXPECT_TRUE(range->enabled);
  ASSERT_NE(range->disabledNode, nullptr);
  EXPECT_FALSE(range->disabledNode->isRenderingEnabled());
  click(1);
  for (int i = 0; i < 100 && currentId() == 10; ++i) tick(100);
  EXPECT_EQ(currentId(), 2);
  EXPECT_EQ(canvas()->getCurLevel(), 13);
  EXPECT_EQ(canvas()->getGameMode(), 1);
}

TEST_F(MenuScreensTest, ScenarioGoesToTheLevelMapAndBackToTheMainMenu) {
  settle();
  clickAndSettle(0);
  canvas()->setGameMode(2);
  clickAndSettle(0);
  EXPECT_EQ(currentId(), 3);
  EXPECT_EQ(canvas()->getGameMode(), 0);
  com_Ref<ap_MenuBase> shown;
  menus()->showMenu(shown.slot(), 10, 2);
  settle();
  // The back key presses Back, which returns to the main menu.
  EXPECT_TRUE(current()->handleKey(jgp_KeySoft2));
  EXPECT_EQ(current()->getItems()->getItemAnimTime(3), 7100);
  tick(100);
  settle();
  EXPECT_EQ(currentId(), 0);
  EXPECT_EQ(current()->getEntryState(), 2);
}

// --- records screen -------------------------------------------------------------

TEST_F(MenuScreensTest, TheRecordsShowRanksOneToFiveOfTheDefaultTableAndBackReturns) {
  settle();
  clickAndSettle(1);
  ASSERT_EQ(currentId(), 8);
  ap_MenuHighScore* scores = static_cast<ap_MenuHighScore*>(current());
  const char16_t* names[] = {ap_Statistics::HeroName, u"SNIPER", u"ARCHER", u"BOWMAN", u"NEWBIE"};
  const char16_t* values[] = {u"100000", u"50000", u"25000", u"10000", u"5000"};
  for (int32_t r = 0; r < ap_MenuHighScore::Rows; ++r) {
    EXPECT_EQ(toU16(scores->getLabel(3 * r)->getText()), names[r]) << r;
    EXPECT_EQ(toU16(scores->getLabel(3 * r + 1)->getText()), std::u16string(1, static_cast<char16_t>(u'1' + r)));
    EXPECT_EQ(toU16(scores->getLabel(3 * r + 2)->getText()), values[r]) << r;
    for (int32_t k = 0; k < 3; ++k) {
      com_Ref<m3g_Node> box;
      scores->getLabel(3 * r + k)->getTextNode(box.slot());
      ASSERT_TRUE(box) << r << " " << k;
      EXPECT_GT(scores->getLabel(3 * r + k)->getBox().width, 0) << r << " " << k;
    }
  }
  EXPECT_EQ(toU16(scores->getTitleLabel()->getText()), u"<0>*RECORDS*</0>");
  clickAndSettle(0);
  EXPECT_EQ(currentId(), 0);
  // The labels are unbound with the scene.
  com_Ref<m3g_Node> box;
  scores->getLabel(0)->getTextNode(box.slot());
  EXPECT_FALSE(box);
}

// The program's run scripts wait for a scene menu's idle line before they
// look at its screen: it comes once, in the frame its appearance ends,
// and leaving the menu does not repeat it.
std::vector<std::string> loggedLines;
void keepLoggedLine(const char* line) { loggedLines.emplace_back(line); }
struct KeptLogLines {
  KeptLogLines() {
    loggedLines.clear();
    com_setLogLineSink(&keepLoggedLine);
  }
  ~KeptLogLines() { com_setLogLineSink(nullptr); }
  int64_t count(const std::string& line) const { return std::count(loggedLines.begin(), loggedLines.end(), line); }
};

TEST_F(MenuScreensTest, TheRecordsLogTheirIdleLineInTheFrameTheirAppearanceEnds) {
  settle();
  KeptLogLines kept;
  click(1);
  bool idle = false;
  for (int i = 0; i < 600 && !idle; ++i) {
    tick(100);
    idle = currentId() == 8 && current()->getTransition().state == 1;
    ASSERT_EQ(kept.count("MenuHighScore.onTransitionEnd... idle"), idle ? 1 : 0) << "frame " << i;
  }
  ASSERT_TRUE(idle);
  for (int i = 0; i < 10; ++i) tick(100);
  EXPECT_EQ(kept.count("MenuHighScore.onTransitionEnd... idle"), 1);
  EXPECT_TRUE(current()->handleKey(jgp_KeySoft2));
  tick(100);
  settle();
  ASSERT_EQ(currentId(), 0);
  EXPECT_EQ(kept.count("MenuHighScore.onTransitionEnd... idle"), 1);
  // The base's line for every menu stays.
  EXPECT_EQ(kept.count("Menu - idle"), 2);
}

// The records' appearance plays the scene's 0..2000 ms at whatever frame
// length the clock steps, and its last frame rarely lands on 2000: however
// it ends, the sheet, its five rows and the Back button rest where the
// scene puts them at 2000 ms. A frame length of 0 picks the frames so that
// the last one ends exactly at 2000.
class RecordsAppearanceEnd : public MenuScreensTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  // The frame length that moves the transition by `remaining` ms or, when
  // no frame does ((3 * dt) / 2 is never 2 more than a multiple of 3), by
  // one less.
  static int32_t frameFor(int32_t remaining) {
    if (remaining % 3 == 2) --remaining;
    return remaining % 3 == 0 ? 2 * remaining / 3 : 2 * (remaining - 1) / 3 + 1;
  }
};

// The node names here are ASCII.
std::string ascii(const std::u16string& name) { return std::string(name.begin(), name.end()); }

// Each node's transform to the scene's root, in the order of `names`.
std::vector<float> poseOf(m3g_World* scene, const std::vector<std::u16string>& names) {
  std::vector<float> pose;
  for (const std::u16string& name : names) {
    com_Ref<m3g_Object3D> found;
    scene->find(ap_UtilsAlg::hash(name.c_str()), found.slot());
    m3g_Node* node = com_isInstance<m3g_Node>(found.get()) ? static_cast<m3g_Node*>(found.get()) : nullptr;
    EXPECT_NE(node, nullptr) << ascii(name);
    m3g_Transform toScene;
    if (node == nullptr || !node->getTransformTo(scene, &toScene)) {
      ADD_FAILURE() << "no path to the scene from " << ascii(name);
      pose.insert(pose.end(), 16, 0.0f);
      continue;
    }
    pose.insert(pose.end(), toScene.get(0), toScene.get(0) + 16);
  }
  return pose;
}

TEST_P(RecordsAppearanceEnd, LeavesSheetRowsAndBackPosedAtTheAppearancesEndTime) {
  settle();
  show(8);
  ap_MenuHighScore* scores = menu<ap_MenuHighScore>(8);
  ASSERT_EQ(current(), scores);
  ASSERT_EQ(scores->getTransition().state, 2);
  ASSERT_EQ(scores->getTransition().duration, 2000);
  int32_t lastElapsed = 0;
  for (int i = 0; i < 3000 && scores->getTransition().state == 2; ++i) {
    lastElapsed = scores->getTransition().elapsed;
    const int32_t remaining = scores->getTransition().duration - lastElapsed;
    tick(GetParam() > 0 ? GetParam() : std::min(40, frameFor(remaining)));
  }
  ASSERT_EQ(scores->getTransition().state, 1);
  // The case's frames do what its name says: the last one starts short of
  // the end, and with 0 it ends exactly there.
  ASSERT_LT(lastElapsed, 2000);
  if (GetParam() == 0) {
    EXPECT_EQ(lastElapsed + std::min(40, frameFor(2000 - lastElapsed)) * 3 / 2, 2000);
  }

  std::vector<std::u16string> names = {u"ppr_mover", u"ppr", u"anim_back", u"bt5", u"touch_back"};
  for (int32_t r = 1; r <= ap_MenuHighScore::Rows; ++r)
    for (const char16_t* prefix : {u"tbox_num_0", u"tbox_name_0", u"tbox_score_0"})
      names.push_back(prefix + std::u16string(1, static_cast<char16_t>(u'0' + r)));
  m3g_World* scene = scores->getScene();
  ASSERT_NE(scene, nullptr);
  const std::vector<float> rested = poseOf(scene, names);
  EXPECT_EQ(scores->getItems()->getItemAnimTime(0), 2000);
  EXPECT_EQ(scores->getItems()->getItemAnimTime(1), 2000);
  uint8_t handled = 1;
  scene->animate(2000, &handled);
  const std::vector<float> atEnd = poseOf(scene, names);
  ASSERT_EQ(rested.size(), atEnd.size());
  for (size_t i = 0; i < rested.size(); ++i)
    EXPECT_NEAR(rested[i], atEnd[i], 1e-5f) << ascii(names[i / 16]) << " element " << i % 16;
  // A few idle frames later it is still there.
  for (int i = 0; i < 5; ++i) tick(GetParam() > 0 ? GetParam() : 40);
  EXPECT_EQ(poseOf(scene, names), atEnd);
}

INSTANTIATE_TEST_SUITE_P(FrameLengths, RecordsAppearanceEnd, ::testing::Values(10, 16, 33, 40, 50, 70, 0));

TEST_F(MenuScreensTest, ANewRecordIsListedTheNextTimeTheScreenOpens) {
  settle();
  clickAndSettle(1);
  EXPECT_TRUE(current()->handleKey(jgp_KeySoft2));
  tick(100);
  settle();
  ASSERT_EQ(currentId(), 0);
  canvas()->setMissionScore(60000);
  canvas()->setCurLevel(0);
  records()->addResult(0, false);
  clickAndSettle(1);
  ap_MenuHighScore* scores = menu<ap_MenuHighScore>(8);
  EXPECT_EQ(toU16(scores->getLabel(3 * 1 + 2)->getText()), u"60000");
  EXPECT_EQ(toU16(scores->getLabel(3 * 1 + 1)->getText()), u"2");
  EXPECT_EQ(toU16(scores->getLabel(3 * 4 + 2)->getText()), u"10000");
}

// --- question dialog -------------------------------------------------------------

TEST_F(MenuScreensTest, ResetThenOkRestoresTheDefaultRecordsAndSettings) {
  settle();
  records()->getLevel(7).locked = 0;
  records()->getLevel(3).bestScore = 777;
  canvas()->setMissionScore(60000);
  records()->addResult(0, false);
  ap_Settings* settings = midlet->getSettings();
  settings->music = 0;
  settings->vibration = 0;
  settings->stereoDepth = 222;
  canvas()->setCurLevel(5);
  askReset();
  ap_MenuQuestion* question = static_cast<ap_MenuQuestion*>(current());
  EXPECT_EQ(question->getHandler()->getClass(), ap_OptionsMainMenuQHandler::getClassInfo());
  EXPECT_EQ(toU16(question->getMessageLabel()->getText()), text(10));
  EXPECT_FALSE(text(10).empty());
  click(0);
  tick(100);
  settle();
  EXPECT_EQ(currentId(), 0);
  EXPECT_EQ(current()->getEntryState(), 2);
  EXPECT_FALSE(records()->isShootingRangeUnlocked());
  EXPECT_EQ(records()->getLevel(3).bestScore, 1000);
  EXPECT_EQ(records()->getRow(1).score, 50000);
  EXPECT_EQ(settings->music, 1);
  EXPECT_EQ(settings->vibration, 1);
  EXPECT_EQ(settings->stereoDepth, ap_Settings::DefaultDepth);
  EXPECT_EQ(canvas()->getCurLevel(), 0);
}

TEST_F(MenuScreensTest, BackOnTheResetQuestionReturnsToTheAskerAndChangesNothing) {
  settle();
  records()->getLevel(7).locked = 0;
  askReset();
  EXPECT_EQ(stack(), std::vector<int32_t>({0, 7}));
  current()->handleKey(jgp_KeySoft2);
  waitFor(7);
  EXPECT_EQ(current()->getEntryState(), 2);
  EXPECT_EQ(stack(), std::vector<int32_t>({0}));
  EXPECT_TRUE(records()->isShootingRangeUnlocked());
}

TEST_F(MenuScreensTest, AQuestionWithoutAWayBackIgnoresBack) {
  settle();
  com_Ref<ap_QuestionHandler> handler;
  ap_QuestionHandler::createHandler(handler.slot(), 5);
  menu<ap_MenuQuestion>(4)->setWndParam(handler.get(), 278, -1);
  com_Ref<ap_MenuBase> shown;
  menus()->showMenu(shown.slot(), 4, 2);
  settle();
  EXPECT_FALSE(current()->isItemEnabled(1));
  EXPECT_FALSE(current()->getItems()->getItem(1)->enabled);
  current()->handleKey(jgp_KeySoft2);
  click(1);
  tick(100);
  EXPECT_EQ(current()->getTransition().state, 1);
  click(0);
  tick(100);
  EXPECT_EQ(current()->getTransition().state, 3);
  EXPECT_EQ(current()->getTransition().targetMenu, 5);
}

struct HandlerCase {
  int32_t id;
  com_ClassInfo* (*info)();
  int32_t confirm;
};
class HandlerTable : public MenuScreensTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerTable, MakesItsClassConfirmsToItsTargetAndSavesItsId) {
  com_Ref<ap_QuestionHandler> handler;
  ap_QuestionHandler::createHandler(handler.slot(), GetParam().id);
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->getClass(), GetParam().info());
  EXPECT_EQ(handler->getId(), GetParam().id < 0 ? 0 : GetParam().id);
  EXPECT_EQ(handler->onConfirm(), GetParam().confirm);
  Bytes saved;
  handler->saveState(saved.out.get());
  com_Ref<mid_DataInputStream> in = reader(saved.data());
  com_Ref<ap_QuestionHandler> loaded;
  ap_QuestionHandler::load(loaded.slot(), in.get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getClass(), GetParam().info());
  EXPECT_FALSE(in->hasError());
}

INSTANTIATE_TEST_SUITE_P(Ids, HandlerTable,
                         ::testing::Values(HandlerCase{-1, &ap_IngameMainMenuQHandler::getClassInfo, 0},
                                           HandlerCase{0, &ap_IngameMainMenuQHandler::getClassInfo, 0},
                                           HandlerCase{1, &ap_IngameRestartQHandler::getClassInfo, 2},
                                           HandlerCase{2, &ap_IngameQuitQHandler::getClassInfo, -3},
                                           HandlerCase{3, &ap_ResultMainMenuQHandler::getClassInfo, 0},
                                           HandlerCase{4, &ap_OptionsMainMenuQHandler::getClassInfo, 0},
                                           HandlerCase{5, &ap_BriefingMenuResultQHandler::getClassInfo, 5},
                                           HandlerCase{6, &ap_MainMenuQuitQHandler::getClassInfo, -3}));

TEST_F(MenuScreensTest, HandlerIdsOutsideTheTableGiveNothingAndDamagedOnesTheFirstHandler) {
  com_Ref<ap_QuestionHandler> handler;
  ap_QuestionHandler::createHandler(handler.slot(), 7);
  EXPECT_FALSE(handler);
  ap_QuestionHandler::createHandler(handler.slot(), -2);
  EXPECT_FALSE(handler);
  for (int32_t id : {-1, -7, 9}) {
    Bytes saved;
    saved.out->writeInt(id);
    com_Ref<mid_DataInputStream> in = reader(saved.data());
    ap_QuestionHandler::load(handler.slot(), in.get());
    ASSERT_TRUE(handler) << id;
    // A value past the range is clamped (and marks the stream): 9 is 6.
    EXPECT_EQ(handler->getId(), id == 9 ? 6 : 0) << id;
    EXPECT_EQ(in->hasError(), id != -1) << id;
  }
}

TEST_F(MenuScreensTest, HandlerValuesComeBackFromTheirRecord) {
  ap_ResultMainMenuQHandler result;
  result.won = false;
  ap_BriefingMenuResultQHandler briefing;
  briefing.resultKind = 2;
  Bytes saved;
  result.saveState(saved.out.get());
  briefing.saveState(saved.out.get());
  saved.out->writeInt(5);
  saved.out->writeInt(9);  // a kind past 2
  EXPECT_EQ(saved.data().size(), 4u + 1 + 4 + 4 + 4 + 4);
  com_Ref<mid_DataInputStream> in = reader(saved.data());
  com_Ref<ap_QuestionHandler> a, b, c;
  ap_QuestionHandler::load(a.slot(), in.get());
  ap_QuestionHandler::load(b.slot(), in.get());
  EXPECT_FALSE(in->hasError());
  ap_QuestionHandler::load(c.slot(), in.get());
  EXPECT_TRUE(in->hasError());
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(static_cast<ap_ResultMainMenuQHandler*>(a.get())->won);
  EXPECT_EQ(static_cast<ap_BriefingMenuResultQHandler*>(b.get())->resultKind, 2);
  EXPECT_EQ(static_cast<ap_BriefingMenuResultQHandler*>(c.get())->resultKind, 2);
}

// --- hand-overs -------------------------------------------------------------------

// The entry state with which the options (7) or the help (9) go back.
int32_t returnEntryOf(ap_MenuBase* menu) {
  if (com_isInstance<ap_MenuOptions>(menu)) return static_cast<ap_MenuOptions*>(menu)->getReturnState();
  if (com_isInstance<ap_MenuHelp>(menu)) return static_cast<ap_MenuHelp*>(menu)->getBackEntryState();
  ADD_FAILURE() << "neither options nor help";
  return -100;
}

struct HandOverCase {
  const char* name;
  // The main menu's item, or the pause panel's.
  int32_t item;
  int32_t target;
};
class MainHandOverTest : public MenuScreensTest, public ::testing::WithParamInterface<HandOverCase> {};

// Opened from the main menu, the options and the help go back to it with
// entry state 2, also when the pause panel last opened them with 7.
TEST_P(MainHandOverTest, OptionsAndHelpGoBackToTheMainMenuWithState2) {
  settle();
  ap_MenuBase* opened = menu<ap_MenuBase>(GetParam().target);
  if (GetParam().target == ap_MenuOptions::Id)
    static_cast<ap_MenuOptions*>(opened)->setReturnState(7);
  else
    static_cast<ap_MenuHelp*>(opened)->setBackEntryState(7);
  clickAndSettle(GetParam().item);
  ASSERT_EQ(currentId(), GetParam().target);
  EXPECT_EQ(returnEntryOf(current()), 2);
  EXPECT_TRUE(current()->handleKey(jgp_KeySoft2));
  waitFor(0);
  EXPECT_EQ(current()->getEntryState(), 2);
  EXPECT_EQ(current()->getTransition().state, 2);
}

INSTANTIATE_TEST_SUITE_P(Menus, MainHandOverTest,
                         ::testing::Values(HandOverCase{"Options", 2, ap_MenuOptions::Id},
                                           HandOverCase{"Help", 3, ap_MenuHelp::Id}),
                         [](const auto& info) { return std::string(info.param.name); });

// A mission's game that says whether it was loaded from a snapshot and
// pauses when asked to.
class PausingGame : public FakeMission {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<PausingGame, FakeMission>("PausingGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  static PausingGame* last() { return static_cast<PausingGame*>(FakeMission::last); }
  void pressMenuButton() override { state = 5; }
  void saveState(mid_DataOutputStream* out) override { out->writeInt(7); }
  void loadState(mid_DataInputStream* in) override {
    in->readInt();
    loaded = true;
  }
  bool restorePointers() override { return true; }

  bool loaded = false;
};

class PauseHandOverTest : public MenuScreensTest {
 protected:
  void SetUp() override {
    FakeMission::last = nullptr;
    FakeMission::made = 0;
    ap_GameFactory::set(&FakeMission::make<PausingGame>);
    MenuScreensTest::SetUp();
  }
  void TearDown() override {
    MenuScreensTest::TearDown();
    ap_GameFactory::set(nullptr);
  }
  ap_MenuGame* game() { return menu<ap_MenuGame>(2); }
  // A mission played, then paused by the back key: the pause panel idle.
  void playAndPause() {
    settle();
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), 2, 2);
    settle();
    ASSERT_NE(PausingGame::last(), nullptr);
    canvas()->setMissionScore(1234);
    canvas()->setMissionTime(5678);
    EXPECT_TRUE(game()->handleKey(jgp_KeySoft2));
    for (int i = 0; i < 100 && !(game()->isPaused() && game()->getTransition().state == 1); ++i) tick(100);
    ASSERT_TRUE(game()->isPaused());
    ASSERT_EQ(game()->getTransition().state, 1);
    for (int i = 0; i < 100 && game()->isInputBlocked(); ++i) tick(100);
  }
  // The pause panel back on the screen (entry state 7 keeps the menu
  // paused and starts the panel's appearance, state 7), without a game.
  void expectThePanelBack() {
    waitFor(2);
    EXPECT_TRUE(game()->isPaused());
    EXPECT_EQ(game()->getGame(), nullptr);
    EXPECT_EQ(game()->getTransition().state, 7);
  }
};

class PauseMenusTest : public PauseHandOverTest, public ::testing::WithParamInterface<HandOverCase> {};

// Opened from the pause panel, the options and the help go back to it
// with entry state 7, which shows the panel again.
TEST_P(PauseMenusTest, OptionsAndHelpGoBackToThePausePanel) {
  playAndPause();
  game()->pressItemIfAllowed(GetParam().item);
  waitFor(GetParam().target);
  EXPECT_EQ(returnEntryOf(current()), 7);
  settle();
  EXPECT_TRUE(current()->handleKey(jgp_KeySoft2));
  expectThePanelBack();
}

INSTANTIATE_TEST_SUITE_P(Menus, PauseMenusTest,
                         ::testing::Values(HandOverCase{"Options", ap_MenuGame::Options, ap_MenuOptions::Id},
                                           HandOverCase{"Help", ap_MenuGame::Help, ap_MenuHelp::Id}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PauseQuestionCase {
  const char* name;
  int32_t item;
  com_ClassInfo* (*handler)();
  int32_t text;
};
class PauseQuestionTest : public PauseHandOverTest, public ::testing::WithParamInterface<PauseQuestionCase> {};

// The pause panel's main menu, restart and exit items ask their question
// with their own handler and text; back on it returns to the panel.
TEST_P(PauseQuestionTest, AsksItsQuestionAndBackReturnsToThePanel) {
  playAndPause();
  game()->pressItemIfAllowed(GetParam().item);
  waitFor(ap_Menu::Question);
  settle();
  ap_MenuQuestion* question = static_cast<ap_MenuQuestion*>(current());
  ASSERT_NE(question->getHandler(), nullptr);
  EXPECT_EQ(question->getHandler()->getClass(), GetParam().handler());
  EXPECT_EQ(question->getMessageId(), GetParam().text);
  EXPECT_EQ(toU16(question->getMessageLabel()->getText()), text(GetParam().text));
  EXPECT_EQ(question->getReturnState(), 7);
  click(1);
  expectThePanelBack();
  EXPECT_EQ(menus()->getBackDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, PauseQuestionTest,
    ::testing::Values(PauseQuestionCase{"MainMenu", ap_MenuGame::MainMenu, &ap_IngameMainMenuQHandler::getClassInfo,
                                        19},
                      PauseQuestionCase{"Restart", ap_MenuGame::Restart, &ap_IngameRestartQHandler::getClassInfo, 18},
                      PauseQuestionCase{"Exit", ap_MenuGame::Exit, &ap_IngameQuitQHandler::getClassInfo, 17}),
    [](const auto& info) { return std::string(info.param.name); });

// OK on the restart question starts the mission afresh: score and time 0,
// a new game not loaded from the paused one's snapshot.
TEST_F(PauseHandOverTest, RestartThenOkStartsAFreshMissionAtScoreZero) {
  playAndPause();
  ASSERT_NE(game()->getSnapshot(), nullptr);
  const int32_t before = FakeMission::made;
  game()->pressItemIfAllowed(ap_MenuGame::Restart);
  waitFor(ap_Menu::Question);
  settle();
  click(0);
  waitFor(2);
  EXPECT_EQ(canvas()->getMissionScore(), 0);
  EXPECT_EQ(canvas()->getMissionTime(), 0);
  EXPECT_FALSE(game()->isPaused());
  EXPECT_EQ(game()->getSnapshot(), nullptr);
  EXPECT_EQ(FakeMission::made, before + 1);
  ASSERT_NE(PausingGame::last(), nullptr);
  EXPECT_FALSE(PausingGame::last()->loaded);
}

// A new record's name box opens the keyboard; the name typed there and
// confirmed becomes the player's, and the keyboard goes back to the
// result with entry state 10.
TEST_F(MenuScreensTest, TheNameTypedForARecordComesBackToTheResult) {
  settle();
  canvas()->setGameMode(0);
  canvas()->setCurLevel(3);
  canvas()->setMissionScore(2000);
  canvas()->setMissionTime(90000);
  records()->getLevel(3).bestScore = 1000;
  com_Ref<ap_MenuBase> shown;
  menus()->showMenu(shown.slot(), 5, 2);
  ap_MenuResult* result = menu<ap_MenuResult>(5);
  result->setMissionResult(1);
  settle();
  ASSERT_TRUE(result->isItemEnabled(ap_MenuResult::NameBox));
  result->pressItemIfAllowed(ap_MenuResult::NameBox);
  waitFor(ap_MenuKeyboard::Id);
  settle();
  for (char c : std::string("ROB")) click(ap_MenuKeyboard::FirstLetter + (c - 'A'));
  click(ap_MenuKeyboard::Ok);
  waitFor(5);
  EXPECT_EQ(toU16(canvas()->getPlayerName()), u"ROB");
  EXPECT_EQ(result->getEntryState(), 10);
  EXPECT_EQ(result->getTransition().state, 10);
}

// --- saved game ---------------------------------------------------------------

struct RestoreCase {
  const char* name;
  int32_t id;
};
class RestoreTest : public MenuScreensTest, public ::testing::WithParamInterface<RestoreCase> {};

// Saved while the menu comes in, the manager comes back with the same menu,
// entry state, transition and item states, and saves the same bytes again.
TEST_P(RestoreTest, ASavedMenuComesBackAsItWas) {
  settle();
  const int32_t id = GetParam().id;
  if (id == 4) {
    askReset();
  } else if (id != 0) {
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), id, 2);
  } else {
    current()->handleKey(jgp_KeySoft2);
    tick(100);
    settle();
    click(1);
    waitFor(0);
  }
  tick(100);
  tick(100);
  ASSERT_EQ(currentId(), id);
  const int32_t entry = current()->getEntryState();
  const ap_MenuTransition before = current()->getTransition();
  const std::vector<uint8_t> bytes = saveAndReload(menus());
  ASSERT_TRUE(menus()->showCurrentMenu());
  ASSERT_EQ(currentId(), id);
  EXPECT_TRUE(current()->isVisible());
  EXPECT_EQ(current()->getTransition().state, before.state);
  EXPECT_EQ(current()->getTransition().elapsed, before.elapsed);
  // The entry state is the appearance still running (7 for the main menu
  // back from its question), which the record carries as its state.
  // (The question is saved idle, its items at rest.)
  EXPECT_EQ(before.state, id == 4 ? 1 : entry);
  EXPECT_EQ(entry, id == 0 ? 7 : 2);
  Bytes again;
  menus()->saveState(again.out.get());
  EXPECT_EQ(again.data(), bytes);
  if (id == 4) {
    ap_MenuQuestion* question = static_cast<ap_MenuQuestion*>(current());
    ASSERT_NE(question->getHandler(), nullptr);
    EXPECT_EQ(question->getHandler()->getId(), 4);
    EXPECT_EQ(question->getMessageId(), 10);
    EXPECT_EQ(question->getReturnState(), 2);
    EXPECT_EQ(toU16(question->getMessageLabel()->getText()), text(10));
    ASSERT_NE(question->getScene(), nullptr);
    // The box is the label's, bound in the scene it draws: hidden there.
    com_Ref<m3g_Node> box;
    question->getMessageLabel()->getTextNode(box.slot());
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isRenderingEnabled());
    com_Ref<m3g_Object3D> found;
    question->getScene()->find(box->userId, found.slot());
    EXPECT_EQ(found.get(), static_cast<m3g_Object3D*>(box.get()));
  }
  // And it goes on: idle, then its items answer.
  settle();
  EXPECT_EQ(currentId(), id);
}

// A restart may bring back a menu without a title (the question, the
// keyboard) before any titled menu has bound the shared scene's title
// anchor and so hidden it: the anchor must not be drawn by itself, or it
// shows as a white block over that menu.
TEST_F(MenuScreensTest, TheSharedScenesTitleAnchorIsNotDrawnWithoutItsLabel) {
  com_Ref<m3g_World> world = loadWorld(dataText("menu/mbk.txt"));
  ASSERT_TRUE(world);
  com_Ref<m3g_Object3D> found;
  world->find(ap_UtilsAlg::hash(u"text_title"), found.slot());
  ASSERT_TRUE(com_isInstance<m3g_Node>(found.get()));
  EXPECT_FALSE(static_cast<m3g_Node*>(found.get())->isRenderingEnabled());
  // The title label still finds it and draws its text there.
  com_Ref<mid_String> title;
  ap_RES::getText(title.slot(), 0);
  com_Ref<ap_TextLabel> label(new ap_TextLabel(u"text_title", title.get(), 17, false, nullptr, false));
  label->bindNodes(world.get());
  com_Ref<m3g_Node> anchor;
  label->getTextNode(anchor.slot());
  EXPECT_EQ(anchor.get(), static_cast<m3g_Node*>(found.get()));
}

INSTANTIATE_TEST_SUITE_P(Menus, RestoreTest,
                         ::testing::Values(RestoreCase{"Main", 0}, RestoreCase{"Question", 4},
                                           RestoreCase{"Records", 8}, RestoreCase{"GameModes", 10}),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

}  // namespace
