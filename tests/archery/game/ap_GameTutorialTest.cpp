// The tutorial's demonstration: its clock, the pointer events it feeds the
// game at the pointer's tip, the closing part, the first-play flag; alone
// over a recording game, and inside a real game whose bow it draws.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CtxWriter.h"
#include "LogCapture.h"
#include "M3gText.h"
#include "RootTest.h"
#include "ap_GameArrows.h"
#include "ap_GameBow.h"
#include "ap_GameHUD.h"
#include "ap_GameTutorial.h"
#include "ap_RES.h"
#include "ap_TextLabel.h"
#include "ap_UtilsM3G.h"
#include "common/com_ByteArray.h"
#include "io/io_FileSystem.h"
#include "jgp_Pool.h"
#include "m3g/M3gTextScene.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_World.h"
#include "support/MemoryFiles.h"

inline std::string tutorialDataText(const std::string& name) {
  std::ifstream in(std::string(MOLVANE_DATA_TEXT) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string tutorialSceneBytes(const std::string& name) {
  std::string bytes, error;
  EXPECT_TRUE(m3gw::fromText(tutorialDataText(name), &bytes, &error)) << name << ": " << error;
  return bytes;
}

// One pointer event the game received: 'P', 'R' or 'D', where, and the
// tutorial time of the frame that sent it.
struct TutorialEvent {
  char type;
  int32_t x;
  int32_t y;
  int32_t pointer;
  int32_t time;
};

// A game that hands out the sample pointer scene (its text) and writes down the
// states and the pointer events it is given.
class TutorialGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<TutorialGame, mid_Object, ap_IGame>("TutorialGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
               const mid_String* texture2) override {
    loads.push_back(narrow(file) + "|" + narrow(texture1) + "|" + narrow(texture2));
    com_Ref<m3g_World> world = loadTextScene<m3g_World>(scene);
    com_store(out, static_cast<m3g_Node*>(world.get()));
  }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  void setGameState(int32_t state) override { states.push_back(state); }
  void pointerPressed(int32_t x, int32_t y, int32_t pointer) override { events.push_back({'P', x, y, pointer, now}); }
  void pointerReleased(int32_t x, int32_t y, int32_t pointer) override { events.push_back({'R', x, y, pointer, now}); }
  void pointerDragged(int32_t x, int32_t y, int32_t pointer) override { events.push_back({'D', x, y, pointer, now}); }

  static std::string narrow(const mid_String* s) {
    if (s == nullptr) return "null";
    std::string out;
    for (int32_t i = 0; i < s->length(); ++i) out += static_cast<char>(s->chars()[i]);
    return out;
  }

  std::string scene;
  std::vector<std::string> loads;
  std::vector<int32_t> states;
  std::vector<TutorialEvent> events;
  int32_t now = 0;
};

// A tutorial over the sample scene at 1280 x 720 and fresh records.
class TutorialTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ap_RES::init(1280, 720);
    com_store(&records, new ap_Statistics());
    session.statistics = records;
    game.reset(new TutorialGame());
    game->scene = tutorialDataText("game/tut.txt");
  }
  void TearDown() override {
    tutorial.reset();
    game.reset();
    com_clear(&records);
    ap_RES::release();
    FrameworkTest::TearDown();
  }
  void make(bool firstPlay) {
    records->tutorialFlag = firstPlay;
    tutorial.reset(new ap_GameTutorial(game.get(), &session));
  }
  // Frames of dt until the test's clock reaches `time`.
  void runTo(int32_t time, int32_t dt) {
    while (game->now < time) {
      game->now += dt;
      tutorial->update(dt);
    }
  }
  std::vector<TutorialEvent> eventsOf(char type) const {
    std::vector<TutorialEvent> out;
    for (const TutorialEvent& e : game->events)
      if (e.type == type) out.push_back(e);
    return out;
  }

  ap_Statistics* records = nullptr;
  ap_PlainSession session;
  com_Ref<TutorialGame> game;
  com_Ref<ap_GameTutorial> tutorial;
};

TEST_F(TutorialTest, TheSceneIsLoadedWithItsTexturePackAndItsNodesAndLabelAreBound) {
  make(true);
  ASSERT_EQ(game->loads.size(), 1u);
  EXPECT_EQ(game->loads[0], "/tut.m3g|/palets.ctx|null");
  ASSERT_NE(tutorial->getScene(), nullptr);
  ASSERT_NE(tutorial->getMover(), nullptr);
  ASSERT_NE(tutorial->getAim(), nullptr);
  ASSERT_NE(tutorial->getSkipNode(), nullptr);
  // The tip is found below the pointer that moves it.
  m3g_Transform tipToMover;
  EXPECT_TRUE(tutorial->getAim()->getTransformTo(tutorial->getMover(), &tipToMover));
  com_Ref<m3g_Appearance> first;
  ap_UtilsM3G::findAppearance(first.slot(), tutorial->getScene(), -1);
  ASSERT_TRUE(first);
  ASSERT_NE(first->compositingMode, nullptr);
  EXPECT_FALSE(first->compositingMode->isAlphaWriteEnabled());
  ASSERT_NE(tutorial->getPlayLabel(), nullptr);
  com_Ref<m3g_Node> textNode;
  tutorial->getPlayLabel()->getTextNode(textNode.slot());
  EXPECT_TRUE(textNode);
  EXPECT_FLOAT_EQ(tutorial->getPlayLabel()->getScale(), 5.0f);
  EXPECT_EQ(game->states, (std::vector<int32_t>{7}));
  EXPECT_TRUE(tutorial->isRunning());
  EXPECT_EQ(tutorial->getClock().from, 0);
  EXPECT_EQ(tutorial->getClock().to, 12500);
}

// Frames of every length send the first press in the frame that passes
// 1500 ms, a drag at once at the same point, one drag a frame until the
// release at 5000, and the same from 7000 to 12000.
class TutorialFrameTest : public TutorialTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TutorialFrameTest, SendsPressesDragsAndReleasesInTheFramesThatPassTheirMoments) {
  const int32_t dt = GetParam();
  make(true);
  runTo(14000, dt);
  const std::vector<TutorialEvent>& events = game->events;
  const std::vector<TutorialEvent> presses = eventsOf('P');
  const std::vector<TutorialEvent> releases = eventsOf('R');
  ASSERT_EQ(presses.size(), 2u);
  ASSERT_EQ(releases.size(), 2u);
  // The frame that passes a moment is the first whose time reaches it.
  auto frameOf = [dt](int32_t moment) { return (moment + dt - 1) / dt * dt; };
  EXPECT_EQ(presses[0].time, frameOf(1500));
  EXPECT_EQ(releases[0].time, frameOf(5000));
  EXPECT_EQ(presses[1].time, frameOf(7000));
  EXPECT_EQ(releases[1].time, frameOf(12000));
  for (const TutorialEvent& e : events) EXPECT_EQ(e.pointer, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].type, 'P');
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].type, 'D');
  EXPECT_EQ(events[1].time, events[0].time);
  EXPECT_EQ(events[1].x, events[0].x);
  EXPECT_EQ(events[1].y, events[0].y);
  // Exactly one drag in each frame of a press, none in the release's
  // frame or between the presses.
  for (int32_t press = 0; press < 2; ++press) {
    const int32_t from = presses[press].time;
    const int32_t to = releases[press].time;
    int32_t drags = 0;
    for (const TutorialEvent& e : events)
      if (e.type == 'D' && e.time >= from && e.time <= to) ++drags;
    EXPECT_EQ(drags, (to - from) / dt) << "press " << press;
  }
  for (const TutorialEvent& e : events) {
    if (e.type != 'D') continue;
    EXPECT_TRUE((e.time >= presses[0].time && e.time < releases[0].time) ||
                (e.time >= presses[1].time && e.time < releases[1].time))
        << "a drag at " << e.time;
  }
  // At the pointer's tip: it rests on the bow at (0, -1.5) for the first
  // press, pulls to (-0.5, -3.5), and does the same from (2, -1.5) to
  // (2.5, -3.5); projected by the scene's camera fitted to 1280 x 720
  // (horizontal half extent 9.62 at the pointer's depth, vertical 5.41,
  // the picture shifted up by a fifteenth of its height).
  EXPECT_NEAR(presses[0].x, 640, 2);
  EXPECT_NEAR(presses[0].y, 435, 2);
  EXPECT_NEAR(releases[0].x, 606, 2);
  EXPECT_NEAR(releases[0].y, 568, 2);
  EXPECT_NEAR(presses[1].x, 773, 2);
  EXPECT_NEAR(presses[1].y, 435, 2);
  EXPECT_NEAR(releases[1].x, 806, 2);
  EXPECT_NEAR(releases[1].y, 568, 2);
  EXPECT_FALSE(tutorial->isPressing());
}

INSTANTIATE_TEST_SUITE_P(Frames, TutorialFrameTest, ::testing::Values(16, 20, 100, 250));

TEST_F(TutorialTest, TheGameStateIsSevenFromTheStartAndZeroOnceWhenTheClosingClockEnds) {
  make(true);
  runTo(14900, 100);
  EXPECT_EQ(game->states, (std::vector<int32_t>{7}));
  EXPECT_FALSE(tutorial->isRunning());
  EXPECT_FALSE(tutorial->isOver());
  runTo(15000, 100);
  EXPECT_EQ(game->states, (std::vector<int32_t>{7, 0}));
  EXPECT_TRUE(tutorial->isOver());
  const size_t sent = game->events.size();
  runTo(20000, 100);
  EXPECT_EQ(game->states, (std::vector<int32_t>{7, 0}));
  EXPECT_EQ(game->events.size(), sent);
  EXPECT_EQ(tutorial->getClock().current, 15000);
}

TEST_F(TutorialTest, ASkipDuringAPressFreezesThePointerAndSendsNoRelease) {
  make(false);
  runTo(3000, 100);
  ASSERT_TRUE(tutorial->isPressing());
  float held[3];
  tutorial->getMover()->getTranslation(held);
  const size_t sent = game->events.size();
  tutorial->skip();
  EXPECT_FALSE(tutorial->isRunning());
  EXPECT_TRUE(tutorial->isEnding());
  EXPECT_EQ(tutorial->getMoverHoldTime(), 3000);
  EXPECT_EQ(tutorial->getClock().from, 12500);
  EXPECT_EQ(tutorial->getClock().to, 15000);
  runTo(8000, 100);
  EXPECT_EQ(game->events.size(), sent) << "no drag or release once ending";
  EXPECT_TRUE(tutorial->isPressing());
  float now[3];
  tutorial->getMover()->getTranslation(now);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(now[i], held[i]);
  // The closing part shrinks the pointer away.
  float scale[3];
  tutorial->getSkipNode()->getScale(scale);
  EXPECT_LT(scale[0], 1.0f);
  // 5000 ms after the skip the closing clock reaches 15000.
  EXPECT_EQ(game->states, (std::vector<int32_t>{7, 0}));
}

TEST_F(TutorialTest, ASecondFinishChangesNothing) {
  make(false);
  runTo(2000, 100);
  tutorial->finish();
  runTo(2500, 100);
  const ap_AnimInterval clock = tutorial->getClock();
  tutorial->skip();
  tutorial->finish();
  EXPECT_EQ(tutorial->getMoverHoldTime(), 2000);
  EXPECT_EQ(tutorial->getClock().from, clock.from);
  EXPECT_EQ(tutorial->getClock().current, clock.current);
  EXPECT_EQ(tutorial->getClock().current, 13000);
  EXPECT_FALSE(tutorial->isRunning());
}

// The first-play flag is cleared only by a demonstration that reaches
// its end by itself.
struct FirstPlayCase {
  const char* name;
  bool firstPlay;
  int32_t skipAt;  // -1: never
  bool flagAfter;
  std::vector<int32_t> hintAt12500;  // from, to, current
};

class FirstPlayTest : public TutorialTest, public ::testing::WithParamInterface<FirstPlayCase> {};

TEST_P(FirstPlayTest, ClearsTheFlagOnlyWhenTheDemonstrationRanToItsEnd) {
  const FirstPlayCase& c = GetParam();
  make(c.firstPlay);
  EXPECT_EQ(tutorial->isShowingHint(), !c.firstPlay);
  if (c.skipAt >= 0) {
    runTo(c.skipAt, 50);
    tutorial->skip();
  }
  runTo(c.skipAt >= 0 ? c.skipAt + 50 : 12500, 50);
  EXPECT_EQ((std::vector<int32_t>{tutorial->getHint().from, tutorial->getHint().to, tutorial->getHint().current}),
            c.hintAt12500);
  runTo(16000, 50);
  EXPECT_EQ(records->tutorialFlag, c.flagAfter);
  EXPECT_TRUE(tutorial->isOver());
}

INSTANTIATE_TEST_SUITE_P(Table, FirstPlayTest,
                         ::testing::Values(
                             // The label waits at 0 and grows in when the demonstration ends.
                             FirstPlayCase{"FirstPlayRunsToTheEnd", true, -1, false, {0, 1000, 0}},
                             FirstPlayCase{"FirstPlaySkipped", true, 3000, true, {0, 0, 0}},
                             // A later play shows the label at once.
                             FirstPlayCase{"LaterPlayRunsToTheEnd", false, -1, false, {0, 1000, 1000}},
                             FirstPlayCase{"LaterPlaySkipped", false, 3000, false, {0, 1000, 1000}}),
                         [](const ::testing::TestParamInfo<FirstPlayCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TutorialTest, OnALaterPlayTheLabelGrowsInAtOnceBlinksEvery200MsAndLeavesAt14500) {
  make(false);
  com_Ref<m3g_Node> text;
  tutorial->getPlayLabel()->getTextNode(text.slot());
  ASSERT_TRUE(text);
  std::vector<int32_t> flips;
  bool visible = tutorial->isHintVisible();
  while (game->now < 2000) {
    game->now += 50;
    tutorial->update(50);
    if (tutorial->isHintVisible() != visible) flips.push_back(game->now);
    visible = tutorial->isHintVisible();
  }
  EXPECT_EQ(flips, (std::vector<int32_t>{1150, 1350, 1550, 1750, 1950}));
  float scale[3];
  text->getScale(scale);
  EXPECT_NEAR(scale[0], 1.0f, 1e-4f);
  tutorial->finish();
  runTo(2000 + 1950, 50);
  EXPECT_EQ(tutorial->getHint().from, 0) << "closing clock at 14450";
  runTo(2000 + 2000, 50);
  EXPECT_EQ(tutorial->getHint().from, 2000);
  EXPECT_EQ(tutorial->getHint().to, 2500);
  runTo(2000 + 2500, 50);
  text->getScale(scale);
  EXPECT_LT(scale[0], 0.05f);
}

TEST_F(TutorialTest, AnUnsupportedMessageIsLoggedAndSendsNothing) {
  make(true);
  LogCapture log;
  tutorial->sendPointerMessage(3);
  EXPECT_TRUE(game->events.empty());
  std::string all;
  for (const std::string& line : LogCapture::lines()) all += line;
  EXPECT_NE(all.find("ap_GameTutorial::sendPointerMessage : unsupported message type"), std::string::npos) << all;
  tutorial->sendPointerMessage(ap_GameTutorial::Drag);
  ASSERT_EQ(game->events.size(), 1u);
  EXPECT_EQ(game->events[0].type, 'D');
}

// --- Inside a real game -------------------------------------------------------

// The clock of the bow's draw steps in the games below: stepped with the
// frames.
struct TutorialBowClock {
  static int64_t& now() {
    static int64_t value = 500000;
    return value;
  }
  static int64_t read() { return now(); }
};

// The real components, the arrows on the test's clock.
class TutorialParts : public ap_GameParts {
 public:
  void makeArrows(ap_GameArrowsPart** out, ap_IGame* game) override {
    ap_GameArrowServices services;
    services.clock = TutorialBowClock::read;
    services.eventTime = TutorialBowClock::read;
    com_Ref<ap_GameArrows> arrows(new ap_GameArrows(game, services));
    com_store(out, static_cast<ap_GameArrowsPart*>(arrows.get()));
  }
};

// A game of the default parts made with its tutorial option over a data
// folder holding the sample HUD, bow and pointer scenes.
class TutorialRootTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ap_RES::init(1280, 720);
    source = archery_test::mountDataFolder();
    for (const char* scene : {"hud", "bow", "tut"})
      source->put(std::string("/data/") + scene + ".m3g", tutorialSceneBytes(std::string("game/") + scene + ".txt"));
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xC0);
    const std::vector<uint8_t> texture = ctx::encode(4, 4, rgba.data(), ctx::Format::Rgb565);
    for (const char* name : {"hud", "bow", "palets"})
      source->put(std::string("/data/") + name + ".ctx", std::string(texture.begin(), texture.end()));
  }
  void TearDown() override {
    game.reset();
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    ap_RES::release();
    RootTest::TearDown();
  }
  bool buildTutorial(bool firstPlay) {
    records->tutorialFlag = firstPlay;
    const ap_LevelData* level = write(rootLevelText(QuietScript));
    if (level == nullptr) return false;
    game.reset(new ap_Game(level, true, &session, &tutorialParts));
    time = 0;
    return true;
  }
  ap_GameHUD* hud() const { return static_cast<ap_GameHUD*>(game->getHUD()); }
  ap_GameArrows* arrows() const { return static_cast<ap_GameArrows*>(game->getArrows()); }
  // One frame of the game as its owner runs it, the bow's clock with it.
  void frame(int32_t dt) {
    time += dt;
    TutorialBowClock::now() += dt;
    const int32_t before = arrows()->getPool(0)->countActive();
    game->update(dt, time == dt);
    if (arrows()->getPool(0)->countActive() > before) launches.push_back(time);
  }
  void runTo(int32_t until, int32_t dt) {
    while (time < until) frame(dt);
  }

  TutorialParts tutorialParts;
  com_Ref<archery_test::MemorySource> source;
  int32_t time = 0;
  std::vector<int32_t> launches;
};

TEST_F(TutorialRootTest, OnAFirstPlayTheDemonstrationShootsTwiceAndStartsTheMissionOnceAt15000) {
  ASSERT_TRUE(buildTutorial(true));
  ASSERT_TRUE(com_isInstance<ap_GameHUD>(game->getHUD()));
  ASSERT_TRUE(com_isInstance<ap_GameArrows>(game->getArrows()));
  ap_GameTutorial* tutorial = hud()->getTutorial();
  ASSERT_NE(tutorial, nullptr);
  EXPECT_EQ(game->getGameState(), ap_Game::TutorialPage);
  EXPECT_TRUE(hud()->isTutorialRunning());
  // The pointer appears: its scene is there and its tip is on the screen,
  // coming in from the lower right.
  ASSERT_NE(tutorial->getScene(), nullptr);
  ap_GameBow* bow = arrows()->getBow();
  runTo(1480, 20);
  int32_t x = -1, y = -1;
  ASSERT_TRUE(tutorial->getTipPoint(&x, &y));
  EXPECT_NEAR(x, 640, 2);
  EXPECT_NEAR(y, 435, 2);
  EXPECT_EQ(bow->getState(), 0);
  runTo(1500, 20);
  EXPECT_EQ(bow->getState(), 1) << "the press at 1500 draws the bow";
  // The player's own press is ignored on a first play: no skip.
  game->handlePointerPressed(100, 100, 0);
  EXPECT_TRUE(hud()->isTutorialRunning());
  runTo(4980, 20);
  EXPECT_FLOAT_EQ(bow->getTension(), 300.0f) << "a full draw by the release";
  EXPECT_TRUE(launches.empty());
  runTo(12000, 20);
  EXPECT_EQ(launches, (std::vector<int32_t>{5000, 12000})) << "two shots by 12000 ms";
  runTo(14980, 20);
  EXPECT_EQ(game->getGameState(), ap_Game::TutorialPage);
  EXPECT_FALSE(hud()->isTutorialRunning());
  EXPECT_FALSE(records->tutorialFlag) << "cleared when the demonstration ended by itself";
  runTo(15000, 20);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  EXPECT_TRUE(tutorial->isOver());
  runTo(16000, 20);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  EXPECT_EQ(launches, (std::vector<int32_t>{5000, 12000}));
}

TEST_F(TutorialRootTest, OnALaterPlayThePlayersPressSkipsTheDemonstration) {
  ASSERT_TRUE(buildTutorial(false));
  runTo(3000, 20);
  ASSERT_EQ(arrows()->getBow()->getState(), 1);
  // The HUD takes no press while the demonstration runs.
  EXPECT_FALSE(hud()->pointerPressed(640, 360));
  game->handlePointerPressed(640, 360, 0);
  EXPECT_FALSE(hud()->isTutorialRunning());
  EXPECT_EQ(hud()->getTutorial()->getMoverHoldTime(), 3000);
  runTo(5480, 20);
  EXPECT_EQ(game->getGameState(), ap_Game::TutorialPage);
  runTo(5500, 20);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing) << "the closing part ends 2500 ms after the skip";
  runTo(13000, 20);
  EXPECT_TRUE(launches.empty()) << "the demonstration's release never came";
  EXPECT_FALSE(records->tutorialFlag);
}

TEST_F(TutorialRootTest, AFirstPlayCutShortKeepsTheFlag) {
  ASSERT_TRUE(buildTutorial(true));
  runTo(3000, 20);
  hud()->finishTutorial();
  runTo(16000, 20);
  EXPECT_EQ(game->getGameState(), ap_Game::Playing);
  EXPECT_TRUE(records->tutorialFlag);
}

TEST_F(TutorialRootTest, LoadingASavedGameDropsTheTutorialAndClearsTheFlag) {
  ASSERT_TRUE(buildTutorial(true));
  runTo(2000, 20);
  const std::vector<uint8_t> bytes = save();
  midlet->releaseRestoreTable();
  midlet->createRestoreTable();
  com_Ref<ap_Game> loaded(new ap_Game(game->getLevelData(), true, &session, &tutorialParts));
  ASSERT_NE(static_cast<ap_GameHUD*>(loaded->getHUD())->getTutorial(), nullptr);
  com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
  com_Ref<mid_ByteArrayInputStream> input(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(input.get()));
  loaded->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(static_cast<ap_GameHUD*>(loaded->getHUD())->getTutorial(), nullptr);
  EXPECT_FALSE(loaded->getHUD()->isTutorialRunning());
  EXPECT_FALSE(records->tutorialFlag);
  EXPECT_EQ(loaded->getGameState(), ap_Game::Playing) << "a game saved in its tutorial state resumes playing";
}
