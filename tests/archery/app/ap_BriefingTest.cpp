// Story scenes: pages and their ends, the clock, skipping, the closing
// animation of "global_down" and the saved state, on a level written by
// the level writer and a layout scene written by the M3G writer.
#include <gtest/gtest.h>

#include <string>

#include "StoryTest.h"
#include "m3g/m3g_Texture2D.h"

namespace {

// Rate 25: a frame is 40 ms. Page 0 runs frames 0..50 (0..2000 ms); its
// actor's last clip starts at frame 75 (3000 ms) and its bubble appears at
// frame 10 (open at 1100 ms). Page 1 runs frames 100..150 with no actor
// and a bubble at frame 120 (open at 5500 ms).
const char* const StoryLevel = R"(level script=@s objects=@o flock=null briefing1=@br briefing2=@br
script @s
objecttype @t
object @o type=@t name=null
briefing @br layout="/story.m3g" rate=25 pages=@p0,@p1
page @p0 first=0 last=50 objects=@bo bubbles=@b0
page @p1 first=100 last=150 bubbles=@b1
bubble @b0 kind=1 frame=10
bubble @b1 kind=4 frame=120
bobject @bo actor=@ac anims=@a0,@a1
actor @ac
banim @a0 name="talk" last=0
banim @a1 name="wave" last=75
)";

// "ph" moves along x by the scene time / 1000 (the shared track); the
// node "global_down" above it moves down y from 0 to -2 over 0..2000 ms.
std::string storyScene() {
  // The down track sits on the parent of ph, and a node's translation is relative to its parent.
  // So the tests can read the x of ph and the y of global_down without one disturbing the other.
  return sceneBasics() +
         "keyframes @downkeys interpolation=176 encoding=0 components=3 duration=2000 valid=0,1 "
         "keys=0:0:0:0,2000:0:-2:0\n"
         "controller @downctl speed=1 weight=1 active=0,0\n"
         "track @downtrk sequence=@downkeys controller=@downctl property=275\n"
         "vertexbuffer @vb positions=@quad scale=0.01\n"
         "mesh @mark name=mark buffer=@vb submeshes=@ib:@ap\n"
         "group @ph name=ph children=@mark tracks=@trk\n"
         "group @gd name=global_down children=@ph tracks=@downtrk\n"
         "world @world children=@cam,@gd camera=@cam\n";
}

class BriefingTest : public StoryFixture {
 protected:
  // The level is loaded once for each test, and every make() builds a new scene over it. Files
  // that a scene should find must therefore be put in the source before make().
  void SetUp() override {
    AppTest::SetUp();
    setUpStory(false, storyScene());
    loadLevel(StoryLevel);
  }
  void make() { scene = com_Ref<ap_Briefing>(new ap_Briefing(level->getBriefing(0), nullptr, listener.get())); }
  // Gives the node's own translation, not its place in the world, or -1 when the scene has no such
  // placeholder.
  float x(const char16_t* name) {
    com_Ref<m3g_Node> node;
    scene->findPlaceholder(node.slot(), name);
    return node ? node->translation[0] : -1.0f;
  }
  float y(const char16_t* name) {
    com_Ref<m3g_Node> node;
    scene->findPlaceholder(node.slot(), name);
    return node ? node->translation[1] : -1.0f;
  }
};

TEST_F(BriefingTest, APageEndsAtItsLatestClipOrBubbleAndTheBubblesBeforeIt) {
  make();
  ASSERT_EQ(scene->getNumPages(), 2);
  EXPECT_EQ(scene->getPageIndex(), 0);
  EXPECT_EQ(scene->getTime(), 0);
  EXPECT_EQ(scene->getPageStop(), 2000);
  // The end is the latest of the stop frame (50 x 40 = 2000), the last clip's start (75 x 40 =
  // 3000) and the bubble's end (1100). The bubble is open 700 ms after its frame: 400 + 700.
  EXPECT_EQ(scene->getPageEnd(), 3000) << "the actor's last clip starts after the stop frame";
  EXPECT_EQ(scene->getBubblesEnd(), 1100);
  scene->update(1000);
  EXPECT_EQ(scene->getTime(), 1000);
  EXPECT_FALSE(scene->areBubblesDone());
  scene->update(101);
  EXPECT_TRUE(scene->areBubblesDone());
  EXPECT_FALSE(scene->isPageFinished()) << "bubbles are done before the page";
  // Skipping puts the clock exactly on the end, and a page counts as finished only beyond it, so
  // one more millisecond is needed.
  scene->skipToEnd();
  EXPECT_EQ(scene->getTime(), 3000);
  EXPECT_FALSE(scene->isPageFinished()) << "finished only past the end";
  scene->update(1);
  EXPECT_TRUE(scene->isPageFinished());

  scene->setPage(1);
  EXPECT_EQ(scene->getPageIndex(), 1);
  EXPECT_EQ(scene->getTime(), 4000);
  EXPECT_EQ(scene->getPageStop(), 6000);
  EXPECT_EQ(scene->getPageEnd(), 6000);
  // Frame 120 is at 4800 ms, plus the same 700 ms for opening. This lies before the stop at 6000,
  // so here the stop frame decides the page's end.
  EXPECT_EQ(scene->getBubblesEnd(), 5500);
}

TEST_F(BriefingTest, TheLayoutAnimationStopsAtThePageStopWhileTheClockGoesOn) {
  make();
  // Each frame shows the scene at the clock before it.
  scene->update(1500);
  // This call draws at 1500, the clock left by the call before, and moves it on to 2500. The next
  // one would draw at 2500 but is held at 2000, and leaves the clock at 3500, beyond even the page
  // end.
  scene->update(1000);
  EXPECT_FLOAT_EQ(x(u"ph"), 1.5f);
  scene->update(1000);
  EXPECT_FLOAT_EQ(x(u"ph"), 2.0f) << "held at the stop frame (2000 ms)";
  EXPECT_EQ(scene->getTime(), 3500) << "the clock runs on for the actors' idles";
  EXPECT_FLOAT_EQ(y(u"global_down"), 0.0f) << "not going down before close";
}

TEST_F(BriefingTest, ClosingRunsGlobalDownAtOneAndAHalfTimesTheFrameTimeAndStopsAtItsEnd) {
  make();
  EXPECT_EQ(scene->getDownRange().min, 0);
  EXPECT_EQ(scene->getDownRange().max, 2000);
  EXPECT_FALSE(scene->isClosing());
  scene->close();
  EXPECT_TRUE(scene->isClosing());
  scene->update(100);
  EXPECT_EQ(scene->getDownTime(), 150);
  // 33 x 3 = 99, halved and cut to 49, so 150 becomes 199. The half millisecond is lost, not
  // carried over.
  scene->update(33);
  EXPECT_EQ(scene->getDownTime(), 199) << "33 x 3 / 2 in integers";
  // A step of zero draws the scene at the down time already reached: -2 x 199 / 2000 = -0.199.
  scene->update(0);
  EXPECT_NEAR(y(u"global_down"), -0.199f, 1e-4f);
  // Forty steps of 150 would add 6000, far past the track's end, so this checks that the time is
  // held at 2000.
  for (int i = 0; i < 40; ++i) scene->update(100);
  EXPECT_EQ(scene->getDownTime(), 2000);
  EXPECT_NEAR(y(u"global_down"), -2.0f, 1e-4f);
}

TEST_F(BriefingTest, AClockThatWouldPassThirtyOneBitsStaysAtThePageEnd) {
  make();
  std::vector<uint8_t> state = saved();
  // The clock is the first int of the state. Only 15 more milliseconds fit in a signed 32-bit int,
  // so adding 100 would overflow, and the clock goes to the page end instead.
  putInt(&state, 0, 0x7FFFFFF0);
  scene->loadState(reader(state).get());
  scene->update(100);
  EXPECT_EQ(scene->getTime(), 3000);
}

TEST_F(BriefingTest, TheSavedStateComesBackInANewSceneAndIsClampedWhenDamaged) {
  make();
  scene->setPage(1);
  scene->update(700);
  scene->close();
  scene->update(200);
  const std::vector<uint8_t> state = saved();
  // Page 1 has no actors, so nothing follows the scene's own fields. An actor on the page would
  // add its record after these 29 bytes.
  ASSERT_EQ(state.size(), 29u) << "six ints, a boolean and an int";
  make();
  com_Ref<mid_DataInputStream> in = reader(state);
  scene->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(scene->getPageIndex(), 1);
  // Page 1 starts at 4000, and the updates add 700 and 200. Only the second came after close(), so
  // the down time is 200 x 3 / 2 = 300.
  EXPECT_EQ(scene->getTime(), 4900);
  EXPECT_TRUE(scene->isClosing());
  EXPECT_EQ(scene->getDownTime(), 300);
  EXPECT_EQ(saved(), state);

  struct Damage {
    size_t at;
    int32_t value;
  };
  // Each case breaks one int of a good state: a negative clock, a page index outside 0 to 1, and a
  // down time just past or below its range of 0 to 2000. Loading must report the error and still
  // leave usable values.
  for (const Damage& d : {Damage{0, -1}, Damage{12, 7}, Damage{12, -2}, Damage{25, 2001}, Damage{25, -5}}) {
    std::vector<uint8_t> bad = state;
    putInt(&bad, d.at, d.value);
    make();
    com_Ref<mid_DataInputStream> damaged = reader(bad);
    scene->loadState(damaged.get());
    EXPECT_TRUE(damaged->hasError()) << d.at << " " << d.value;
    EXPECT_GE(scene->getTime(), 0);
    EXPECT_GE(scene->getPageIndex(), 0);
    EXPECT_LE(scene->getPageIndex(), 1);
    EXPECT_GE(scene->getDownTime(), 0);
    EXPECT_LE(scene->getDownTime(), 2000);
  }
}

TEST_F(BriefingTest, PlaceholdersParticlesAndTheFinish) {
  source->put("/data/efab.ctx", "not a picture");
  make();
  com_Ref<m3g_Node> node;
  scene->findPlaceholder(node.slot(), u"ph");
  EXPECT_TRUE(node);
  // The reference still holds the node found before, so this also checks that a failed lookup
  // empties it.
  scene->findPlaceholder(node.slot(), u"nowhere");
  EXPECT_FALSE(node);
  com_Ref<m3g_Texture2D> texture;
  scene->getParticleID(texture.slot(), 0);
  EXPECT_FALSE(texture);
  scene->getParticleID(texture.slot(), 2);
  EXPECT_FALSE(texture);
  EXPECT_EQ(listener->finished, 0);
  scene->finish();
  EXPECT_EQ(listener->finished, 1);
}

TEST_F(BriefingTest, TheScenesCacheReadsAFileOnceAndDuplicatesItAfterwards) {
  com_Ref<ap_BriefingResources> cache(new ap_BriefingResources());
  EXPECT_TRUE(com_isInstance<ap_GameResources>(cache.get()));
  com_Ref<mid_String> name(new mid_String(u"/story.m3g"));
  com_Ref<m3g_World> first, second;
  cache->loadM3G(first.slot(), name.get(), nullptr, nullptr);
  // The count is taken after the first load, so any later increase could only come from the
  // second.
  const int reads = source->reads;
  cache->loadM3G(second.slot(), name.get(), nullptr, nullptr);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(source->reads, reads) << "the second load is a copy of the first";
}

}  // namespace
