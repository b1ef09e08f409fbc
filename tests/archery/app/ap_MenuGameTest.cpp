// The in-game menu over a fake game made through the game factory: the
// mission's phases, the pause panel with its snapshot, the bonus-stage
// interruption, the end-of-mission routing, input and the saved record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuTest.h"
#include "ap_APGameCanvas.h"
#include "ap_IGame.h"
#include "ap_MenuGame.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_Statistics.h"
#include "common/com_ByteArray.h"
#include "jgp_Window.h"

namespace {

// A game that keeps one number for its objects and says what it was asked.
class FakeGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<FakeGame, mid_Object, ap_IGame>("FakeGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // The caller's slot takes the reference, while the list of made games keeps a bare pointer. The
  // serial is the list's size before the push, so the first game of a test is 0.
  static void make(ap_IGame** out, const ap_LevelData* /*level*/, bool tutorial) {
    FakeGame* game = new FakeGame();
    game->serial = static_cast<int32_t>(made.size());
    made.push_back(game);
    log.push_back("made" + std::string(tutorial ? " tutorial" : ""));
    com_store(out, static_cast<ap_IGame*>(game));
  }
  // Empties its entry instead of erasing it: the list's size still tells how many games were ever
  // made, and the entries that are not null tell how many are alive.
  ~FakeGame() override {
    for (FakeGame*& g : made)
      if (g == this) g = nullptr;
  }
  void loadM3G(m3g_Node** /*out*/, const mid_String* /*file*/, const mid_String* /*t1*/,
               const mid_String* /*t2*/) override {}
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  // The first frame is logged but adds no time, so a later tick(40) raises the sum by exactly 40.
  void update(int32_t dt, bool first) override {
    ++updates;
    if (first)
      log.push_back("first update " + std::to_string(serial));
    else
      objects += dt;
  }
  void updateIdle(int32_t /*dt*/) override { ++idleUpdates; }
  // Writes one word per frame: "in" when aiming is allowed, otherwise "out", with a "+" when the
  // overlay is on.
  void updateMenuTransition(int32_t /*dt*/, bool aim, bool overlay) override {
    transitions.push_back(std::string(aim ? "in" : "out") + (overlay ? "+" : ""));
  }
  void setGameState(int32_t s) override { state = s; }
  int32_t getGameState() override { return state; }
  void handlePointerPressed(int32_t x, int32_t y, int32_t p) override { pointer("pressed", x, y, p); }
  void handlePointerReleased(int32_t x, int32_t y, int32_t p) override { pointer("released", x, y, p); }
  void handlePointerDragged(int32_t x, int32_t y, int32_t p) override { pointer("dragged", x, y, p); }
  void handlePointerMoved(int32_t x, int32_t y) override { pointer("moved", x, y, 0); }
  // Only asks for the pause; the menu sees the state in a later frame and brings up its panel.
  void pressMenuButton() override { state = 5; }
  // Writes eight bytes, a fixed mark and then the sum. The mark lets loadState notice a read that
  // starts at the wrong place, and the saved-record test rebuilds the same bytes by hand.
  void saveState(mid_DataOutputStream* out) override {
    out->writeInt(0x0B1EC7);
    out->writeInt(objects);
  }
  // A wrong mark flags the stream but reading goes on, so the loaded flag says that a load was
  // asked for, not that it succeeded.
  void loadState(mid_DataInputStream* in) override {
    if (in->readInt() != 0x0B1EC7) in->setError();
    objects = in->readInt();
    loaded = true;
  }
  // The answer is static because the game that gives it is made inside the menu on resume, where a
  // test cannot reach it beforehand.
  bool restorePointers() override { return restores; }
  void pointer(const char* what, int32_t x, int32_t y, int32_t p) {
    log.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(p));
  }

  int32_t serial = 0;
  // What the tests set here to steer the menu: 1 is won, 2 lost, 3 a bonus stage, 5 a pause
  // request.
  int32_t state = 0;
  // What the game's objects did: the sum of the frame times it played
  // after its first frame.
  int32_t objects = 0;
  int32_t updates = 0;
  int32_t idleUpdates = 0;
  bool loaded = false;
  std::vector<std::string> transitions;
  // Not counted; a released game leaves null.
  static inline std::vector<FakeGame*> made;
  // Shared by all games of a test, so entries outlive the game that wrote them.
  static inline std::vector<std::string> log;
  static inline bool restores = true;
};

// Runs the real in-game menu (id 2) and the real result menu (id 5) over the fake game. Since
// every game comes from FakeGame::make, a test can end, pause or interrupt a mission just by
// setting the game's state and letting frames pass.
class MenuGameTest : public MenuFixture {
 protected:
  // The model file and both factories are in place before start(), which may already open a menu:
  // a program saved in mid-mission comes up on menu 2. The lists are static and would otherwise
  // carry over from the test before.
  void SetUp() override {
    MenuFixture::SetUp();
    source->put("/data/mig.m3g", m3gBytes(dataText("menu/mig.txt")));
    FakeGame::made.clear();
    FakeGame::log.clear();
    FakeGame::restores = true;
    ap_GameFactory::set(&FakeGame::make);
    ap_Menu::setFactory(&realMenusFactory<RealMenu<2, ap_MenuGame>, RealMenu<5, ap_MenuResult>>);
    start();
  }
  // The base goes first, so the menus are taken down while the game factory is still set; then the
  // global factory is cleared for other tests.
  void TearDown() override {
    MenuFixture::TearDown();
    ap_GameFactory::set(nullptr);
  }
  ap_MenuGame* game() { return menu<ap_MenuGame>(2); }
  // Null while the pause panel is up, because pausing releases the game.
  FakeGame* running() { return static_cast<FakeGame*>(game()->getGame()); }
  // Frames of 100 ms until the menu reaches `state` (at most 10 s).
  bool tickUntil(int32_t state) {
    // Looks before it ticks, so a state already reached costs no frame. The menu id is checked
    // too, as the in-game menu's transition says nothing once another menu is showing.
    for (int i = 0; i < 100; ++i) {
      if (menus()->getCurrentId() == 2 && game()->getTransition().state == state) return true;
      tick(100);
    }
    return false;
  }
  // A mission on the screen, playing.
  FakeGame* play() {
    // Entry state 2 is a fresh start and transition state 1 is play. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    show(2, 2);
    EXPECT_TRUE(tickUntil(1));
    return running();
  }
  // Playing, then the HUD's pause button, up to the pause panel.
  void pause() {
    // Frees the running game on the way to state 7. A pointer taken from play() dangles
    // afterwards, so tests copy the values they need before calling this.
    running()->state = 5;
    ASSERT_TRUE(tickUntil(7));
    settle();
  }
  // Frames until the items take input.
  void settle() {
    // The panel's items refuse input while they appear, and a press made too early would be lost.
    for (int i = 0; i < 100 && game()->isInputBlocked(); ++i) tick(100);
    ASSERT_FALSE(game()->isInputBlocked());
  }
  int32_t live() const {
    int32_t n = 0;
    for (FakeGame* g : FakeGame::made) n += g != nullptr ? 1 : 0;
    return n;
  }
};

TEST_F(MenuGameTest, AMissionStartsWithAFreshGameGoesIntoTheViewAndThenPlays) {
  show(2, 2);
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(FakeGame::log, (std::vector<std::string>{"made", "first update 0"}));
  EXPECT_EQ(game()->getTransition().state, 2);
  EXPECT_EQ(menus()->getBackDepth(), 0);
  // No panel is up during a mission, hence no textures; the pause panel sets 19 and 20.
  EXPECT_EQ(game()->getPanelTextureA(), -1);
  EXPECT_EQ(game()->getPanelTextureB(), -1);
  ASSERT_TRUE(tickUntil(4));
  // The menu moves; the game only idles.
  EXPECT_EQ(running()->updates, 1);
  EXPECT_GT(running()->idleUpdates, 0);
  ASSERT_TRUE(tickUntil(1));
  // The menu's appearance, then into the view: aim allowed, the overlay
  // once more than 300 ms of it passed.
  const std::vector<std::string>& steps = running()->transitions;
  // Becomes the index of the first step that allows aiming, after the leading "out" steps of the
  // menu's appearance.
  size_t in = 0;
  while (in < steps.size() && steps[in] == "out") ++in;
  EXPECT_GT(in, 0u);
  // Guards the iterator range below, which reads four steps from that index.
  ASSERT_GE(steps.size(), in + 4);
  // Frames last 100 ms, so 100, 200 and 300 ms are not yet more than 300 and the fourth step, at
  // 400, is the first with the overlay.
  EXPECT_EQ(std::vector<std::string>(steps.begin() + in, steps.begin() + in + 4),
            (std::vector<std::string>{"in", "in", "in", "in+"}));
  EXPECT_EQ(steps.back(), "in+");
  // The frame that ends the move already plays.
  EXPECT_EQ(running()->updates, 2);
  const int32_t objects = running()->objects;
  tick(40);
  EXPECT_EQ(running()->updates, 3);
  EXPECT_EQ(running()->objects, objects + 40);
}

TEST_F(MenuGameTest, PausingFreezesTheGameIntoItsSnapshotAndResumeRebuildsItFromThere) {
  FakeGame* first = play();
  tick(70);
  const int32_t objects = first->objects;
  pause();
  EXPECT_EQ(game()->getGame(), nullptr);
  // The game object is really gone; what remains of the mission is the bytes of the snapshot.
  EXPECT_EQ(live(), 0);
  EXPECT_TRUE(game()->isPaused());
  ASSERT_NE(game()->getSnapshot(), nullptr);
  ASSERT_NE(game()->getPauseScene(), nullptr);
  EXPECT_EQ(game()->getPanelTextureA(), 19);
  EXPECT_EQ(game()->getPanelTextureB(), 20);
  EXPECT_EQ(game()->getTitleTextId(), 6);
  // Resume.
  game()->pressItemIfAllowed(ap_MenuGame::Resume);
  ASSERT_TRUE(tickUntil(2));
  FakeGame* again = running();
  ASSERT_NE(again, nullptr);
  // Resume makes a second game and loads it instead of keeping the first one alive.
  EXPECT_EQ(FakeGame::made.size(), 2u);
  EXPECT_TRUE(again->loaded);
  // Equal to the sum taken before the pause, so none of the frames leading to the panel advanced
  // the game.
  EXPECT_EQ(again->objects, objects);
  EXPECT_FALSE(game()->isPaused());
  EXPECT_EQ(game()->getPauseScene(), nullptr);
  // The snapshot stays until a fresh start drops it.
  EXPECT_NE(game()->getSnapshot(), nullptr);
  EXPECT_TRUE(tickUntil(1));
}

TEST_F(MenuGameTest, ASnapshotThatDoesNotRestoreGivesAFreshGame) {
  play();
  tick(70);
  pause();
  // Set after pausing, so that it affects the game made by Resume.
  FakeGame::restores = false;
  game()->pressItemIfAllowed(ap_MenuGame::Resume);
  ASSERT_TRUE(tickUntil(2));
  // The loaded game is dropped and a third one made fresh.
  EXPECT_EQ(FakeGame::made.size(), 3u);
  // Of the three, the first went with the pause and the second was refused, which leaves the
  // third.
  EXPECT_EQ(live(), 1);
  EXPECT_FALSE(running()->loaded);
}

TEST_F(MenuGameTest, RestartAsksTheQuestionAndItsOkStartsAFreshMissionAtScoreZero) {
  play();
  tick(70);
  canvas()->setMissionScore(1234);
  canvas()->setMissionTime(5678);
  pause();
  game()->pressItemIfAllowed(ap_MenuGame::Restart);
  ASSERT_TRUE(waitForMenu(ap_Menu::Question));
  EXPECT_EQ(game()->getQuestionKind(), 1);
  EXPECT_EQ(game()->getQuestionText(), 18);
  // The restart question's OK: score and time 0, back to the mission.
  canvas()->setMissionScore(0);
  canvas()->setMissionTime(0);
  // The question is not a real menu in this fixture, so the test acts out its OK. Entry state 2
  // drops the snapshot and the pause; state 7 would bring the panel back.
  show(2, 2);
  ASSERT_NE(running(), nullptr);
  EXPECT_FALSE(running()->loaded);
  EXPECT_EQ(game()->getSnapshot(), nullptr);
  EXPECT_FALSE(game()->isPaused());
  EXPECT_EQ(canvas()->getMissionScore(), 0);
  EXPECT_TRUE(tickUntil(1));
  EXPECT_EQ(live(), 1);
}

TEST_F(MenuGameTest, TheBackKeyPausesAPlayingGameAndOnThePanelChoosesTheMainMenu) {
  play();
  EXPECT_TRUE(game()->handleKey(18));
  // Checked before any frame passes: the key merely sets the request, and the menu acts on it
  // later.
  EXPECT_EQ(running()->state, 5);
  ASSERT_TRUE(tickUntil(7));
  settle();
  // On the panel the same key does what the main menu item does, with question kind 0 and text 19
  // as in the table below.
  EXPECT_TRUE(game()->handleKey(18));
  ASSERT_TRUE(waitForMenu(ap_Menu::Question));
  EXPECT_EQ(game()->getQuestionKind(), 0);
  EXPECT_EQ(game()->getQuestionText(), 19);
}

// One item of the pause panel, the menu it leads to, and the question kind and text the in-game
// menu then holds. Options and Help ask nothing, so their kind stays 0 and their text is -1.
struct PauseItemCase {
  const char* name;
  int32_t item;
  int32_t menu;
  int32_t kind;
  int32_t text;
};
class PauseItemTable : public MenuGameTest, public ::testing::WithParamInterface<PauseItemCase> {};

TEST_P(PauseItemTable, LeavesForItsMenu) {
  play();
  pause();
  game()->pressItemIfAllowed(GetParam().item);
  EXPECT_EQ(game()->getTransition().state, 3);
  ASSERT_TRUE(waitForMenu(GetParam().menu));
  EXPECT_EQ(game()->getQuestionKind(), GetParam().kind);
  EXPECT_EQ(game()->getQuestionText(), GetParam().text);
  // Exit is the one item of the table that sets the intro running.
  EXPECT_EQ(game()->isIntroRunning(), GetParam().item == ap_MenuGame::Exit);
  // Left paused: coming back shows the panel again.
  show(2, 7);
  EXPECT_TRUE(game()->isPaused());
  EXPECT_EQ(game()->getTransition().state, 7);
  // Coming back does not rebuild the game; that waits for Resume.
  EXPECT_EQ(game()->getGame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, PauseItemTable,
                         ::testing::Values(PauseItemCase{"Options", 1, 7, 0, -1}, PauseItemCase{"Main", 2, 4, 0, 19},
                                           PauseItemCase{"Restart", 3, 4, 1, 18}, PauseItemCase{"Help", 4, 9, 0, -1},
                                           PauseItemCase{"Exit", 5, 4, 2, 17}),
                         [](const auto& info) { return std::string(info.param.name); });

// A mission's mode and level, the state its game ends in (1 won, 2 lost), and the menu that must
// follow: 1 for the story, 5 for the result.
struct EndCase {
  const char* name;
  int32_t mode;
  int32_t level;
  int32_t gameState;
  int32_t menu;
  bool won;
};
class EndTable : public MenuGameTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTable, RoutesTheEndOfTheMission) {
  canvas()->setGameMode(GetParam().mode);
  canvas()->setCurLevel(GetParam().level);
  play();
  running()->state = GetParam().gameState;
  ASSERT_TRUE(waitForMenu(GetParam().menu));
  EXPECT_EQ(game()->leftWon(), GetParam().won);
  if (GetParam().menu == 5) {
    com_Ref<ap_MenuBase> result;
    menus()->getMenu(result.slot(), 5);
    // The mask strips extra flags such as a new record, which depend on the score and not on the
    // route.
    EXPECT_EQ(static_cast<ap_MenuResult*>(result.get())->getMissionResult() & ap_MenuResult::OutcomeMask,
              GetParam().won ? ap_MenuResult::Won : ap_MenuResult::Lost);
  }
  // The mission's game goes when the menu does.
  EXPECT_EQ(live(), 0);
}

// In mode 0 a win on level 3 goes to the closing story, but on level 12 straight to the result.
// Mode 2 skips the story on the same level 3, and so does a loss.
INSTANTIATE_TEST_SUITE_P(Table, EndTable,
                         ::testing::Values(EndCase{"WonToTheStory", 0, 3, 1, 1, true},
                                           EndCase{"WonTheSecretLevelToTheResult", 0, 12, 1, 5, true},
                                           EndCase{"WonTimeAttackToTheResult", 2, 3, 1, 5, true},
                                           EndCase{"LostToTheResult", 0, 3, 2, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuGameTest, ABonusStageInterruptsTheMissionAndItsWinReturnsWithScoreAndTime) {
  canvas()->setCurLevel(3);
  FakeGame* mission = play();
  tick(70);
  // Copied now, because this game is released on the way to the bonus stage and its pointer is no
  // longer valid when the sum is compared at the end.
  const int32_t objects = mission->objects;
  canvas()->setMissionScore(420);
  canvas()->setMissionTime(31000);
  mission->state = 3;
  ASSERT_TRUE(tickUntil(5));
  // The mission's level, score and time are set aside before the canvas is switched to level 15,
  // since the bonus stage uses the same canvas fields and starts them from 0.
  EXPECT_EQ(game()->getNextLevel(), 15);
  EXPECT_EQ(game()->getReturnLevel(), 3);
  EXPECT_EQ(game()->getSavedScore(), 420);
  EXPECT_EQ(game()->getSavedTime(), 31000);
  EXPECT_EQ(game()->getTitleTextId(), 281);
  ASSERT_NE(game()->getInterruptedSnapshot(), nullptr);
  // Out of the view and through the menu again into the bonus stage.
  ASSERT_TRUE(tickUntil(2));
  EXPECT_EQ(canvas()->getGameMode(), 3);
  EXPECT_EQ(canvas()->getCurLevel(), 15);
  EXPECT_EQ(canvas()->getMissionScore(), 0);
  EXPECT_EQ(canvas()->getMissionTime(), 0);
  FakeGame* bonus = running();
  ASSERT_NE(bonus, nullptr);
  // The bonus stage starts fresh; the interrupted mission's snapshot must not be loaded into it.
  EXPECT_FALSE(bonus->loaded);
  ASSERT_TRUE(tickUntil(1));
  canvas()->setMissionScore(900);
  bonus->state = 1;
  ASSERT_TRUE(tickUntil(5));
  // The way back runs through the same state 5, now with the mission's level 3 as the next one.
  EXPECT_EQ(game()->getNextLevel(), 3);
  ASSERT_TRUE(tickUntil(2));
  EXPECT_EQ(canvas()->getGameMode(), 0);
  EXPECT_EQ(canvas()->getCurLevel(), 3);
  EXPECT_EQ(canvas()->getMissionScore(), 420);
  EXPECT_EQ(canvas()->getMissionTime(), 31000);
  // The bonus score is held apart as pending: the mission resumes at 420, not at 420 + 900.
  EXPECT_EQ(canvas()->getPendingScore(), 900);
  FakeGame* back = running();
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->loaded);
  EXPECT_EQ(back->objects, objects);
  // Snapshot and saved score are cleared once used, so nothing stale is left for a later
  // interruption.
  EXPECT_EQ(game()->getInterruptedSnapshot(), nullptr);
  EXPECT_EQ(game()->getSavedScore(), 0);
}

TEST_F(MenuGameTest, ASecondPointerReachesTheGameButNotThePausePanel) {
  play();
  EXPECT_EQ(game()->pointerPressedRaw(10, 20, 1), 1);
  game()->pointerDraggedRaw(11, 21, 1);
  game()->pointerReleasedRaw(12, 22, 1);
  game()->pointerMoved(13, 23);
  // Compares the last four entries, as the log already holds the making and first update of the
  // game. A move carries no pointer number and is logged with 0.
  EXPECT_EQ(std::vector<std::string>(FakeGame::log.end() - 4, FakeGame::log.end()),
            (std::vector<std::string>{"pressed 10,20 1", "dragged 11,21 1", "released 12,22 1", "moved 13,23 0"}));
  pause();
  const size_t before = FakeGame::log.size();
  // The result 0 means the press was not taken; there is no game behind the panel to receive it.
  EXPECT_EQ(game()->pointerPressedRaw(10, 20, 1), 0);
  game()->pointerReleasedRaw(10, 20, 1);
  EXPECT_EQ(FakeGame::log.size(), before);
}

TEST_F(MenuGameTest, OtherEntryStatesAreRefused) {
  game()->setEntryState(7);
  EXPECT_TRUE(game()->isPaused());
  // A refused state changes nothing: the menu stays paused from the 7 before it, until 2 clears
  // that.
  game()->setEntryState(3);
  EXPECT_TRUE(game()->isPaused());
  game()->setEntryState(2);
  EXPECT_FALSE(game()->isPaused());
}

// --- the saved record ---------------------------------------------------------

TEST_F(MenuGameTest, APlayingMissionSavedComesBackWithThePanelUpAndResumesTheSameGame) {
  FakeGame* first = play();
  tick(70);
  const int32_t objects = first->objects;
  // Raised before saving so that finding it false after the load shows a change.
  midlet->getStatistics()->tutorialFlag = true;
  Bytes saved;
  game()->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  // A second menu, as a restarted program makes it.
  menus()->destroyMenu(2);
  EXPECT_EQ(live(), 0);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  game()->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  // Saved while playing, yet it comes back paused, so the player is not dropped into a moving
  // game.
  EXPECT_TRUE(game()->isPaused());
  EXPECT_EQ(game()->getGame(), nullptr);
  EXPECT_EQ(game()->getTransition().state, 7);
  EXPECT_NE(game()->getPauseScene(), nullptr);
  EXPECT_FALSE(midlet->getStatistics()->tutorialFlag);
  // The snapshot is the saved game's.
  Bytes snapshot;
  // The snapshot is one byte for the flag followed by the game's own eight, nine bytes in all.
  snapshot.out->writeBoolean(true);
  snapshot.out->writeInt(0x0B1EC7);
  snapshot.out->writeInt(objects);
  ASSERT_NE(game()->getSnapshot(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(game()->getSnapshot()->data(),
                                 game()->getSnapshot()->data() + game()->getSnapshot()->length()),
            snapshot.data());
  settle();
  game()->pressItemIfAllowed(ap_MenuGame::Resume);
  ASSERT_TRUE(tickUntil(2));
  ASSERT_NE(running(), nullptr);
  EXPECT_TRUE(running()->loaded);
  EXPECT_EQ(running()->objects, objects);
}

TEST_F(MenuGameTest, AMissionSavedAfterItsEndIsRebuiltAtOnce) {
  play();
  running()->state = 2;
  // Set by hand to a value easy to recognise after the load.
  running()->objects = 777;
  Bytes saved;
  game()->saveState(saved.out.get());
  menus()->destroyMenu(2);
  com_Ref<mid_DataInputStream> in = reader(saved.data());
  game()->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  // A finished mission has nothing to pause, so its game is rebuilt during the load itself,
  // without the panel or Resume.
  EXPECT_FALSE(game()->isPaused());
  ASSERT_NE(running(), nullptr);
  EXPECT_TRUE(running()->loaded);
  EXPECT_EQ(running()->objects, 777);
}

TEST_F(MenuGameTest, ARecordWithNextLevelSixteenReadsFifteenAndMarksTheStream) {
  play();
  Bytes saved;
  game()->saveState(saved.out.get());
  std::vector<uint8_t> bytes = saved.data();
  // From the end: interrupted length (-1), nextLevel.
  ASSERT_GE(bytes.size(), 8u);
  // The record ends in two four-byte numbers, the level and then the length -1 for no interrupted
  // snapshot, so the level starts eight bytes from the end. The 16 written here is one above the
  // highest level accepted.
  putInt(&bytes, bytes.size() - 8, 16);
  menus()->destroyMenu(2);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  game()->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(game()->getNextLevel(), 15);
}

TEST_F(MenuGameTest, TheProgramSavedMidMissionRestartsOnThePausePanel) {
  FakeGame* first = play();
  tick(70);
  const int32_t objects = first->objects;
  // Goes through a whole shutdown: state saved, program destroyed, its reference dropped, then
  // focus and root window removed. The second start() can thus take the mission only from what was
  // stored.
  midlet->exit(1);
  midlet->saveState();
  midlet->destroyApp(true);
  com_clear(&midlet);
  jgp_RootWindow::setFocus(nullptr, false);
  jgp_RootWindow::destroy();
  EXPECT_EQ(live(), 0);
  start();
  EXPECT_EQ(menus()->getCurrentId(), 2);
  EXPECT_TRUE(game()->isPaused());
  EXPECT_EQ(game()->getTransition().state, 7);
  EXPECT_EQ(game()->getPanelTextureA(), 19);
  settle();
  game()->pressItemIfAllowed(ap_MenuGame::Resume);
  ASSERT_TRUE(tickUntil(2));
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->objects, objects);
}

}  // namespace
