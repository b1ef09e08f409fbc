// Story actors: pooled per type, clips chosen by the page time, weighted
// idles, the particle effect and the saved state, on a level written by
// the level writer and models written by the M3G writer.
#include <gtest/gtest.h>

#include <string>

#include "StoryTest.h"
#include "ap_BriefingObjects.h"
#include "ap_Midlet.h"
#include "ap_Pools.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Particles.h"
#include "midp/mid_Random.h"

namespace {

// The scene runs at 25 frames a second (40 ms a frame), the actors at 10
// (100 ms). The archer's clips: "a" 0..1000 ms, "b" 2000..2500, "one"
// 3000 (one frame), "idle" 4000..4300. On page 0 it plays "a" from 0 and
// "b" from frame 25 (1000 ms), then idles; its particles stop at frame 10
// of its own rate (1000 ms). Page 1 holds nine plain actors and one
// archer without idle choices; the plain type has no model.
std::string storyLevel(const std::string& idleWeight, const std::string& model = "/archer.m3g") {
  // The number after last= is the scene frame at which a clip starts, not where it ends: last=25
  // means 25 x 40 = 1000 ms. The actorpart numbers count frames of the actor's own rate instead,
  // so first=20 length=5 covers 2000 to 2500 ms. The order in parts= fixes the clip indices the
  // tests use, with "one" at index 2.
  std::string text = R"(level script=@s objects=@o flock=null briefing1=@br briefing2=@br
script @s
objecttype @t
object @o type=@t name=null
briefing @br layout="/story.m3g" rate=25 pages=@p0,@p1
page @p0 first=0 last=50 objects=@bo
bobject @bo actor=@archer placeholder="ph" anims=@a0,@a1 idles=@i0 particles_stop=10
banim @a0 name="a" last=0
banim @a1 name="b" last=25
bidle @i0 name="idle" weight=)" +
                     idleWeight +
                     R"(
actor @archer name="archer" rate=10 model=")" +
                     model + R"(" parts=@ca,@cb,@cone,@cidle particle=1
actorpart @ca name="a" first=0 length=10
actorpart @cb name="b" first=20 length=5
actorpart @cone name="one" first=30 length=1
actorpart @cidle name="idle" first=40 length=3
actor @plain name="plain" rate=10
banim @pa name="one" last=0
bobject @lone actor=@archer placeholder="ph" anims=@la0,@la1
banim @la0 name="one" last=100
banim @la1 name="one" last=100
)";
  // The page takes its actors in list order, so @lone has to stay first for the tests that expect
  // the archer at index 0. Nine plain objects are one more than a pool of eight can serve.
  std::string objects = "@lone";
  for (int i = 0; i < 9; ++i) {
    const std::string n = std::to_string(i);
    text += "bobject @q" + n + " actor=@plain placeholder=\"ph\" anims=@qa" + n + "\n";
    text += "banim @qa" + n + " name=\"one\" last=100\n";
    objects += ",@q" + n;
  }
  text += "page @p1 first=100 last=150 objects=" + objects + "\n";
  return text;
}

// The shared track drives the mesh below ph and not ph itself, so the placeholder keeps its x of 2
// whatever the page time.
std::string layoutScene() {
  return sceneBasics() +
         "vertexbuffer @vb positions=@quad scale=0.01\n"
         "mesh @mark name=mark buffer=@vb submeshes=@ib:@ap tracks=@trk\n"
         "group @ph name=ph children=@mark translation=2,0,0\n"
         "group @gd name=global_down children=@ph\n"
         "world @world children=@cam,@gd camera=@cam\n";
}

// A model whose node "aim" stands 1 up; the named mesh "marker" is a
// marker to hide, the unnamed one geometry.
std::string archerModel(bool withAim) {
  // Without the aim the same group is still written, under the name "hand", so the two models
  // differ in nothing but the name that the lookup depends on.
  return sceneBasics() +
         "vertexbuffer @vb positions=@quad scale=0.01\n"
         "mesh @marker name=marker buffer=@vb submeshes=@ib:@ap\n"
         "mesh @body buffer=@vb submeshes=@ib:@ap\n" +
         (withAim ? "group @aim name=aim translation=0,1,0\n" : "group @aim name=hand translation=0,1,0\n") +
         "world @world children=@cam,@marker,@body,@aim tracks=@trk camera=@cam\n";
}

class BriefingObjectsTest : public StoryFixture {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    setUpStory(true, layoutScene());
    source->put("/data/archer.m3g", m3gBytes(archerModel(true)));
    source->put("/data/handless.m3g", m3gBytes(archerModel(false)));
  }
  // Replaces the whole scene, so a pointer got from actor() earlier belongs to the old one. Fetch
  // the actor again after each call.
  void make(const std::string& weight = "100", const std::string& model = "/archer.m3g") {
    loadLevel(storyLevel(weight, model));
    scene = com_Ref<ap_Briefing>(new ap_Briefing(level->getBriefing(0), nullptr, nullptr));
  }
  ap_BriefingObject* actor(int32_t index = 0) {
    com_Ref<ap_BriefingObject> a;
    scene->getObjects()->getActive(a.slot(), index);
    return a.get();  // the pool keeps it
  }
};

TEST_F(BriefingObjectsTest, EachTypeHasEightActorsAndAPageTakesThemInItsOrder) {
  make();
  ap_Pools* pools = scene->getObjects()->getPools();
  ASSERT_EQ(pools->getNumPools(), 2);
  for (int32_t p = 0; p < 2; ++p) {
    com_Ref<jgp_Pool> pool;
    pools->getPool(pool.slot(), p);
    EXPECT_EQ(pool->getSize(), 8);
  }
  EXPECT_EQ(scene->getObjects()->getNumActive(), 1);
  ASSERT_NE(actor(), nullptr);
  EXPECT_NE(actor()->getNode(), nullptr);
  EXPECT_NE(actor()->getPlaceholder(), nullptr);

  // Page 1 asks for ten actors. The ninth plain one finds its pool of eight used up and is left
  // out, which gives 1 + 8 = 9.
  scene->setPage(1);
  EXPECT_EQ(scene->getObjects()->getNumActive(), 9) << "one archer and eight of the nine plain actors";
  EXPECT_EQ(actor(0)->getType().getName()[0], u'a');
  for (int32_t i = 1; i < 9; ++i) EXPECT_EQ(actor(i)->getType().getName()[0], u'p') << i;
  EXPECT_EQ(actor(1)->getNode(), nullptr) << "a type without a model";
  // Changing the page gives the old page's actors back: the count falls to 1 instead of growing to
  // 10.
  scene->setPage(0);
  EXPECT_EQ(scene->getObjects()->getNumActive(), 1);
}

// The times must be shown in rising order, because each step builds on the clip start or idle draw
// that an earlier one left in the actor.
TEST_F(BriefingObjectsTest, EarlierClipsLoopUntilTheNextStartsAndTheLastHandsOverToAnIdle) {
  make("100");
  ap_BriefingObject* a = actor();
  seenAt(0);
  EXPECT_EQ(a->getPoseTime(), 0);
  seenAt(700);
  EXPECT_EQ(a->getPoseTime(), 700);
  seenAt(960);
  EXPECT_EQ(a->getPoseTime(), 960) << "clip a loops over 1000 ms until b starts";
  seenAt(1000);
  EXPECT_EQ(a->getPoseTime(), 2000) << "the last clip starts from its first frame";
  EXPECT_EQ(a->getLastStart(), 1000);
  seenAt(1300);
  EXPECT_EQ(a->getPoseTime(), 2300);
  // Clip b began at 1000 and lasts 5 frames of 100 ms, so 1500 is the first time past it. The draw
  // then clears the last clip's start to -1.
  seenAt(1500);
  EXPECT_EQ(a->getIdleIndex(), 0) << "clip b is over; a weight of 100 always draws";
  EXPECT_EQ(a->getLastStart(), -1);
  seenAt(1600);
  EXPECT_EQ(a->getIdleStart(), 1500) << "the idle starts with the frame after the draw";
  EXPECT_EQ(a->getPoseTime(), 4100);
  seenAt(1750);
  EXPECT_EQ(a->getPoseTime(), 4250);
  // The idle lasts 3 frames: 1500 + 300 = 1800. With no idle left to play, the last clip restarts
  // at once, so no frame goes without a pose.
  seenAt(1800);
  EXPECT_EQ(a->getIdleIndex(), -1) << "the idle is over and the last clip plays again in the same frame";
  EXPECT_EQ(a->getLastStart(), 1800);
  EXPECT_EQ(a->getPoseTime(), 2000);
}

TEST_F(BriefingObjectsTest, IdleWeightsShortOfAHundredSometimesReplayTheLastClip) {
  make("0");
  ap_BriefingObject* a = actor();
  seenAt(1000);
  seenAt(1500);
  EXPECT_EQ(a->getIdleIndex(), -1);
  EXPECT_EQ(a->getLastStart(), 1500) << "no idle drawn: the last clip replays";
  EXPECT_EQ(a->getPoseTime(), 2000);

  make("60");
  int none = 0;
  // A weight of 60 leaves 40 in 100 draws without an idle, about 400 of 1000. The bounds lie 80 to
  // each side, roughly five standard deviations, so a random failure is very unlikely.
  for (int i = 0; i < 1000; ++i) none += actor()->chooseIdle() == -1 ? 1 : 0;
  EXPECT_GT(none, 320);
  EXPECT_LT(none, 480);
}

TEST_F(BriefingObjectsTest, ClipTimesAndAnimationLookups) {
  make();
  ap_BriefingObject* a = actor();
  const ap_BriefingActorData type = a->getType();
  const ap_BriefingClipData clipA = type.getClip(0), one = type.getClip(2);
  // The second argument is the time since the clip began and the third says whether it loops. A
  // clip that doesn't loop gives -1 once that time reaches its length, while a looping one wraps:
  // 2250 leaves 250 after two rounds of 1000.
  EXPECT_EQ(a->clipTime(clipA, 250, false), 250);
  EXPECT_EQ(a->clipTime(clipA, 1000, false), -1);
  EXPECT_EQ(a->clipTime(clipA, 2250, true), 250);
  EXPECT_EQ(a->clipTime(one, 0, false), 3000);
  EXPECT_EQ(a->clipTime(one, 1, false), -1) << "a one-frame clip is over as soon as time passes";
  EXPECT_EQ(a->clipTime(one, 500, true), 3000);
  // Lookups take the scene time in milliseconds and pick the latest clip already started; a time
  // before the first start gives -1.
  EXPECT_EQ(a->findAnim(999), 0);
  EXPECT_EQ(a->findAnim(1000), 1);
  EXPECT_EQ(a->findAnim(-1), -1);
  EXPECT_EQ(a->getLastAnim(), 1);

  scene->setPage(1);
  ap_BriefingObject* lone = actor(0);
  // Both clips start at frame 100, which is 4000 ms and also the start of page 1.
  EXPECT_EQ(lone->findAnim(4000), 1) << "of equal starts the later one plays";
  EXPECT_EQ(lone->getLastAnim(), 1);
}

TEST_F(BriefingObjectsTest, TheModelHidesItsMarkersAndStandsOnItsAim) {
  make();
  ap_BriefingObject* a = actor();
  com_Ref<m3g_Object3D> marker;
  a->getNode()->find(ap_UtilsAlg::hash(u"marker"), marker.slot());
  ASSERT_TRUE(marker);
  EXPECT_FALSE(static_cast<m3g_Node*>(marker.get())->isRenderingEnabled());
  // Elements are stored row by row, so index 7 is the y translation and index 3 the x translation.
  // The aim stands at y = 1 in the model, and the transform is the inverse of that.
  EXPECT_FLOAT_EQ(*a->getAimTransform().get(7), -1.0f) << "from the model to its aim, one down";
  seenAt(40);
  EXPECT_FLOAT_EQ(*a->getPlaceTransform().get(3), 2.0f) << "the placeholder's place in the layout";
  ASSERT_NE(a->getParticles(), nullptr);

  make("100", "/handless.m3g");
  EXPECT_TRUE(actor()->getAimTransform().isIdentity());
  EXPECT_EQ(actor()->getParticles(), nullptr) << "a model without aim has no particle effect";
}

TEST_F(BriefingObjectsTest, ParticlesEmitUntilTheStopFrameAndStepAFrameOfTheirRate) {
  make();
  m3g_Particles* particles = actor()->getParticles();
  ASSERT_NE(particles, nullptr);
  EXPECT_TRUE(particles->isEmitting());
  // This time tells the two rates apart: frame 10 would already have passed at 400 ms at the
  // scene's 25 frames a second, but comes at 1000 ms at the actor's 10.
  seenAt(500);
  EXPECT_TRUE(particles->isEmitting());
  EXPECT_GT(particles->getLiveCount(), 0);
  seenAt(1000);
  EXPECT_FALSE(particles->isEmitting());
}

// The state is taken in the middle of an idle, so that the idle index, its start and the cleared
// last start all have known values to compare. Each load goes into a newly made scene.
TEST_F(BriefingObjectsTest, TheActorsStateComesBackIntoTheSameRecordsAndIsClamped) {
  make();
  seenAt(1000);
  seenAt(1500);
  seenAt(1600);
  const std::vector<uint8_t> state = saved();
  make();
  com_Ref<mid_DataInputStream> in = reader(state);
  scene->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(actor()->getIdleIndex(), 0);
  EXPECT_EQ(actor()->getIdleStart(), 1500);
  EXPECT_EQ(actor()->getLastStart(), -1);
  ASSERT_NE(actor()->getParticles(), nullptr);

  std::vector<uint8_t> bad = state;
  // The scene's own part fills bytes 0 to 28, so the page's single actor follows from byte 29.
  // Index 5 is brought down to 0, the one valid choice, and the stream is marked as failed.
  putInt(&bad, 29, 5);  // the idle index: one choice only
  make();
  com_Ref<mid_DataInputStream> damaged = reader(bad);
  scene->loadState(damaged.get());
  EXPECT_TRUE(damaged->hasError());
  EXPECT_EQ(actor()->getIdleIndex(), 0);

  // Byte 41 is the flag for a stored particle state, so with it at zero the data can end there.
  // Loading then takes away the effect that the new actor was made with.
  std::vector<uint8_t> none(state.begin(), state.begin() + 42);
  none[41] = 0;  // no particle state stored
  make();
  scene->loadState(reader(none).get());
  EXPECT_EQ(actor()->getParticles(), nullptr);
}

}  // namespace
