// The story screen on the program's sample data (its backdrop, the story
// layout and actors, the level files and the English texts): the three
// kinds, turning and skipping pages, where OK, back and the story's own
// end lead, the next level opened after a closing story with the game
// modes it may unlock, the whole way from a won mission through the
// closing story to the result menu and the records, and the saved record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "StoryMenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_BriefingBubbles.h"
#include "ap_BriefingObjects.h"
#include "ap_LevelData.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "jgp_FrameWindow.h"
#include "midp/mid_String.h"

namespace {

std::u16string storyLine(const mid_String* s) {
  return s != nullptr ? std::u16string(s->chars(), static_cast<size_t>(s->length())) : std::u16string();
}

class MenuBriefingTest : public StoryMenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    FakeMission::last = nullptr;
    // A mission that plays until the test says how it ended.
    setUpStories({}, &FakeMission::make<>);
  }
  ap_MenuBriefing* story() { return menu<ap_MenuBriefing>(1); }
  ap_Briefing* scene() { return story()->getStory(); }
  ap_Statistics* records() { return midlet->getStatistics(); }
  // The level map's way in: the level chosen, the screen shown, then the
  // kind set.
  void open(int32_t level, int32_t kind) {
    canvas()->setCurLevel(level);
    show(1);
    story()->setMode(kind);
  }
  // An arrow key once its button's animation has played out.
  void arrow(int32_t key) {
    const int32_t index = key == jgp_KeyLeft ? ap_MenuBriefing::PreviousPage : ap_MenuBriefing::NextPage;
    for (int i = 0; i < 40 && story()->getItems()->isItemActive(index); ++i) tick(50);
    EXPECT_TRUE(story()->handleKey(key));
  }
  std::string enabled() {
    std::string s;
    for (int32_t i = 0; i < 4; ++i) s += story()->isItemEnabled(i) ? '1' : '0';
    return s;
  }
  // The texts of the bubbles on the page now.
  std::vector<std::u16string> bubbleTexts() {
    std::vector<std::u16string> texts;
    ap_BriefingBubbles* bubbles = scene()->getBubbles();
    for (int32_t i = 0; i < bubbles->getNumActive(); ++i) {
      com_Ref<ap_BriefingBubble> b;
      bubbles->getActive(b.slot(), i);
      texts.push_back(b->getLabel() != nullptr ? storyLine(b->getLabel()->getText()) : u"");
    }
    return texts;
  }
  // A fresh copy of what "resources.Settings" holds.
  com_Ref<ap_Statistics> stored() {
    com_Ref<ap_Statistics> s(new ap_Statistics());
    s->loadState();
    return s;
  }
};

TEST_F(MenuBriefingTest, TheFirstLevelOpensItsOpeningStoryWithItsActorsAndLines) {
  open(0, 0);
  ASSERT_NE(scene(), nullptr);
  EXPECT_EQ(story()->getKind(), 0);
  EXPECT_TRUE(scene()->getData() == canvas()->getLevel()->getBriefing(0));
  ASSERT_EQ(scene()->getNumPages(), 2);
  EXPECT_EQ(scene()->getPageIndex(), 0);
  // Page 0 (frames 0..100 at 25 a second): the hero walks in (clip
  // "walk"), starts talking at frame 75 (3000 ms) and says text 60 then;
  // its bubble is open 700 ms later.
  EXPECT_EQ(scene()->getPageStop(), 4000);
  EXPECT_EQ(scene()->getBubblesEnd(), 3700);
  EXPECT_EQ(scene()->getPageEnd(), 4000);
  ASSERT_EQ(scene()->getObjects()->getNumActive(), 1);
  com_Ref<ap_BriefingObject> hero;
  scene()->getObjects()->getActive(hero.slot(), 0);
  EXPECT_NE(hero->getNode(), nullptr) << "the hero's model loads";
  EXPECT_NE(hero->getPlaceholder(), nullptr) << "the layout has the hero's stand";
  EXPECT_EQ(bubbleTexts(), std::vector<std::u16string>{u"<2>So this is the meadow\nthe elder spoke of.</2>"});
  // Back leads to the level map; no earlier page; the page is playing.
  EXPECT_EQ(enabled(), "1110");
}

TEST_F(MenuBriefingTest, PagesAdvanceAndSkipFromTheArrowKeysAndTheButtons) {
  open(0, 0);
  settle(story());
  const int32_t t = scene()->getTime();
  ASSERT_LT(t, scene()->getBubblesEnd()) << "the first page still plays when the buttons come";
  // The arrow keys wait for their button's enabling animation.
  EXPECT_TRUE(story()->getItems()->isItemActive(ap_MenuBriefing::NextPage));
  EXPECT_TRUE(story()->handleKey(jgp_KeyRight));
  EXPECT_EQ(scene()->getTime(), t);
  for (int i = 0; i < 40 && story()->getItems()->isItemActive(ap_MenuBriefing::NextPage); ++i) tick(50);
  ASSERT_LT(scene()->getTime(), scene()->getBubblesEnd());
  // A page still playing is completed, not turned.
  EXPECT_TRUE(story()->handleKey(jgp_KeyRight));
  EXPECT_EQ(scene()->getPageIndex(), 0);
  EXPECT_EQ(scene()->getTime(), scene()->getPageEnd());
  tick(50);
  EXPECT_TRUE(scene()->isPageFinished());
  // The next press turns it; the second page brings the elder and his line.
  for (int i = 0; i < 40 && story()->getItems()->isItemActive(ap_MenuBriefing::NextPage); ++i) tick(50);
  story()->handleKey(jgp_KeyRight);
  ASSERT_EQ(scene()->getPageIndex(), 1);
  EXPECT_EQ(scene()->getTime(), 4000) << "a page starts at its own first frame";
  EXPECT_EQ(scene()->getObjects()->getNumActive(), 2);
  tick(50);
  for (int i = 0; i < 80 && !scene()->areBubblesDone(); ++i) tick(50);
  // In the order of their shapes' pools.
  EXPECT_EQ(bubbleTexts(), (std::vector<std::u16string>{u"<2>One arrow. Steady hands.</2>",
                                                        u"<2>A target stands by the hedges.\nStrike it, and the path "
                                                        u"opens.</2>"}));
  // The last page: next is off; previous shows the first page complete.
  EXPECT_EQ(enabled(), "1101");
  for (int i = 0; i < 40 && story()->getItems()->isItemActive(ap_MenuBriefing::PreviousPage); ++i) tick(50);
  story()->pressItemIfAllowed(ap_MenuBriefing::PreviousPage);
  story()->onItemPressed(ap_MenuBriefing::PreviousPage);
  EXPECT_EQ(scene()->getPageIndex(), 0);
  EXPECT_EQ(scene()->getTime(), scene()->getPageEnd());
  EXPECT_EQ(enabled(), "1110");
}

TEST_F(MenuBriefingTest, EachPageTurnSoundsAndVibratesOnceAndTheSilentButtonsAddNoClick) {
  com_Ref<RecordingSound> sound(new RecordingSound(midlet->getSettings(), midlet->getRandom()));
  com_Ref<RecordingVibration> vibration(new RecordingVibration(midlet->getSettings()));
  midlet->setSound(sound.get());
  midlet->setVibration(vibration.get());
  open(0, 0);
  settle(story());
  sound->calls.clear();
  vibration->patterns.clear();
  arrow(jgp_KeyRight);
  arrow(jgp_KeyRight);
  ASSERT_EQ(scene()->getPageIndex(), 1);
  EXPECT_EQ(sound->calls, (std::vector<std::string>{"play 68 68", "play 68 68"}));
  EXPECT_EQ(vibration->patterns, (std::vector<int32_t>{0, 0}));
}

TEST_F(MenuBriefingTest, OkOnAnOpeningStoryStartsTheMissionAndBackReturnsToTheLevelMap) {
  canvas()->setCurLevel(0);
  show(3);
  ASSERT_TRUE(tickUntilMenu(3));
  show(1);
  story()->setMode(0);
  settle(story());
  EXPECT_TRUE(story()->handleKey(jgp_KeySoft2));
  EXPECT_TRUE(scene()->isClosing()) << "the story goes down while the menu leaves";
  ASSERT_TRUE(tickUntilMenu(3));
  EXPECT_EQ(story()->getStory(), nullptr) << "a hidden story screen keeps no story";
  EXPECT_EQ(story()->getKind(), -1);

  show(1);
  story()->setMode(0);
  settle(story());
  story()->pressItemIfAllowed(ap_MenuBriefing::Ok);
  ASSERT_TRUE(tickUntilMenu(2));
  EXPECT_NE(FakeMission::last, nullptr) << "the mission of the level starts";
}

struct KindCase {
  const char* name;
  int32_t kind;
  int32_t story;
  // OK, back, next page, previous page.
  const char* enabled;
  int32_t okLeadsTo;
};
class KindTable : public MenuBriefingTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTable, ShowsItsStoryAndOkLeadsOn) {
  const KindCase& c = GetParam();
  open(0, c.kind);
  ASSERT_NE(scene(), nullptr);
  EXPECT_TRUE(scene()->getData() == canvas()->getLevel()->getBriefing(c.story));
  EXPECT_EQ(enabled(), c.enabled);
  settle(story());
  // Back is ignored where it is off, from the key as from a click.
  story()->handleKey(jgp_KeySoft2);
  story()->onItemClicked(ap_MenuBriefing::Back);
  if (c.kind != 0) {
    EXPECT_EQ(story()->getTransition().state, 1) << "still on the story";
  }
  if (c.kind != 0) {
    story()->pressItemIfAllowed(ap_MenuBriefing::Ok);
    ASSERT_TRUE(tickUntilMenu(c.okLeadsTo));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTable,
                         ::testing::Values(KindCase{"BeforeAMissionFromTheMap", 0, 0, "1110", 2},
                                           KindCase{"BeforeTheNextMission", 1, 0, "1010", 2},
                                           KindCase{"AfterAMission", 2, 1, "1010", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBriefingTest, AWonMissionOnTheFirstLevelLeadsThroughItsClosingStoryToTheResultAndTheRecords) {
  canvas()->setGameMode(0);
  canvas()->setCurLevel(0);
  canvas()->setPlayerName(nullptr);
  records()->getLevel(0).bestScore = 100;
  ASSERT_EQ(records()->getLevel(1).locked, 1);
  show(2);
  for (int i = 0; i < 200 && story() == nullptr; ++i) tick(50);
  for (int i = 0; i < 200 && menu<ap_MenuGame>(2)->getTransition().state != 1; ++i) tick(50);
  ASSERT_NE(FakeMission::last, nullptr);
  canvas()->setMissionScore(2500);
  // The level's win condition holds.
  FakeMission::last->state = 1;
  ASSERT_TRUE(tickUntilMenu(1));
  ASSERT_NE(scene(), nullptr);
  EXPECT_EQ(story()->getKind(), 2);
  EXPECT_TRUE(scene()->getData() == canvas()->getLevel()->getBriefing(1));
  for (int i = 0; i < 40 && !scene()->areBubblesDone(); ++i) tick(50);
  EXPECT_EQ(bubbleTexts(), std::vector<std::u16string>{u"<2>A clean shot!\nThe meadow is yours.</2>"});
  EXPECT_EQ(enabled(), "1010");
  settle(story());
  story()->pressItemIfAllowed(ap_MenuBriefing::Ok);
  ASSERT_TRUE(tickUntilMenu(5));
  ap_MenuResult* result = menu<ap_MenuResult>(5);
  EXPECT_EQ(result->getMissionResult(), ap_MenuResult::Won | ap_MenuResult::Record);
  EXPECT_EQ(records()->getLevel(1).locked, 0);
  EXPECT_EQ(stored()->getLevel(1).locked, 0) << "the next level is open in the record store";
  EXPECT_EQ(stored()->getLevel(2).locked, 1);

  // Next mission: the best score is written and the next level's opening
  // story (kind 1) follows.
  settle(result);
  result->pressItemIfAllowed(ap_MenuResult::NextMission);
  ASSERT_TRUE(tickUntilMenu(1));
  EXPECT_EQ(stored()->getLevel(0).bestScore, 2500);
  EXPECT_NE(stored()->getLevel(0).scoreHolder, nullptr);
  EXPECT_EQ(stored()->getLevel(1).locked, 0);
  EXPECT_EQ(canvas()->getCurLevel(), 1);
  EXPECT_EQ(story()->getKind(), 1);
  ASSERT_NE(scene(), nullptr);
  EXPECT_TRUE(scene()->getData() == canvas()->getLevel()->getBriefing(0));
  for (int i = 0; i < 80 && !scene()->areBubblesDone(); ++i) tick(50);
  EXPECT_EQ(bubbleTexts(), std::vector<std::u16string>{u"<2>The second field.\nThe wind is stronger here.</2>"});
}

TEST_F(MenuBriefingTest, TheSpecialBubbleEndsTheStoryForTheResultWithTheSecretLevelNext) {
  canvas()->setGameMode(0);
  open(0, 0);
  settle(story());
  story()->onBriefingFinish();
  EXPECT_TRUE(story()->getSecretNext());
  ASSERT_TRUE(tickUntilMenu(5));
  EXPECT_EQ(menu<ap_MenuResult>(5)->getMissionResult() & ap_MenuResult::SecretNext, ap_MenuResult::SecretNext);
}

struct UnlockCase {
  const char* name;
  int32_t level;
  int32_t menu;
  int32_t text;
  int32_t opened;
  // What the result menu shows after the question.
  int32_t outcome;
};
class UnlockTable : public MenuBriefingTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(UnlockTable, AClosingStoryOpensTheNextLevelAndAnnouncesANewMode) {
  const UnlockCase& c = GetParam();
  canvas()->setGameMode(0);
  canvas()->setCurLevel(c.level);
  show(1);
  story()->setMode(2);
  settle(story());
  const int32_t saves = records()->saves;
  story()->pressItemIfAllowed(ap_MenuBriefing::Ok);
  ASSERT_TRUE(tickUntilMenu(c.menu));
  for (int32_t i = 0; i < ap_Statistics::LevelCount; ++i)
    EXPECT_EQ(records()->getLevel(i).locked, i == 0 || i == c.opened ? 0 : 1) << i;
  EXPECT_EQ(records()->saves, saves + (c.opened > 0 ? 1 : 0));
  if (c.menu != ap_Menu::Question) return;
  ap_MenuQuestion* question = menu<ap_MenuQuestion>(ap_Menu::Question);
  EXPECT_EQ(question->getMessageId(), c.text);
  EXPECT_EQ(question->getReturnState(), -1);
  ASSERT_NE(question->getHandler(), nullptr);
  EXPECT_EQ(question->getHandler()->getId(), 5);
  // OK goes on to the result, told the mission was won.
  settle(question);
  question->pressItemIfAllowed(0);
  ASSERT_TRUE(tickUntilMenu(5));
  EXPECT_EQ(menu<ap_MenuResult>(5)->getMissionResult() & ap_MenuResult::OutcomeMask, c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Levels, UnlockTable,
                         ::testing::Values(UnlockCase{"FirstLevelOpensTheSecond", 0, 5, 0, 1, ap_MenuResult::Won},
                                           UnlockCase{"LevelSixOpensTheShootingRange", 6, 4, 278, 7,
                                                      ap_MenuResult::Won},
                                           UnlockCase{"LevelElevenOpensTimeAttackAndCompletesTheGame", 11, 4, 279, 12,
                                                      ap_MenuResult::GameComplete},
                                           UnlockCase{"TheLastLevelOpensNothing", 15, 5, 0, -1, ap_MenuResult::Won}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBriefingTest, TheSecretLevelComesNextThroughTheQuestionOfANewlyUnlockedMode) {
  canvas()->setGameMode(0);
  canvas()->setCurLevel(6);
  show(1);
  story()->setMode(2);
  settle(story());
  story()->onBriefingFinish();
  ASSERT_TRUE(tickUntilMenu(ap_Menu::Question));
  ap_MenuQuestion* question = menu<ap_MenuQuestion>(ap_Menu::Question);
  EXPECT_EQ(question->getMessageId(), 278);
  ASSERT_TRUE(com_isInstance<ap_BriefingMenuResultQHandler>(question->getHandler()));
  EXPECT_EQ(static_cast<ap_BriefingMenuResultQHandler*>(question->getHandler())->resultKind, 2);
  settle(question);
  question->pressItemIfAllowed(0);
  ASSERT_TRUE(tickUntilMenu(5));
  EXPECT_EQ(menu<ap_MenuResult>(5)->getMissionResult(), ap_MenuResult::Won | ap_MenuResult::SecretNext);
}

TEST_F(MenuBriefingTest, TheSavedRecordBringsBackTheKindThePageAndTheSecretFlag) {
  open(0, 0);
  settle(story());
  arrow(jgp_KeyRight);
  tick(50);
  arrow(jgp_KeyRight);
  ASSERT_EQ(scene()->getPageIndex(), 1);
  tick(50);
  const int32_t time = scene()->getTime();
  Bytes saved;
  story()->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  // Another story in its place, then the record.
  story()->setMode(2);
  ASSERT_EQ(scene()->getPageIndex(), 0);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  story()->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(story()->getKind(), 0);
  ASSERT_NE(scene(), nullptr);
  EXPECT_TRUE(scene()->getData() == canvas()->getLevel()->getBriefing(0));
  EXPECT_EQ(scene()->getPageIndex(), 1);
  EXPECT_EQ(scene()->getTime(), time);
  EXPECT_FALSE(story()->getSecretNext());
  Bytes again;
  story()->saveState(again.out.get());
  // The menu's part and the scene's clock and page come back byte for
  // byte; the actors were stepped once after their load, so their
  // particles moved on.
  const std::vector<uint8_t> resaved = again.data();
  ASSERT_EQ(resaved.size(), bytes.size());
  Bytes sceneOnly;
  scene()->saveState(sceneOnly.out.get());
  const size_t sceneAt = bytes.size() - 1 - sceneOnly.data().size();
  const size_t sceneClock = 29;
  EXPECT_TRUE(
      std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sceneAt + sceneClock), resaved.begin()));
  EXPECT_EQ(resaved.back(), bytes.back());
  // The secret flag is the record's last byte.
  std::vector<uint8_t> secret = bytes;
  secret.back() = 1;
  story()->loadState(reader(secret).get());
  EXPECT_TRUE(story()->getSecretNext());
}

TEST_F(MenuBriefingTest, ASavedKindOutsideItsRangeIsClampedAndMarksTheStream) {
  open(0, 0);
  Bytes saved;
  story()->saveState(saved.out.get());
  std::vector<uint8_t> bytes = saved.data();
  Bytes storyOnly;
  scene()->saveState(storyOnly.out.get());
  const size_t kindAt = bytes.size() - 1 - storyOnly.data().size() - 4;
  putInt(&bytes, kindAt, 9);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  story()->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(story()->getKind(), 2);
  putInt(&bytes, kindAt, -1);
  // Kind -1 carries no story: the story's bytes are then read as the flag
  // and whatever follows is left.
  in = reader(bytes);
  story()->loadState(in.get());
  EXPECT_EQ(story()->getKind(), -1);
  EXPECT_EQ(story()->getStory(), nullptr);
}

// Every bubble of the sample stories, open on its page, as the 1280 x 720
// screen shows it: the glyph page has one bilinear level, so a text drawn
// smaller than its raster loses its thin stems. One glyph unit (a texel of
// the font's page) must cover at least 1/1.3 of a screen pixel across and
// up; the bubble must lie on the screen, and the bubbles of one page must
// not cover each other.
struct StoryCase {
  const char* name;
  int32_t level;
  int32_t kind;
};
class StoryBubbleScale : public MenuBriefingTest, public ::testing::WithParamInterface<StoryCase> {};

TEST_P(StoryBubbleScale, EveryBubbleDrawsItsTextAtLeastNearlyAsLargeAsItsRasterOnTheScreen) {
  constexpr float HalfWidth = 640.0f, HalfHeight = 360.0f, MostMinified = 1.3f;
  const StoryCase& c = GetParam();
  open(c.level, c.kind);
  ASSERT_NE(scene(), nullptr);
  settle(story());
  const int32_t pages = scene()->getNumPages();
  ASSERT_GT(pages, 0);
  int32_t checked = 0;
  for (int32_t page = 0; page < pages; ++page) {
    ASSERT_EQ(scene()->getPageIndex(), page);
    for (int i = 0; i < 200 && !scene()->areBubblesDone(); ++i) tick(50);
    tick(50);
    ap_BriefingBubbles* bubbles = scene()->getBubbles();
    std::vector<ap_RectF> rects;
    for (int32_t i = 0; i < bubbles->getNumActive(); ++i) {
      com_Ref<ap_BriefingBubble> b;
      bubbles->getActive(b.slot(), i);
      ASSERT_NE(b->getLabel(), nullptr);
      const std::string where = "page " + std::to_string(page) + " shape " + std::to_string(b->getShape());
      ASSERT_GE(b->getLocalTime(), 700) << where;
      const ap_Rect clip = b->getLabel()->getClipRect();
      const ap_RectF& r = b->getTextRect();
      ASSERT_GT(clip.width, 0) << where;
      ASSERT_GT(clip.height, 0) << where;
      EXPECT_GE(r.width * HalfWidth / clip.width, 1.0f / MostMinified) << where;
      EXPECT_GE(r.height * HalfHeight / clip.height, 1.0f / MostMinified) << where;
      EXPECT_GE(r.left, -1.0f) << where;
      EXPECT_LE(r.left + r.width, 1.0f) << where;
      EXPECT_GE(r.top, -1.0f) << where;
      EXPECT_LE(r.top + r.height, 1.0f) << where;
      for (const ap_RectF& other : rects) {
        const bool apart = r.left + r.width <= other.left || other.left + other.width <= r.left ||
                           r.top + r.height <= other.top || other.top + other.height <= r.top;
        EXPECT_TRUE(apart) << where;
      }
      rects.push_back(r);
      ++checked;
    }
    if (page + 1 < pages) {
      // The first press completes a page still playing, the next turns it.
      if (!scene()->isPageFinished()) arrow(jgp_KeyRight);
      tick(50);
      arrow(jgp_KeyRight);
      tick(50);
    }
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Stories, StoryBubbleScale,
                         ::testing::Values(StoryCase{"FirstLevelOpening", 0, 0}, StoryCase{"FirstLevelClosing", 0, 2},
                                           StoryCase{"SecondLevelOpening", 1, 0}, StoryCase{"SecondLevelClosing", 1, 2},
                                           StoryCase{"ThirdLevelOpening", 2, 0}, StoryCase{"ThirdLevelClosing", 2, 2}),
                         [](const ::testing::TestParamInfo<StoryCase>& info) { return std::string(info.param.name); });

}  // namespace
