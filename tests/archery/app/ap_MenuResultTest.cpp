// The result menu: the outcome table, its texts, the enabled items, where
// each item leads and what it enters into the player's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangWriter.h"
#include "MenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_Statistics.h"
#include "midp/mid_String.h"

namespace {

// The texts the result menu shows, worded as the built-in defaults.
std::string resultTexts() {
  // The index is the text id, so ids not filled in here are encoded as empty strings.
  std::vector<std::u16string> texts(282);
  texts[12] = u"<0>MISSION COMPLETE</0>";
  texts[13] = u"<0>GAME COMPLETE</0>";
  texts[14] = u"<0>GAME OVER</0>";
  texts[15] = u"<2>Mission Score: %mis_score%\nGame Score: %tot_score%</2>";
  texts[16] =
      u"<2>Mission Score: %mis_score%\nGame Score: %tot_score%\n\nYou have a high score!\nPlease enter your "
      u"name!</2>";
  texts[274] = u"<2>Mission Score: %mis_score%</2>";
  texts[276] = u"<2>Mission Time: %mis_time%</2>";
  std::vector<uint8_t> bytes;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(langwriter::encodeTexts(texts, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// A null string reads as empty, so a missing text fails its comparison instead of crashing the
// test.
std::u16string u16(const mid_String* s) {
  return s != nullptr ? std::u16string(s->chars(), static_cast<size_t>(s->length())) : std::u16string();
}

class MenuResultTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    source->put("/data/mmc.m3g", m3gBytes(dataText("menu/mmc.txt")));
    source->put("/data/lang_en.res", resultTexts());
    // Makes menu 5 a real ap_MenuResult, which the unchecked cast in result() depends on. It is
    // set before start(), like the scene and the texts.
    ap_Menu::setFactory(&realMenusFactory<RealMenu<5, ap_MenuResult>>);
    start();
  }
  // The local reference ends on return, so the raw pointer relies on the menu manager still
  // holding menu 5.
  ap_MenuResult* result() {
    com_Ref<ap_MenuBase> m;
    menus()->getMenu(m.slot(), 5);
    return static_cast<ap_MenuResult*>(m.get());
  }
  ap_Statistics* records() { return midlet->getStatistics(); }
  // The mission over: mode, level, score, time, game score, the level's
  // best score, shown and told its outcome.
  void finish(int32_t kind, int32_t mode, int32_t level, int32_t score, int32_t best) {
    // Mode, level, scores and times are set first, because setMissionResult at the end judges the
    // outcome from them.
    canvas()->setGameMode(mode);
    canvas()->setCurLevel(level);
    canvas()->setMissionScore(score);
    records()->getLevel(level).bestScore = best;
    // A time attack is no record unless a test says so.
    records()->getLevel(level).bestTime = 60000;
    // Zero means the test chose no time. The default of 90000 ms is slower than the best time of
    // 60000, so a time attack sets no record; a time set before finish() is kept.
    if (canvas()->getMissionTime() == 0) canvas()->setMissionTime(90000);
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), 5, 2);
    result()->setMissionResult(kind);
  }
  // Gives the menu at most 100 frames of 100 ms, 10 seconds of test clock, to accept input. A
  // failed assertion here leaves only this helper, not the calling test.
  void settle() {
    for (int i = 0; i < 100 && result()->isInputBlocked(); ++i) tick(100);
    ASSERT_FALSE(result()->isInputBlocked());
  }
  // One digit per item in index order: "01101" means main menu, next mission and name box are on,
  // retry and select level off.
  std::string enabled() {
    std::string s;
    for (int32_t i = 0; i < 5; ++i) s += result()->isItemEnabled(i) ? '1' : '0';
    return s;
  }
};

struct OutcomeCase {
  const char* name;
  // The value given to setMissionResult: 0 lost, 1 won, 2 won with the secret level next.
  int32_t kind;
  int32_t mode;
  int32_t level;
  int32_t score;
  // The level's best score before the mission. A score of 500 beats 100 but not 1000; in time
  // attack the score makes no record.
  int32_t best;
  // A sum of bits: 1 lost, 2 game complete, 4 record, 8 secret level next. A lost range mission
  // with a record gives 1 + 4 = 5.
  int32_t result;
  int32_t title;
  // Retry, main menu, next mission, select level, name box.
  const char* enabled;
};
class OutcomeTable : public MenuResultTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTable, GivesTheResultTitleAndItems) {
  const OutcomeCase& c = GetParam();
  finish(c.kind, c.mode, c.level, c.score, c.best);
  EXPECT_EQ(result()->getMissionResult(), c.result);
  EXPECT_EQ(result()->getTitleTextId(), c.title);
  EXPECT_EQ(enabled(), c.enabled);
}

// The hall of fame's defaults are far above 500, so only a level best
// makes these records.
INSTANTIATE_TEST_SUITE_P(Table, OutcomeTable,
                         ::testing::Values(OutcomeCase{"WonScenario", 1, 0, 3, 500, 1000, 0, 12, "01101"},
                                           OutcomeCase{"WonScenarioRecord", 1, 0, 3, 500, 100, 4, 12, "01101"},
                                           OutcomeCase{"WonSecretNext", 2, 0, 3, 500, 1000, 8, 12, "01101"},
                                           OutcomeCase{"WonLastLevel", 1, 0, 11, 500, 1000, 2, 13, "01001"},
                                           OutcomeCase{"LostScenario", 0, 0, 3, 500, 1000, 1, 14, "11001"},
                                           OutcomeCase{"LostTimeAttackNoRecord", 0, 2, 3, 500, 100, 1, 14, "10011"},
                                           OutcomeCase{"WonRange", 1, 1, 7, 500, 100, 4, 12, "11001"},
                                           OutcomeCase{"WonTimeAttack", 1, 2, 3, 500, 100, 0, 12, "10011"},
                                           OutcomeCase{"LostRangeRecord", 0, 1, 7, 500, 100, 5, 14, "11001"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuResultTest, TheScenarioTextFillsTheMissionAndGameScores) {
  // 3000 carried over plus 1200 from this mission gives the game score of 4200. The level best of
  // 5000 prevents a record, so the text without the name request is expected.
  canvas()->setCarriedScore(3000);
  finish(1, 0, 3, 1200, 5000);
  EXPECT_EQ(u16(result()->getMissionText()), u"<2>Mission Score: 1200\nGame Score: 4200</2>");
}

TEST_F(MenuResultTest, TimeAttackShowsTheTimeInMinutesAndSeconds) {
  // 125000 ms is 125 seconds, or 2 minutes and 5 seconds. It must be set before finish(), which
  // fills in only a zero time.
  canvas()->setMissionTime(125000);
  finish(1, 2, 3, 0, 0);
  EXPECT_EQ(u16(result()->getMissionText()), u"<2>Mission Time: 02:05</2>");
}

TEST_F(MenuResultTest, NextMissionWritesTheNewBestScoreToTheRecordStoreAndGoesToTheNextStory) {
  // Without a player name the record must still get a score holder, as checked below.
  canvas()->setPlayerName(nullptr);
  finish(1, 0, 3, 2500, 1000);
  ASSERT_EQ(result()->getMissionResult() & ap_MenuResult::Record, ap_MenuResult::Record);
  settle();
  result()->pressItemIfAllowed(ap_MenuResult::NextMission);
  EXPECT_EQ(canvas()->getCurLevel(), 4);
  ASSERT_TRUE(waitForMenu(1));
  // What "resources.Settings" holds now.
  com_Ref<ap_Statistics> stored(new ap_Statistics());
  // A fresh object reads the store, so the checks prove that the score was written and not just
  // changed in memory.
  stored->loadState();
  EXPECT_EQ(stored->getLevel(3).bestScore, 2500);
  EXPECT_NE(stored->getLevel(3).scoreHolder, nullptr);
  EXPECT_EQ(canvas()->getMissionScore(), 0);
}

TEST_F(MenuResultTest, NextMissionAfterTheSecretLevelGoesToLevelEight) {
  // Level 12 is the secret level; the next mission is 8, not 13.
  finish(1, 0, 12, 10, 1000);
  settle();
  result()->pressItemIfAllowed(ap_MenuResult::NextMission);
  EXPECT_EQ(canvas()->getCurLevel(), 8);
}

TEST_F(MenuResultTest, WinningTheLastLevelLeadsOnToLevelZero) {
  finish(1, 0, 11, 10, 1000);
  EXPECT_EQ(result()->getTitleTextId(), 13);
  // Game complete: next mission is off, as in the table.
  EXPECT_FALSE(result()->isItemEnabled(ap_MenuResult::NextMission));
}

TEST_F(MenuResultTest, AWonScenarioAsksBeforeTheMainMenuAndALostOneGoesStraightThere) {
  finish(1, 0, 3, 10, 1000);
  settle();
  EXPECT_TRUE(result()->handleKey(18));
  ASSERT_TRUE(waitForMenu(ap_Menu::Question));
  finish(0, 0, 3, 10, 1000);
  settle();
  // Counted after the menu has settled, so the one extra save belongs to the press.
  const int32_t saves = records()->saves;
  result()->pressItemIfAllowed(ap_MenuResult::MainMenu);
  EXPECT_EQ(records()->saves, saves + 1);
  ASSERT_TRUE(waitForMenu(0));
}

TEST_F(MenuResultTest, TheNameBoxLeadsToTheKeyboardOnlyForARecord) {
  finish(1, 0, 3, 10, 1000);
  settle();
  // The name box is enabled even without a record, so the press itself must do nothing: the entry
  // state stays at the 2 given by finish().
  result()->pressItemIfAllowed(ap_MenuResult::NameBox);
  EXPECT_NE(result()->getTransition().state, 9);
  EXPECT_EQ(result()->getEntryState(), 2);
  // 2000 beats the best of 1000, so the same press now starts the way to the keyboard, menu 6.
  finish(1, 0, 3, 2000, 1000);
  settle();
  result()->pressItemIfAllowed(ap_MenuResult::NameBox);
  EXPECT_EQ(result()->getTransition().state, 9);
  EXPECT_EQ(result()->getEntryState(), 10);
  ASSERT_TRUE(waitForMenu(6));
}

TEST_F(MenuResultTest, TheSavedRecordComesBackAndAnInvalidResultReadsAsARecordWin) {
  finish(0, 0, 3, 10, 1000);
  Bytes saved;
  result()->saveState(saved.out.get());
  std::vector<uint8_t> bytes = saved.data();
  com_Ref<mid_DataInputStream> in = reader(bytes);
  result()->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(result()->getMissionResult(), 1);
  EXPECT_EQ(result()->getTitleTextId(), 14);
  // Result 3 (outcome bits both set), then the entry state.
  putInt(&bytes, bytes.size() - 8, 3);
  in = reader(bytes);
  // Lost and game complete can't both hold, so 3 is replaced by 4, a win with a record, and the
  // title changes from 14 to 12.
  result()->loadState(in.get());
  EXPECT_EQ(result()->getMissionResult(), 4);
  EXPECT_EQ(result()->getTitleTextId(), 12);
}

}  // namespace
