/*
 * Builds small levels from text and runs ap_GameLevel on them through SceneGame, which supplies
 * the scenes, and RecordingSounds, which notes each load and play. The fixture's build() must come
 * first: it sets the level data and scene texts that the ap_GameLevel constructor reads. Tests
 * then step time with update(), in most cases 100 ms a frame, and check placeholders, clocks,
 * sounds, boxes, saved state, the record board and the debug overlay. Expected numbers follow from
 * positions and key times in worldText() and levelText(), so a change there moves them.
 */
#include "ap_GameLevel.h"

#include <gtest/gtest.h>

#include <string>

#include "DebugOverlay.h"
#include "LevelWriter.h"
#include "RecordingSounds.h"
#include "SceneBuilder.h"
#include "SceneGame.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_LevelData.h"
#include "ap_Statistics.h"
#include "ap_UtilsAlg.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_World.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

// One quad of vertices, shared by the boxes of a scene.
const char* const QuadText =
    "vertexarray @quad size=2 components=3 values=-100,-100,-100,100,-100,100,-100,100,-100,100,100,100\n"
    "strips @ib encoding=0 first=0 lengths=4\n"
    "appearance @ap\n"
    "vertexbuffer @vb positions=@quad scale=0.01\n";

// The level world: the placeholder "place" under "holder" (moved to z -5),
// the effect area's placeholder "fxplace" animated over 0..1000 ms from
// (2, 0, 0) up to (2, 1, 0), two placeholders of a placeholder group, and
// `boxes` level parts each with its "bbox_level" mesh.
std::string worldText(int32_t boxes) {
  std::string text = QuadText;
  // The y of "fxplace" is its time divided by 1000 while x stays 2, which lets tests read the
  // effect time off a position: y = 0.6 means 600 ms.
  text +=
      "controller @ctl speed=1 weight=1 active=0,0\n"
      "keyframes @keys interpolation=176 encoding=0 components=3 duration=1000 valid=0,1 keys=0:2:0:0,1000:2:1:0\n"
      "track @track sequence=@keys controller=@ctl property=275\n"
      "group @place name=place translation=1,2,0\n"
      "group @holder name=holder children=@place translation=0,0,-5\n"
      "group @fxplace name=fxplace tracks=@track\n"
      "group @n1 name=node_one translation=3,0,0\n"
      "group @n2 name=node_two translation=4,0,0\n";
  // Each node must be reachable from the world's children to be found by name, so every part made
  // in the loop is appended here too.
  std::string children = "@holder,@fxplace,@n1,@n2";
  for (int32_t i = 0; i < boxes; ++i) {
    const std::string n = std::to_string(i);
    text += "mesh @box" + n + " name=bbox_level buffer=@vb submeshes=@ib:@ap\n";
    text += "mesh @look" + n + " name=look" + n + " buffer=@vb submeshes=@ib:@ap\n";
    text += "group @part" + n + " name=part" + n + " children=@box" + n + ",@look" + n +
            " translation=" + std::to_string(10 * i) + ",0,0\n";
    children += ",@part" + n;
  }
  text += "world @w children=" + children + "\n";
  return text;
}

// An effect area's scene: its box and something to show.
std::string effectSceneText() {
  // The box mesh is named "bbox" here, not "bbox_level"; the zero-box row of LevelBoxes shows that
  // it adds nothing to the level's own boxes.
  return std::string(QuadText) +
         "mesh @box name=bbox buffer=@vb submeshes=@ib:@ap\n"
         "mesh @show name=show buffer=@vb submeshes=@ib:@ap\n"
         "world @w children=@box,@show\n";
}

// The level: one effect area with the sound range and frame given (the
// level runs at 30 frames a second), a placeholder group of two aliases.
std::string levelText(int32_t soundFirst, int32_t soundLast, int32_t soundFrame) {
  // The object names "place", so that placeholder already exists once the level is constructed.
  // "node_one" and "node_two" are reached by the aliases "a" and "b" of the script group, or by
  // their own names.
  return "level @root scene=\"/lvl.m3g\" texture1=\"/lvl.ctx\" rate=30 effects=@fx objects=@o pool=1 "
         "bullet_pool=1 script=@script\n"
         "effect @fx placeholder=\"fxplace\" scene=\"/fx.m3g\" texture1=\"/fx.ctx\" vis_effect=0 sound_first=" +
         std::to_string(soundFirst) + " sound_last=" + std::to_string(soundLast) +
         " sound_frame=" + std::to_string(soundFrame) +
         "\n"
         "objecttype @t\n"
         "object @o name=\"o\" type=@t placeholders=\"place\"\n"
         "script @script groups=@g\n"
         "group @g name=\"g\" entities=@ph\n"
         "entity @ph type=PLACEHOLDERS placeholders=@pa,@pb\n"
         "splaceholder @pa alias=\"a\" node=\"node_one\"\n"
         "splaceholder @pb alias=\"b\" node=\"node_two\"\n";
}

class GameLevelTest : public FrameworkTest {
 protected:
  // The session gets its random and sound before any build(), as the level constructor takes the
  // session and loads sounds. The fixed seed keeps random draws the same from run to run.
  void SetUp() override {
    FrameworkTest::SetUp();
    game.reset(new SceneGame());
    random.reset(new mid_Random(3));
    session.random = random.get();
    session.sound = sounds.get();
  }
  void TearDown() override {
    // The game drops its pointer to the scene before the scene goes, and the level data is freed
    // last because both the game and the scene were set up over it.
    game->levelScene = nullptr;
    scene.reset();
    game.reset();
    ap_LevelData::free(level);
    level = nullptr;
    FrameworkTest::TearDown();
  }

  // Can be called more than once in a test: the former scene is released first, then the level
  // data under it, and only then is the new level written. A failed ASSERT in here returns from
  // build() alone, not from the calling test.
  void build(const std::string& levelDescription, int32_t boxes = 0) {
    game->levelScene = nullptr;
    scene.reset();
    ap_LevelData::free(level);
    level = nullptr;
    levelwriter::LevelImage image;
    std::string error;
    ASSERT_TRUE(levelwriter::writeLevel(levelDescription, &image, &error)) << error;
    level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    ASSERT_NE(level, nullptr);
    game->level = level;
    game->scenes["/lvl.m3g"] = worldText(boxes);
    game->scenes["/fx.m3g"] = effectSceneText();
    // The level and both scene texts have to be in the game by now, since the constructor loads
    // them at once.
    scene.reset(new ap_GameLevel(game.get(), &session));
    game->levelScene = scene.get();
  }

  // Returns a copy holding only the plays made at a position, so it must be fetched again after
  // further frames.
  std::vector<RecordingSounds::Play> positionalPlays() const {
    std::vector<RecordingSounds::Play> found;
    for (const auto& p : sounds->plays)
      if (p.how == "position") found.push_back(p);
    return found;
  }

  com_Ref<SceneGame> game;
  com_Ref<mid_Random> random;
  com_Ref<RecordingSounds> sounds{new RecordingSounds()};
  ap_PlainSession session;
  // Owned by the fixture through a plain pointer; build() and TearDown() free it with
  // ap_LevelData::free.
  ap_LevelData* level = nullptr;
  com_Ref<ap_GameLevel> scene;
};

TEST_F(GameLevelTest, TheWorldIsLoadedFromTheLevelsSceneAndTexturePacks) {
  build(levelText(243, 243, 0));
  ASSERT_NE(scene->getWorldScene(), nullptr);
  EXPECT_EQ(game->loads.front(), "/lvl.m3g|/lvl.ctx|-");
  // The effect's scene is the second load, after the level's own.
  EXPECT_EQ(game->loads.at(1), "/fx.m3g|/fx.ctx|-");
}

TEST_F(GameLevelTest, AskingTwiceForAPlaceholderGivesTheSameObjectWithItsNodeDetached) {
  build(levelText(243, 243, 0));
  com_Ref<ap_GamePlaceholder> first, second;
  scene->initPlaceholder(first.slot(), u"place");
  ASSERT_TRUE(first);
  ASSERT_NE(first->node, nullptr);
  EXPECT_EQ(first->node->parent, nullptr);
  // The world can no longer find the node because it was detached, so the second request below can
  // succeed only from a placeholder the level has kept.
  com_Ref<m3g_Object3D> left;
  scene->getWorldScene()->find(nodeId("place"), left.slot());
  EXPECT_FALSE(left);
  scene->initPlaceholder(second.slot(), u"place");
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(second->node->parent, nullptr);
  // Without animation the range is {0, 0}; the stored transform is the
  // former parent's, so the placeholder sits at (1, 2, -5).
  EXPECT_EQ(first->rangeMin, 0);
  EXPECT_EQ(first->rangeMax, 0);
  m3g_Transform where;
  // The sum of both groups: (1, 2, 0) from "place" and (0, 0, -5) from "holder".
  scene->getPlaceholderTransform(first.get(), 0, &where);
  EXPECT_FLOAT_EQ(where.m[3], 1.0f);
  EXPECT_FLOAT_EQ(where.m[7], 2.0f);
  EXPECT_FLOAT_EQ(where.m[11], -5.0f);
}

TEST_F(GameLevelTest, AnAnimatedPlaceholderKeepsItsRangeAndMovesWithTime) {
  build(levelText(243, 243, 0));
  com_Ref<ap_GamePlaceholder> fx;
  scene->initPlaceholder(fx.slot(), u"fxplace");
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->rangeMin, 0);
  EXPECT_EQ(fx->rangeMax, 1000);
  m3g_Transform where;
  // Halfway through the 1000 ms track, so y stands halfway between 0 and 1.
  scene->getPlaceholderTransform(fx.get(), 500, &where);
  EXPECT_FLOAT_EQ(where.m[3], 2.0f);
  EXPECT_NEAR(where.m[7], 0.5f, 1e-4);
}

TEST_F(GameLevelTest, AMissingNodeGivesNoPlaceholder) {
  build(levelText(243, 243, 0));
  com_Ref<ap_GamePlaceholder> none;
  scene->initPlaceholder(none.slot(), u"nowhere");
  EXPECT_FALSE(none);
}

TEST_F(GameLevelTest, AGroupsAliasesFindTheirNodesAndKeyZeroFindsTheLevels) {
  build(levelText(243, 243, 0));
  const ap_ScriptEntityData entity = level->getScript().getGroup(0).getEntity(0);
  // Key 0 is reserved for the level's own names, so a group's key has to differ from it.
  const int32_t key = ap_GameLevel::groupKeyOf(entity);
  ASSERT_NE(key, 0);
  com_Ref<ap_GamePlaceholder> a, b, byName, none;
  scene->findGroupPlaceholder(a.slot(), ap_UtilsAlg::hash(u"a"), key);
  scene->findGroupPlaceholder(b.slot(), ap_UtilsAlg::hash(u"b"), key);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->node->userId, nodeId("node_one"));
  EXPECT_EQ(b->node->userId, nodeId("node_two"));
  // "node_one" was detached when alias "a" was resolved, so a lookup by node name must give that
  // same placeholder and not search the world again.
  scene->findGroupPlaceholder(byName.slot(), nodeId("node_one"), 0);
  EXPECT_EQ(byName.get(), a.get());
  // An alias is no name of the level's own, and no group has key 1.
  scene->findGroupPlaceholder(none.slot(), ap_UtilsAlg::hash(u"a"), 0);
  EXPECT_FALSE(none);
  scene->findGroupPlaceholder(none.slot(), ap_UtilsAlg::hash(u"a"), 1);
  EXPECT_FALSE(none);
  // The level object's placeholder was made at construction.
  com_Ref<ap_GamePlaceholder> objects;
  scene->findGroupPlaceholder(objects.slot(), nodeId("place"), 0);
  EXPECT_TRUE(objects);
}

class LevelBoxes : public GameLevelTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LevelBoxes, EachBboxLevelMeshGivesOneBoxOverItsPart) {
  const int32_t count = GetParam();
  build(levelText(243, 243, 0), count);
  const auto& boxes = scene->getBoxes();
  ASSERT_EQ(static_cast<int32_t>(boxes.size()), count);
  // The quad spans -100 to 100 at scale 0.01, so each box reaches 1 to either side of its part:
  // part 11 covers x from 109 to 111.
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(boxes[i].node) << i;
    EXPECT_EQ(boxes[i].node->userId, nodeId(("part" + std::to_string(i)).c_str()));
    // The box is carried into the world: part i stands at x = 10 i.
    EXPECT_FLOAT_EQ(boxes[i].box.corners[0][0], 10.0f * i - 1.0f) << i;
    EXPECT_FLOAT_EQ(boxes[i].box.corners[7][0], 10.0f * i + 1.0f) << i;
  }
  // Parts outside the view are switched off, the others back on.
  game->outside = true;
  scene->renderBoxes(nullptr);
  // One extent test per box in a pass, whether or not the box turns out to be in view.
  EXPECT_EQ(static_cast<int32_t>(game->extents.size()), count);
  for (const auto& box : boxes) {
    EXPECT_FALSE(box.visible);
    EXPECT_FALSE(box.node->isRenderingEnabled());
  }
  game->outside = false;
  scene->renderBoxes(nullptr);
  for (const auto& box : boxes) {
    EXPECT_TRUE(box.visible);
    EXPECT_TRUE(box.node->isRenderingEnabled());
  }
}

// Zero covers a level without parts; 12 goes past nine, where the part names take two digits.
INSTANTIATE_TEST_SUITE_P(Counts, LevelBoxes, ::testing::Values(0, 1, 10, 12));

TEST_F(GameLevelTest, AnEffectSoundPlaysWhenTheEffectTimeCrossesItsSoundFrame) {
  // Frame 15 at 30 frames a second: 500 ms into the placeholder's 1000.
  build(levelText(5, 6, 15));
  // Both ids of the range 5 to 6 are loaded by the constructor, once each, before any frame runs.
  EXPECT_EQ(sounds->loads[5], 1);
  EXPECT_EQ(sounds->loads[6], 1);
  std::vector<int32_t> playedOn;
  for (int32_t frame = 1; frame <= 25; ++frame) {
    // Comparing the count before and after a frame ties each play to the frame that caused it.
    const size_t before = positionalPlays().size();
    scene->update(100);
    if (positionalPlays().size() > before) playedOn.push_back(frame);
  }
  // The effect time is the clock before the frame's step: 500 is reached
  // on frame 6 and crossed on frame 7, and again a second later.
  EXPECT_EQ(playedOn, (std::vector<int32_t>{7, 17}));
  const auto plays = positionalPlays();
  ASSERT_FALSE(plays.empty());
  EXPECT_EQ(plays[0].id, 5);
  EXPECT_FLOAT_EQ(plays[0].position[0], 2.0f);
  // On frame 7 the clock before the step is 600, so the sound plays where the placeholder stands
  // at 600 ms and not at the exact 500 ms of the sound frame.
  EXPECT_NEAR(plays[0].position[1], 0.6f, 1e-4);
  // The scene is released first because its sounds are unloaded with it; only then can loads and
  // unloads balance.
  scene.reset();
  EXPECT_TRUE(sounds->balanced());
}

TEST_F(GameLevelTest, NoEffectSoundWhilePausedOrDisabledAndOnlyTheLevelTimeRunsWhilePaused) {
  build(levelText(5, 5, 15));
  // With this flag set the level time still gains 20 times 100 ms, but the effect clock stays at 0
  // and so never reaches the sound frame.
  game->updateFlag = true;
  for (int32_t frame = 0; frame < 20; ++frame) scene->update(100);
  EXPECT_TRUE(positionalPlays().empty());
  EXPECT_EQ(scene->getLevelTime(), 2000);
  EXPECT_EQ(scene->getEffectClock(), 0);
  game->updateFlag = false;
  // Now the effect clock does run to 2000 and passes 500 ms in both of its rounds, so the silence
  // comes from the condition alone.
  game->conditionHolds = false;
  for (int32_t frame = 0; frame < 20; ++frame) scene->update(100);
  EXPECT_TRUE(positionalPlays().empty());
  EXPECT_EQ(scene->getEffectClock(), 2000);
  EXPECT_EQ(scene->getLevelTime(), 4000);
}

// A first id of 243 switches the effect's sound off whatever the last id says. The 20 frames would
// otherwise cross the sound frame at 500 ms twice.
TEST_F(GameLevelTest, ASoundRangeStartingAt243LoadsPlaysAndUnloadsNothing) {
  build(levelText(243, 7, 15));
  for (int32_t frame = 0; frame < 20; ++frame) scene->update(100);
  scene.reset();
  EXPECT_TRUE(sounds->loads.empty());
  EXPECT_TRUE(sounds->plays.empty());
}

TEST_F(GameLevelTest, BothClocksWrapAt134217727) {
  build(levelText(243, 243, 0));
  // Writes a state by hand in the order loadState() reads it: level time, effect clock, then zeros
  // for the rest. The error check after loading shows that these five ints suffice for a level
  // with one effect.
  auto bytes = [](int32_t levelTime, int32_t clock) {
    com_Ref<mid_ByteArrayOutputStream> sink(new mid_ByteArrayOutputStream(64));
    com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(sink.get()));
    out->writeInt(levelTime);
    out->writeInt(clock);
    out->writeInt(0);
    out->writeInt(0);
    out->writeInt(0);
    com_Ref<com_ByteArray> array;
    sink->toByteArray(array.slot());
    return array;
  };
  com_Ref<com_ByteArray> saved = bytes(134217720, 134217700);
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(new mid_ByteArrayInputStream(saved.get())));
  scene->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  scene->update(100);
  // The wrap takes the remainder by 134217727: 134217720 + 100 - 134217727 = 93. Masking with
  // 0x7FFFFFF would give 92 instead. The effect clock likewise goes from 134217700 to 73.
  EXPECT_EQ(scene->getLevelTime(), 93);
  EXPECT_EQ(scene->getEffectClock(), 73);
}

TEST_F(GameLevelTest, TheClocksAndEffectTimesSaveAndLoadAndAClockPastTheWrapFails) {
  build(levelText(5, 5, 15));
  for (int32_t frame = 0; frame < 13; ++frame) scene->update(100);
  com_Ref<mid_ByteArrayOutputStream> sink(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(sink.get()));
  scene->saveState(out.get());
  com_Ref<com_ByteArray> saved;
  sink->toByteArray(saved.slot());

  // A second level over the same data starts with its own zero clocks, so the values below can
  // only come from the saved bytes.
  com_Ref<ap_GameLevel> copy(new ap_GameLevel(game.get(), &session));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(new mid_ByteArrayInputStream(saved.get())));
  copy->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(copy->getLevelTime(), 1300);
  EXPECT_EQ(copy->getEffectClock(), 1300);
  // The last of 13 frames used the clock before its step, 1200, which is 200 into the
  // placeholder's 1000 ms. The clock itself already stands at 1300.
  EXPECT_EQ(copy->getEffects()[0].time, 200);
  EXPECT_EQ(copy->getEffects()[0].previousTime, 200);

  // The level time's bytes made 0x08000000: one past the wrap.
  saved->data()[0] = 0x08;
  // writeInt puts the high byte first and the level time is saved first, so bytes 0 to 3 are its
  // value from the top down.
  saved->data()[1] = 0;
  saved->data()[2] = 0;
  saved->data()[3] = 0;
  com_Ref<mid_DataInputStream> bad(new mid_DataInputStream(new mid_ByteArrayInputStream(saved.get())));
  copy->loadState(bad.get());
  EXPECT_TRUE(bad->hasError());
}

TEST_F(GameLevelTest, TheRecordBoardShowsTheLevelsBestScoreAndItsHolderAtItsPlace) {
  com_Ref<ap_Statistics> statistics(new ap_Statistics());
  // The holder and score are filled in before build(), because the board's line is made from them
  // when the level is constructed.
  mid_String::create(&statistics->getLevel(3).scoreHolder, u"ROBIN");
  statistics->getLevel(3).bestScore = 4321;
  session.statistics = statistics.get();
  session.curLevel = 3;
  std::string text = levelText(243, 243, 0);
  // 15 is the length of " script=@script". The replacement repeats that attribute and adds the
  // board reference to the level line.
  text.replace(text.find(" script=@script"), 15, " script=@script board=@board");
  build(text + "board @board placeholder=\"place\" size=2.5\n");
  ASSERT_NE(scene->getRecordPlaceholder(), nullptr);
  EXPECT_EQ(scene->getRecordPlaceholder()->node->userId, nodeId("place"));
  ASSERT_NE(scene->getRecordText(), nullptr);
  EXPECT_EQ(toU16(scene->getRecordLine()), u"<1>ROBIN 4321</1>");
  // The statistics are local to this test while the session lives on into TearDown(), so the
  // session lets go of them here.
  session.statistics = nullptr;
}

// A board whose placeholder node is missing must give neither a place nor a text, just as a level
// with no board does.
TEST_F(GameLevelTest, ABoardWithoutItsPlaceOrALevelWithoutABoardHasNoBoard) {
  build(levelText(243, 243, 0));
  EXPECT_EQ(scene->getRecordText(), nullptr);
  std::string text = levelText(243, 243, 0);
  text.replace(text.find(" script=@script"), 15, " script=@script board=@board");
  build(text + "board @board placeholder=\"nowhere\" size=2.5\n");
  EXPECT_EQ(scene->getRecordPlaceholder(), nullptr);
  EXPECT_EQ(scene->getRecordText(), nullptr);
}

TEST_F(GameLevelTest, TheLevelsSoundEmittersPlayAtTheirPlacesAndRestartWhenReset) {
  std::string text = levelText(243, 243, 0);
  text.replace(text.find(" script=@script"), 15, " script=@script emitters=@once");
  build(text + "emitter @once placeholder=\"place\" type=LOOP sound=20 sound_last=20\n");
  ASSERT_EQ(scene->getEmitters().size(), 1u);
  for (int32_t frame = 0; frame < 10; ++frame) scene->update(100);
  auto plays = positionalPlays();
  // Ten frames give a single play: a LOOP emitter starts its sound once and does not start it
  // again on each update.
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].id, 20);
  // The emitter's placeholder "place" stands at (1, 2, -5).
  EXPECT_FLOAT_EQ(plays[0].position[0], 1.0f);
  EXPECT_FLOAT_EQ(plays[0].position[2], -5.0f);
  // Resetting makes the emitter start anew, and one further frame is enough for the second play.
  scene->resetEmitters();
  scene->update(100);
  EXPECT_EQ(positionalPlays().size(), 2u);
}

TEST_F(GameLevelTest, ALevelWithoutAWorldAnswersWithNothing) {
  // build() is not used here because it would put the scene texts back; the level is written and
  // set by hand instead.
  game->scenes.clear();
  levelwriter::LevelImage image;
  std::string error;
  ASSERT_TRUE(levelwriter::writeLevel(levelText(5, 5, 15), &image, &error)) << error;
  level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  game->level = level;
  scene.reset(new ap_GameLevel(game.get(), &session));
  com_Ref<ap_GamePlaceholder> none;
  scene->initPlaceholder(none.slot(), u"place");
  EXPECT_FALSE(none);
  EXPECT_TRUE(scene->getBoxes().empty());
  // The effect has a valid sound range and 20 frames pass its sound frame twice, so the silence is
  // due to the missing world.
  for (int32_t frame = 0; frame < 20; ++frame) scene->update(100);
  scene->renderBoxes(nullptr);
  scene->renderEffects(nullptr);
  EXPECT_TRUE(positionalPlays().empty());
}

// The debug overlay: which display mode, how many level boxes, which pass
// ran before (none, everything outside the view, everything inside) and
// the lines it must draw.
enum class Pass { None, Outside, Inside };
struct LevelDebugCase {
  const char* name;
  int32_t mode;
  int32_t boxes;
  // The V: value in the expected lines depends on this: 1 after an inside pass, 0 after an outside
  // one, and 0 for an effect no pass has reached yet.
  Pass pass;
  std::vector<std::u16string> lines;
};

class LevelDebugTest : public GameLevelTest, public ::testing::WithParamInterface<LevelDebugCase> {};

TEST_P(LevelDebugTest, TheOverlayListsEffectsOrBoxesWithWhetherTheLastPassDrewThem) {
  const LevelDebugCase& c = GetParam();
  build(levelText(243, 243, 0), c.boxes);
  if (c.pass != Pass::None) {
    game->outside = c.pass == Pass::Outside;
    scene->renderBoxes(nullptr);
    scene->renderEffects(nullptr);
  }
  DebugOverlay overlay;
  overlay.show(c.mode);
  // An arbitrary colour unlike the reset colour, so a mode that draws nothing here can be told
  // from one that drew and reset it.
  overlay.graphics->setColor(0x123456);
  const std::vector<ap_DebugTextLine> drawn = scene->renderDebug(overlay.tools.get(), overlay.graphics.get());
  EXPECT_EQ(drawn, overlay.expected(c.lines));
  // Only a mode of its own touches the colour, and leaves it reset.
  const bool own = c.mode == 4 || c.mode == 5;
  EXPECT_EQ(overlay.graphics->getColor(), own ? DebugOverlay::ResetColour : 0x123456);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LevelDebugTest,
    ::testing::Values(
        LevelDebugCase{"EffectsBeforeAnyPass", 4, 2, Pass::None, {u"fxplace V:0"}},
        LevelDebugCase{"EffectDrawn", 4, 2, Pass::Inside, {u"fxplace V:1"}},
        LevelDebugCase{"EffectOutside", 4, 2, Pass::Outside, {u"fxplace V:0"}},
        LevelDebugCase{
            "BoxesDrawn", 5, 3, Pass::Inside, {u"bbox_level 0 V:1", u"bbox_level 1 V:1", u"bbox_level 2 V:1"}},
        LevelDebugCase{"BoxesOutside", 5, 2, Pass::Outside, {u"bbox_level 0 V:0", u"bbox_level 1 V:0"}},
        LevelDebugCase{"TwelveBoxesCountPastNine",
                       5,
                       12,
                       Pass::Inside,
                       {u"bbox_level 0 V:1", u"bbox_level 1 V:1", u"bbox_level 2 V:1", u"bbox_level 3 V:1",
                        u"bbox_level 4 V:1", u"bbox_level 5 V:1", u"bbox_level 6 V:1", u"bbox_level 7 V:1",
                        u"bbox_level 8 V:1", u"bbox_level 9 V:1", u"bbox_level 10 V:1", u"bbox_level 11 V:1"}},
        LevelDebugCase{"NoBoxes", 5, 0, Pass::Inside, {}}, LevelDebugCase{"ObjectListMode", 1, 2, Pass::Inside, {}},
        LevelDebugCase{"ArrowListMode", 6, 2, Pass::Inside, {}}, LevelDebugCase{"Off", 0, 2, Pass::Inside, {}}),
    [](const ::testing::TestParamInfo<LevelDebugCase>& info) { return std::string(info.param.name); });

TEST_F(GameLevelTest, TheOverlayNeedsTheToolsAndAGraphics) {
  build(levelText(243, 243, 0), 1);
  DebugOverlay overlay;
  // With one box, mode 5 would yield a line, so each empty result comes from the null argument.
  overlay.show(5);
  EXPECT_TRUE(scene->renderDebug(nullptr, overlay.graphics.get()).empty());
  EXPECT_TRUE(scene->renderDebug(overlay.tools.get(), nullptr).empty());
}

}  // namespace
