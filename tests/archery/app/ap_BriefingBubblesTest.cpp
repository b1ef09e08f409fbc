// Speech bubbles: pooled per shape from the menu's templates, popping up
// at their appear time, shrinking back when their page goes, the special
// bubble's press that ends the story, and restoring a saved scene.
#include <gtest/gtest.h>

#include <string>

#include "StoryTest.h"
#include "ap_BriefingBubbles.h"
#include "ap_Pools.h"
#include "ap_RES.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Camera.h"

namespace {

// Rate 25 (40 ms a frame). Page 0: a small right bubble at frame 10
// (400 ms). Page 1 (from 4000 ms): the special bubble at frame 120
// (4800 ms, open at 5500).
const char* const BubbleLevel = R"(level script=@s objects=@o flock=null briefing1=@br briefing2=@br
script @s
objecttype @t
object @o type=@t name=null
briefing @br layout="/story.m3g" rate=25 pages=@p0,@p1
page @p0 first=0 last=50 bubbles=@b0
page @p1 first=100 last=150 bubbles=@b1
bubble @b0 kind=1 placeholder="ph" frame=10 text=0
bubble @b1 kind=4 placeholder="ph" frame=120 text=0
)";

// The layout both pages use: "ph" is the placeholder the two bubbles name, and "global_down"
// slides from y 0 to -2 over 2000 ms, which is where the down range's maximum of 2000 in the last
// test comes from.
std::string bubbleLayoutScene() {
  return sceneBasics() +
         "keyframes @downkeys interpolation=176 encoding=0 components=3 duration=2000 valid=0,1 "
         "keys=0:0:0:0,2000:0:-2:0\n"
         "controller @downctl speed=1 weight=1 active=0,0\n"
         "track @downtrk sequence=@downkeys controller=@downctl property=275\n"
         "vertexbuffer @vb positions=@quad scale=0.01\n"
         "mesh @mark name=mark buffer=@vb submeshes=@ib:@ap tracks=@trk\n"
         "group @ph name=ph children=@mark\n"
         "group @gd name=global_down children=@ph tracks=@downtrk\n"
         "world @world children=@cam,@gd camera=@cam\n";
}

// The menu scene with the templates of the shapes listed: each a group
// posed by the shared track (x = time / 1000) holding its text box mesh,
// one unit square, and the arrows.
std::string menuScene(const std::vector<std::string>& shapes) {
  std::string text = sceneBasics() + "vertexbuffer @vb positions=@quad scale=0.01\n";
  std::string children = "@cam";
  for (size_t i = 0; i < shapes.size(); ++i) {
    // The number keeps the writer's ids apart. The node names "text_message", "up" and "down"
    // repeat in every template, so they identify a node only within its own shape group.
    const std::string n = std::to_string(i);
    text += "mesh @text" + n + " name=text_message buffer=@vb submeshes=@ib:@ap\n";
    text += "group @up" + n + " name=up\ngroup @down" + n + " name=down\n";
    text += "group @shape" + n + " name=" + shapes[i] + " children=@text" + n + ",@up" + n + ",@down" + n +
            " tracks=@trk\n";
    children += ",@shape" + n;
  }
  return text + "world @world children=" + children + " camera=@cam\n";
}

// The order matters: a name's position is the shape number the tests compare with, so 1 is the
// small right bubble and 4 the special one.
const std::vector<std::string> AllShapes = {"bubble_sml_left",  "bubble_sml_right",         "bubble_med_left",
                                            "bubble_med_right", "bubble_med_right_special", "bubble_big_left",
                                            "bubble_big_right"};

// The scene with the menu scene's own camera in place of the manager's.
class CameraBriefing : public ap_Briefing {
 public:
  CameraBriefing(ap_BriefingData data, m3g_World* menu, ap_BriefingListener* listener)
      : ap_Briefing(data, menu, listener) {}
  void getCamera(m3g_Camera** out) override {
    com_Ref<m3g_Node> menu;
    getMenuNode(menu.slot());
    // The cast holds because the menu node is the world that make() passes to the constructor.
    com_store(out, static_cast<m3g_World*>(menu.get())->getActiveCamera());
  }
  void getCameraTransform(m3g_Transform* out) override {
    com_Ref<m3g_Camera> camera;
    getCamera(camera.slot());
    com_Ref<m3g_Node> menu;
    getMenuNode(menu.slot());
    out->setIdentity();
    // Gives the transform from the camera's space to that of the menu world, the root it is
    // measured against.
    camera->getTransformTo(menu.get(), out);
  }
};

class BriefingBubblesTest : public StoryFixture {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Starts the MIDlet before the data folder is mounted, and puts the layout in place before a
    // scene can ask for it.
    setUpStory(true, bubbleLayoutScene());
    loadLevel(BubbleLevel);
  }
  void TearDown() override {
    // The scene goes first, since it was built over the menu world and over the level that the
    // base class frees next.
    scene = com_Ref<ap_Briefing>();
    menu = com_Ref<m3g_World>();
    StoryFixture::TearDown();
  }
  // Builds a fresh scene over the same level, and may be called again within a test. The old scene
  // is dropped before its menu world is replaced. The listener is shared, so its count of finishes
  // carries over.
  void make(const std::vector<std::string>& shapes = AllShapes) {
    scene = com_Ref<ap_Briefing>();
    menu = loadWorld(menuScene(shapes));
    ASSERT_TRUE(menu);
    scene = com_Ref<ap_Briefing>(new CameraBriefing(level->getBriefing(0), menu.get(), listener.get()));
  }
  // The index counts active bubbles, so it can name another bubble after one is removed. Do not
  // keep the pointer across make(), which drops the scene.
  ap_BriefingBubble* bubble(int32_t index = 0) {
    com_Ref<ap_BriefingBubble> b;
    scene->getBubbles()->getActive(b.slot(), index);
    return b.get();  // the pool keeps it
  }
  int32_t centreX() const { return ap_RES::getUsedWidth() / 2; }
  int32_t centreY() const { return ap_RES::getUsedHeight() / 2; }

  com_Ref<m3g_World> menu;
};

TEST_F(BriefingBubblesTest, EachShapeHasEightBubblesAndItsTemplateIsHidden) {
  make();
  com_Ref<m3g_World> layout;
  scene->getWorld(layout.slot());
  ASSERT_TRUE(layout);
  ap_Pools* pools = scene->getBubbles()->getPools();
  ASSERT_EQ(pools->getNumPools(), 7);
  for (int32_t p = 0; p < 7; ++p) {
    com_Ref<jgp_Pool> pool;
    pools->getPool(pool.slot(), p);
    EXPECT_EQ(pool->getSize(), 8);
  }
  com_Ref<m3g_Object3D> shape;
  menu->find(ap_UtilsAlg::hash(u"bubble_med_right_special"), shape.slot());
  ASSERT_TRUE(shape);
  EXPECT_FALSE(static_cast<m3g_Node*>(shape.get())->isRenderingEnabled());

  // The fourth name in the order is absent, so pools exist for shapes 0 to 2 only and page 1's
  // bubble of shape 4 cannot be made.
  make({"bubble_sml_left", "bubble_sml_right", "bubble_med_left"});
  EXPECT_EQ(scene->getBubbles()->getPools()->getNumPools(), 3) << "a missing template ends the pools";
  scene->setPage(1);
  ASSERT_EQ(scene->getBubbles()->getNumActive(), 1) << "shape 4 has no pool";
  EXPECT_EQ(bubble()->getShape(), 1) << "only page 0's bubble, shrinking";
}

// Frame 10 at 40 ms a frame makes the appear time 400, and the local time is the scene time less
// that. It stops at 700, the end of the pop-up: at 1500 it would otherwise read 1100.
TEST_F(BriefingBubblesTest, ABubblePopsUpAtItsAppearTimeAndShrinksBackWhenItsPageGoes) {
  make();
  ASSERT_EQ(scene->getBubbles()->getNumActive(), 1);
  ap_BriefingBubble* b = bubble();
  EXPECT_EQ(b->getShape(), 1);
  seenAt(0);
  EXPECT_EQ(b->getLocalTime(), -400) << "before its appear time: not animated";
  seenAt(400);
  EXPECT_EQ(b->getLocalTime(), 0);
  seenAt(900);
  EXPECT_EQ(b->getLocalTime(), 500);
  EXPECT_FLOAT_EQ(b->getNode()->translation[0], 0.5f) << "the pop-up animation at 500 ms";
  EXPECT_FALSE(b->getUpArrow()->isRenderingEnabled());
  seenAt(1500);
  EXPECT_EQ(b->getLocalTime(), 700) << "open";
  EXPECT_FALSE(b->getUpArrow()->isRenderingEnabled()) << "a text that fits shows no arrows";
  EXPECT_FALSE(b->getDownArrow()->isRenderingEnabled());
  EXPECT_FALSE(scene->onKey(0)) << "no arrow: the key is left to the host";
  EXPECT_FALSE(scene->onKey(1));

  scene->setPage(1);
  EXPECT_TRUE(b->isClosing());
  EXPECT_EQ(scene->getBubbles()->getNumActive(), 2) << "the old bubble shrinks while the new one waits";
  // Closing starts from 700, so 300 ms leave 400 and the 400 ms further down leave nothing. As in
  // seenAt, the update by 0 lets the bubble see the time just reached.
  scene->update(300);
  scene->update(0);
  EXPECT_EQ(b->getLocalTime(), 400) << "the pop-up runs backwards";
  scene->update(400);
  scene->update(0);
  EXPECT_EQ(scene->getBubbles()->getNumActive(), 1) << "shrunk to nothing and back in its pool";
  EXPECT_EQ(bubble()->getShape(), 4);
}

TEST_F(BriefingBubblesTest, ClosingTwiceOrBeforeTheAppearTimeRemovesAtTheNextUpdate) {
  make();
  seenAt(1000);
  scene->getBubbles()->closeAll();
  // The first call starts the shrink and the second cuts it short, so the bubble goes at an update
  // in which no time passes.
  scene->getBubbles()->closeAll();
  scene->update(0);
  EXPECT_EQ(scene->getBubbles()->getNumActive(), 0);

  make();
  // Still 300 ms before the appear time of 400.
  seenAt(100);
  scene->close();
  scene->update(0);
  EXPECT_EQ(scene->getBubbles()->getNumActive(), 0) << "a bubble not yet shown has nothing to shrink";
}

// Walks one press through its stages: refused before the bubble is open, taken once it is,
// cancelled by dragging out, and finally completed by a release inside, which reports the finish
// once.
TEST_F(BriefingBubblesTest, TheSpecialBubbleEndsTheStoryOnlyForAPressAndReleaseInsideWhenOpen) {
  make();
  seenAt(1500);
  EXPECT_FALSE(scene->onPointerPressed(centreX(), centreY())) << "an ordinary bubble takes no press";
  scene->setPage(1);
  // Only 200 ms into the pop-up that starts at 4800, and it needs 700 to open.
  seenAt(5000);
  ap_BriefingBubble* special = nullptr;
  // Searches by shape because the bubble of page 0 may still be in the active list, so the index
  // is not certain.
  for (int32_t i = 0; i < scene->getBubbles()->getNumActive(); ++i)
    if (bubble(i)->getShape() == 4) special = bubble(i);
  ASSERT_NE(special, nullptr);
  EXPECT_FALSE(scene->onPointerPressed(centreX(), centreY())) << "not open yet";
  seenAt(5600);
  EXPECT_GT(special->getTextRect().width, 0.0f);
  EXPECT_TRUE(special->getHitRect().contains(ap_PointF{0.0f, 0.0f}));

  EXPECT_TRUE(scene->onPointerPressed(centreX(), centreY()));
  EXPECT_TRUE(special->isPressed());
  // Three frames of 40 ms would make 120, so this also checks that the highlight stops at 100.
  for (int i = 0; i < 3; ++i) {
    scene->update(40);
  }
  EXPECT_EQ(special->getHighlight(), 100) << "the highlight rises by the frame time to 100";
  scene->update(0);
  // The 800 lies 100 past the open time of 700, as much as the highlight has risen.
  EXPECT_EQ(special->getLocalTime(), 800);
  scene->onPointerDragged(0, 0);
  EXPECT_FALSE(special->isPressed()) << "dragged out";
  // The release is back inside, yet nothing finishes, because leaving the bubble has already ended
  // the press.
  scene->onPointerReleased(centreX(), centreY());
  EXPECT_EQ(listener->finished, 0);
  // One frame of 40 ms takes the highlight from 100 down to 60.
  scene->update(40);
  EXPECT_EQ(special->getHighlight(), 60) << "and falls back";

  EXPECT_TRUE(scene->onPointerPressed(centreX(), centreY()));
  scene->onPointerReleased(centreX(), centreY());
  EXPECT_EQ(listener->finished, 1);
}

// Saves the same scene twice, once open and once 100 ms into closing, and loads each record into a
// newly made scene, so what is seen afterwards comes from the record. No update runs after
// loading: the values must be right at once.
TEST_F(BriefingBubblesTest, ARestoredSceneShowsItsPagesBubblesAgainUnlessItWasClosing) {
  make();
  seenAt(1500);
  Bytes open;
  scene->saveState(open.out.get());
  scene->close();
  scene->update(100);
  Bytes closing;
  scene->saveState(closing.out.get());

  make();
  scene->loadState(reader(open.data()).get());
  ASSERT_EQ(scene->getBubbles()->getNumActive(), 1);
  EXPECT_EQ(bubble()->getLocalTime(), 700) << "from its stored appear time";
  EXPECT_FALSE(bubble()->isClosing());

  make();
  scene->loadState(reader(closing.data()).get());
  // Page 0 is still the page here, but a closing scene must not pop its bubble up again.
  EXPECT_EQ(scene->getBubbles()->getNumActive(), 0);
  EXPECT_TRUE(scene->isClosing());
  EXPECT_EQ(scene->getDownRange().max, 2000);
  EXPECT_EQ(scene->getDownTime(), 150) << "kept where it was";
}

}  // namespace
