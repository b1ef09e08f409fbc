/*
 * Exercises the population of live game objects: the pools they are taken from, the saved record
 * that holds them and the walks that visit them. A test builds a small level from text, takes
 * objects with start(), moves time on with frame() and then reads the pools, a text dump or the
 * counters on the game. Building has to come first, since the pools are made from the level's
 * types. The save tests either compare dumps from both sides of a load or put a record together by
 * hand and expect the load to refuse it. The walker classes further down answer with a chosen
 * value or start walks of their own, to pin down how a walk stops, nests and ends.
 */
#include "GameTest.h"
#include "ap_GameBehaviourBase.h"
#include "ap_GameObjectDestroyer.h"
#include "ap_GameObjectToParent.h"
#include "ap_Pools.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "jgp_Pool.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

class PopulationTest : public GameTest {
 protected:
  // Asks the pools, so an object counts from its take until its release, whether or not it has had
  // an update.
  int32_t live() const { return game->objects()->getPools()->getNumActive(); }
  // A record of one object up to its schedule: its name without a script
  // entity, id 7, an alive destroyer, first update done, identity
  // transform, visible, no parent, scale 1, the active mesh and no
  // continuous sound.
  static void writeObjectHead(mid_DataOutputStream* out, const char16_t* name, int32_t mesh) {
    // The record opens with the number of objects and their entries follow. The writes below have
    // to keep the order in which the load reads them, as the record carries no field names.
    out->writeInt(1);
    com_Ref<mid_String> text;
    mid_String::create(text.slot(), name);
    out->writeUTF(text.get());
    // Stands for "no script entity"; the id comes right after it.
    out->writeInt(-1);
    out->writeInt(7);
    for (float v : {0.0f, 0.0f, 0.0f}) out->writeFloat(v);
    out->writeBoolean(false);
    out->writeInt(0);
    out->writeInt(0);
    out->writeBoolean(false);
    out->writeBoolean(true);
    out->writeBoolean(true);
    out->writeBoolean(true);
    for (int32_t v : {-1, 0, 0, -1, -1}) out->writeInt(v);
    out->writeFloat(1.0f);
    out->writeInt(mesh);
    // Ends the head. The caller goes on with the number of schedule entries.
    out->writeInt(243);
  }
};

// The step names placeholders 0 and 1, which is why the tests that use it set two paths in the
// options.
const char* const Walk = "step @s0 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0,1 forward=1 injurable=1\n";

struct RoundTripCase {
  const char* name;
  // Number of frames handed to the run that saves. In the rows with actions it is larger than the
  // number in any of their actions, for example 12 against 10 for "Injured".
  int32_t frames;
  std::vector<gosim::Action> actions;
};

class RoundTripTest : public GameTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Compares two texts, so a value that the dump prints and the save loses shows up as a difference.
// A new field in the save is covered here once the dump prints it too.
TEST_P(RoundTripTest, TheDumpBeforeASaveEqualsTheDumpOfTheLoadedGame) {
  levelwriter::LevelImage image;
  std::string error;
  ASSERT_TRUE(levelwriter::writeLevel(gameLevelText("@s0", Walk), &image, &error)) << error;
  // This test does not call build(): the run gets the level, the paths and the actions through the
  // options alone.
  options.level = image.bytes;
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 999}, gosim::Path{"p1", {10, 0, 0}, {0, 10, 5}, 499}};
  options.frameTime = 100;
  options.actions = GetParam().actions;
  std::string before, after;
  ASSERT_TRUE(gosim::dumpAfterSaveAndLoad(options, GetParam().frames, &before, &after, &error)) << error;
  EXPECT_EQ(before, after);
  // The dump holds a schedule at all.
  EXPECT_NE(before.find("obj id="), std::string::npos);
  // This marker shows that the dump has a part taken ten frames on, so the comparison also covers
  // how the loaded objects carry on, not just how they stood at the load.
  EXPECT_NE(before.find("after ten frames"), std::string::npos);
}

// The last argument turns a row's name into part of the test's name, so the names have to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    ::testing::Values(RoundTripCase{"Walking", 7, {}},
                      RoundTripCase{"Injured", 12, {gosim::Action{gosim::Action::Hit, 10, "body", 1}}},
                      RoundTripCase{"Frozen", 14, {gosim::Action{gosim::Action::Freeze, 10, "", 0}}},
                      RoundTripCase{"Dying", 13, {gosim::Action{gosim::Action::Hit, 10, "head", 1}}},
                      // Blinking after the shatter, released within the ten
                      // frames after the load.
                      RoundTripCase{"Shattered",
                                    20,
                                    {gosim::Action{gosim::Action::Freeze, 10, "", 0},
                                     gosim::Action{gosim::Action::Shatter, 12, "", 0}}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST_F(PopulationTest, ASaveOfLiveObjectsLoadsIntoTheSameSchedules) {
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 999}, gosim::Path{"p1", {10, 0, 0}, {0, 10, 0}, 499}};
  ASSERT_TRUE(build(gameLevelText("@s0", Walk)));
  start();
  start();
  for (int i = 0; i < 5; ++i) frame(100);
  const std::string before = gosim::dump(game->objects());
  const com_Ref<com_ByteArray> record = save();
  // Five more frames carry the live objects on after the save. An equal dump at the end therefore
  // has to come from the record and not from state that simply stayed in place.
  for (int i = 0; i < 5; ++i) frame(100);
  ASSERT_TRUE(load(record.get()));
  // A step of its own after the load, with its own result. The count and the dump are read after
  // it.
  EXPECT_TRUE(game->objects()->restorePointers());
  EXPECT_EQ(live(), 2);
  EXPECT_EQ(gosim::dump(game->objects()), before);
}

TEST_F(PopulationTest, ASaveNamingAnUnknownObjectFailsAtThatEntryAndKeepsTheOnesBefore) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  start();
  frame(100);
  const com_Ref<com_ByteArray> one = save();
  // The first object's entry, then one of an object the level lacks.
  com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) {
    // The new count replaces the one in the saved record: its first four bytes, one int, are
    // skipped below and the rest is copied as the first entry.
    out->writeInt(2);
    out->write(one.get(), 4, one->length() - 4);
    com_Ref<mid_String> name;
    mid_String::create(name.slot(), u"nobody");
    out->writeUTF(name.get());
    out->writeInt(-1);
  });
  EXPECT_FALSE(load(record.get()));
  // A failed load is not rolled back to an empty population: the entry read before the bad one
  // stays live.
  EXPECT_EQ(live(), 1);
}

TEST_F(PopulationTest, ASavedScheduleOfMoreThanAThousandEntriesFails) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  start();
  com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) {
    writeObjectHead(out, u"OBJ", 0);
    out->writeInt(1001);
  });
  EXPECT_FALSE(load(record.get()));
}

TEST_F(PopulationTest, AnActiveMeshPastTheEntriesFailsTheLoad) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  start();
  // Two meshes: 2 is one past the last.
  com_Ref<com_ByteArray> record = bytesOf([&](mid_DataOutputStream* out) {
    writeObjectHead(out, u"obj", 2);
    out->writeInt(0);
  });
  EXPECT_FALSE(load(record.get()));
}

// The request is made before the frame and carried out inside it, while the walk stands on the
// first object. That the second object has its first update done proves the walk got past the gap.
TEST_F(PopulationTest, AnObjectReleasedDuringItsUpdateLetsTheWalkGoOnWithTheNext) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  ap_GameObject* first = start();
  ap_GameObject* second = start();
  ASSERT_NE(second, nullptr);
  first->requestDestroy();
  frame(100);
  EXPECT_EQ(game->destroys, 1);
  EXPECT_EQ(live(), 1);
  // The pool keeps the object itself after a release, so the pointer can still be read; id -1
  // marks it as not in play.
  EXPECT_EQ(first->getId(), -1);
  EXPECT_TRUE(second->isFirstUpdateDone());
  // Released through a destroy request: the game is told it left play
  // once, before the release and not again by it.
  EXPECT_EQ(game->leaves, 1);
}

// Ids count takes, not places in the pool. The same object comes back from the pool as 0 at first
// and as 2 later, so an id kept from an earlier life does not match the new one.
TEST_F(PopulationTest, EveryTakeGivesANewIdAndAFullPoolGivesNothing) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  ap_GameObject* a = start();
  ap_GameObject* b = start();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getId(), 0);
  EXPECT_EQ(b->getId(), 1);
  // Pool size 2 (the level's default), kind 2: the third take gives null.
  EXPECT_EQ(start(), nullptr);
  com_Ref<jgp_Pool> pool;
  game->objects()->getPools()->getPool(pool.slot(), 0);
  pool->release(a);
  EXPECT_EQ(a->getId(), -1);
  // No destroy request was made here, so it is the release itself that tells the game. Together
  // with the test above this fixes the rule of one notice for each departure, whichever way the
  // object goes.
  EXPECT_EQ(game->leaves, 1);
  ap_GameObject* c = start();
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->getId(), 2);
}

TEST_F(PopulationTest, FindingAnObjectGivesTheLiveOneOfThatRecordOrNull) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  com_Ref<ap_GameObject> found;
  // The search takes a record of the level, which exists from the build on, while the object made
  // from it exists only after start().
  game->findObject(found.slot(), level->getObject(0));
  EXPECT_FALSE(found);
  ap_GameObject* object = start();
  game->findObject(found.slot(), level->getObject(0));
  EXPECT_EQ(found.get(), object);
  // A record whose type has no pool: the root's own record read as one.
  game->findObject(found.slot(), ap_LevelObjectData(level->root()));
  // The slot still held the object from the search before, so this also shows that a search
  // without a result writes null over it.
  EXPECT_FALSE(found);
}

// Counts its visits; answers a fixed value.
class CountingWalker : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<CountingWalker, mid_Object, ap_GameObjectsWalker>("CountingWalker");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  explicit CountingWalker(int32_t answer) : answer(answer) {}
  // Counted apart from the visits, to show that a walk over two objects begins once.
  void begin() override { ++begins; }
  int32_t visitNode(m3g_Node* /*node*/) override { return Continue; }
  // The returned value steers the walk: 1 ends it at this object, while 0 and 2 let it go on.
  int32_t visitObject(ap_GameObject* /*object*/) override {
    ++visits;
    return answer;
  }
  int32_t answer;
  int32_t visits = 0;
  int32_t begins = 0;
};

TEST_F(PopulationTest, AWalkStopsOnOneAndTreatsTwoLikeZero) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  start();
  start();
  // With two live objects the walker that answers 1 sees one of them and the other two see both.
  // The counters are not set back by begin(), so each walk gets a walker of its own.
  CountingWalker stops(1), skips(2), goes(0);
  game->objects()->walkObjects(&stops);
  game->objects()->walkObjects(&skips);
  game->objects()->walkObjects(&goes);
  EXPECT_EQ(stops.visits, 1);
  EXPECT_EQ(skips.visits, 2);
  EXPECT_EQ(goes.visits, 2);
  CountingWalker all(0);
  game->objects()->walkAll(&all);
  EXPECT_EQ(all.visits, 2);
  // The type collides and attacks: the behaviour walk visits it.
  CountingWalker behaviours(0);
  game->objects()->walkBehaviourObjects(&behaviours);
  EXPECT_EQ(behaviours.visits, 2);
  EXPECT_EQ(behaviours.begins, 1);
}

// Starts a walk of its own inside each visit.
class NestingWalker : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<NestingWalker, mid_Object, ap_GameObjectsWalker>("NestingWalker");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void begin() override {}
  int32_t visitNode(m3g_Node* /*node*/) override { return Continue; }
  explicit NestingWalker(ap_GameObjects* objects) : objects(objects) {}
  // The inner walk makes other objects current while it runs. Asking for the current object
  // afterwards shows whether the outer walk got its own back, and a match is counted once per
  // visit.
  int32_t visitObject(ap_GameObject* object) override {
    CountingWalker inner(0);
    objects->walkObjects(&inner);
    com_Ref<ap_GameObject> current;
    objects->getCurrentObject(current.slot());
    restored += current.get() == object ? 1 : 0;
    // Read after the inner walk has ended, so the value is the depth of the outer walk alone, 1.
    depth = objects->getWalkDepth();
    return 0;
  }
  ap_GameObjects* objects;
  int32_t restored = 0, depth = 0;
};

TEST_F(PopulationTest, ANestedWalkGivesTheOuterWalkItsCurrentObjectBack) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  start();
  start();
  NestingWalker walker(game->objects());
  game->objects()->walkObjects(&walker);
  EXPECT_EQ(walker.restored, 2);
  EXPECT_EQ(walker.depth, 1);
  com_Ref<ap_GameObject> current;
  game->objects()->getCurrentObject(current.slot());
  // Once the outermost walk is over there is no current object.
  EXPECT_FALSE(current);
}

// The level lists two objects and one bullet, each of a type of its own, and the pools are
// expected in that order: shooter, lone, ball.
TEST_F(PopulationTest, PoolsAreMadePerTypeWithTheirSizesAndPolicies) {
  const std::string text =
      "level @root scene=\"/t.m3g\" rate=10 objects=@shooter,@lone bullets=@ball pool=3 bullet_pool=2 "
      "script=@script\n"
      "object @shooter name=\"shooter\" type=@stype routes0=@first\n"
      "object @lone name=\"lone\" type=@ltype routes0=@first2\n"
      "object @ball name=\"ball\" type=@btype routes0=@first3\n"
      "objecttype @stype name=\"stype\" hitpoints=1 meshes=@m0 rate=10 anims0=@idle anims2=@shoot\n"
      "objecttype @ltype name=\"ltype\" hitpoints=1 meshes=@m1 rate=10 single=1 anims0=@idle2\n"
      "objecttype @btype name=\"btype\" hitpoints=1 meshes=@m2 rate=10 anims0=@idle3\n"
      "mesh @m0 scene=\"/a.m3g\"\nmesh @m1 scene=\"/a.m3g\"\nmesh @m2 scene=\"/a.m3g\"\n"
      "anim @idle name=\"idle\" type=IDLE start=0 frames=10 speed=1.0 trigger=-1\n"
      "anim @idle2 name=\"idle\" type=IDLE start=0 frames=10 speed=1.0 trigger=-1\n"
      "anim @idle3 name=\"idle\" type=IDLE start=0 frames=10 speed=1.0 trigger=-1\n"
      "anim @shoot name=\"shoot\" type=SHOOTING start=0 frames=10 speed=1.0 trigger=-1 bullet=@btype "
      "gun=\"gun\"\n"
      "route @first name=\"a\" type=INITIAL probability=1 steps=@st1\nstep @st1 type=IDLE anims=@idle\n"
      "route @first2 name=\"b\" type=INITIAL probability=1 steps=@st2\nstep @st2 type=IDLE anims=@idle2\n"
      "route @first3 name=\"c\" type=INITIAL probability=1 steps=@st3\nstep @st3 type=IDLE anims=@idle3\n"
      "script @script\n";
  ASSERT_TRUE(build(text));
  ap_Pools* pools = game->objects()->getPools();
  ASSERT_EQ(pools->getNumPools(), 3);
  // pool=3 sizes the shooter's pool, single=1 holds the second type to one object in spite of it,
  // and bullet_pool=2 sizes the last.
  const int32_t sizes[] = {3, 1, 2};
  const int32_t policies[] = {jgp_Pool::NoneWhenEmpty, jgp_Pool::NoneWhenEmpty, jgp_Pool::RecycleOldest};
  const int32_t kinds[] = {ap_GameObject::PoolOwn, ap_GameObject::PoolOwn, ap_GameObject::PoolBullet};
  for (int32_t i = 0; i < 3; ++i) {
    com_Ref<jgp_Pool> pool;
    pools->getPool(pool.slot(), i);
    EXPECT_EQ(pool->getSize(), sizes[i]) << i;
    EXPECT_EQ(pool->getPolicy(), policies[i]) << i;
    com_Ref<jgp_PoolEntity> entity;
    // The pool's objects exist before any is taken, so the kind can be read from the first one
    // without a take.
    pool->getEntity(entity.slot(), 0);
    EXPECT_EQ(static_cast<ap_GameObject*>(entity.get())->getPoolKind(), kinds[i]) << i;
  }
  com_Ref<ap_GameObject> shooter;
  // Puts an object in play first, so that the zero visits below cannot come from an empty
  // population.
  game->createObject(shooter.slot(), level->getObject(0), ap_ScriptEntityData());
  // No collision kind: the behaviour walk passes the pool by.
  CountingWalker behaviours(0);
  game->objects()->walkBehaviourObjects(&behaviours);
  EXPECT_EQ(behaviours.visits, 0);
  // The bullet pool recycles its oldest object.
  com_Ref<ap_GameObject> a, b, c;
  // Two bullets fill the pool of 2. The third take gets the object of the first instead of null,
  // and the game is told that the old bullet left play.
  game->createObject(a.slot(), level->getBullet(0), ap_ScriptEntityData());
  game->createObject(b.slot(), level->getBullet(0), ap_ScriptEntityData());
  game->createObject(c.slot(), level->getBullet(0), ap_ScriptEntityData());
  EXPECT_EQ(c.get(), a.get());
  EXPECT_EQ(game->leaves, 1);
}

}  // namespace

namespace {

// Counts the idle steps it is given.
class IdleCountingBehaviour : public ap_GameBehaviourBase {
 public:
  using ap_GameBehaviourBase::ap_GameBehaviourBase;
  // Adds up the times instead of counting calls, so 40 and 60 have to arrive unchanged to make
  // 100.
  void updateIdle(int32_t dt) override { idleTime += dt; }
  int32_t idleTime = 0;
};

TEST_F(PopulationTest, TheIdleUpdateStepsOnlyTheBehaviours) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStepText())));
  ap_GameObject* object = start();
  com_Ref<IdleCountingBehaviour> behaviour(new IdleCountingBehaviour(object));
  object->setBehaviour(behaviour.get());
  // Kept for the comparison below: an ordinary update could move the schedule on, the idle one
  // must leave its start time alone.
  const int32_t begin = object->getStates()->current().timeBegin_;
  game->objects()->updateIdleAnimOnly(40);
  game->objects()->updateIdleAnimOnly(60);
  EXPECT_EQ(behaviour->idleTime, 100);
  // The schedule did not move.
  EXPECT_EQ(object->getStates()->current().timeBegin_, begin);
  EXPECT_FALSE(object->isFirstUpdateDone());
}

// A level over the limit still builds; the surplus type just goes without a pool. Indices start at
// 0, so object 31 belongs to the last type that has one and object 32 to the first that has none.
TEST_F(PopulationTest, TheThirtyThirdObjectTypeGetsNoPoolAndNoObjects) {
  std::string text = "level @root scene=\"/t.m3g\" rate=10 objects=";
  for (int i = 0; i < 33; ++i) text += std::string(i > 0 ? "," : "") + "@o" + std::to_string(i);
  text += " pool=1 bullet_pool=1 script=@script\n";
  for (int i = 0; i < 33; ++i) {
    const std::string n = std::to_string(i);
    // The number is part of every name, so no two types share a mesh, an animation or a route, and
    // 33 objects really mean 33 types.
    text += "object @o" + n + " name=\"o" + n + "\" type=@t" + n + " routes0=@r" + n + "\n";
    text += "objecttype @t" + n + " name=\"t" + n + "\" hitpoints=1 meshes=@m" + n + " rate=10 anims0=@a" + n + "\n";
    text += "mesh @m" + n + " scene=\"/a.m3g\"\n";
    text += "anim @a" + n + " name=\"idle\" type=IDLE start=0 frames=10 speed=1.0 trigger=-1\n";
    text += "route @r" + n + " name=\"r\" type=INITIAL probability=1 steps=@s" + n + "\n";
    text += "step @s" + n + " type=IDLE anims=@a" + n + "\n";
  }
  text += "script @script\n";
  ASSERT_TRUE(build(text));
  EXPECT_EQ(game->objects()->getPools()->getNumPools(), ap_GameObjects::MaxTypes);
  com_Ref<ap_GameObject> object;
  game->createObject(object.slot(), level->getObject(31), ap_ScriptEntityData());
  EXPECT_TRUE(object);
  // The slot still holds object 31, so the empty slot afterwards shows that the failed creation
  // wrote null.
  game->createObject(object.slot(), level->getObject(32), ap_ScriptEntityData());
  EXPECT_FALSE(object);
}

}  // namespace
