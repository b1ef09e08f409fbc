/*
 * Checks the debug drawing of game objects: the boxes and crosses that mark aims, and the text
 * lists of objects. The fixture builds a level whose one object type has two aims, places objects
 * along x and creates the debug tools. A test sets a tool option, lets the game's object
 * collection draw for a given view, and then counts points or listed objects. Mark points collect
 * in list 1 of the tools' debug lines, which each update with the option on fills anew.
 */
#include <string>

#include "GameTest.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "ap_GameObjectAims.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/mid_Graphics.h"

namespace {

// Model "/dbg.m3g": a "body" square at (0, 5, 1) and a "head" square above
// it; type "marked" aims at both (the head fatal), idling and aimable.
std::string debugAimLevel() {
  // The names body and head and the path /dbg.m3g appear again in debugAimScene and setUpLevel,
  // and must be kept the same in all three.
  return "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=2 bullet_pool=1 script=@script\n"
         "object @obj name=\"marked\" type=@type routes0=@first bonus_stage=2\n"
         "objecttype @type name=\"type\" aim_priority=1.0 rate=10 collision=1 hitpoints=20 meshes=@m0 "
         "anims0=@idle aims=@body,@head\n"
         "mesh @m0 scene=\"/dbg.m3g\" min_hitpoints=0\n"
         "aim @body name=\"body\" kind=3 radius=1.0 damage=2 sound_first=243 sound_last=243\n"
         "aim @head name=\"head\" kind=3 radius=2.0 lethal=1 damage=4 sound_first=243 sound_last=243\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
         "step @s0 type=IDLE anims=@idle repeat=100 flag1=1 flag2=1\n"
         "script @script\n";
}

std::string debugAimScene() {
  // Positions are scaled and then shifted by the bias: 50 x 0.01 + 5 = 5.5. Each square is thus
  // one unit wide, centred at y = 5, with the body at height 1 and the head at height 2.
  return m3g(
      "vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
      "strips @ib encoding=0 first=0 lengths=4\n"
      "appearance @ap\n"
      "vertexbuffer @vb1 positions=@quad bias=0,5,1 scale=0.01\n"
      "mesh @b name=body buffer=@vb1 submeshes=@ib:@ap\n"
      "vertexbuffer @vb2 positions=@quad bias=0,5,2 scale=0.01\n"
      "mesh @h name=head buffer=@vb2 submeshes=@ib:@ap\n"
      "group @root name=model children=@b,@h\n");
}

class DebugDrawTest : public GameTest {
 protected:
  // The tools were created after the game, so they are released before the base class takes the
  // rest down.
  void TearDown() override {
    tools = com_Ref<ap_DebugTools>();
    GameTest::TearDown();
  }
  // Starts another object and moves it along x; returns null if none could be started.
  ap_GameObject* placedAt(float x) {
    ap_GameObject* object = start();
    if (object != nullptr) object->setTransform(translation(x, 0, 0));
    return object;
  }
  bool setUpLevel() {
    // The scene must be registered before build, because the level refers to it by path.
    options.scenes["/dbg.m3g"] = debugAimScene();
    if (!build(debugAimLevel())) return false;
    tools = com_Ref<ap_DebugTools>(new ap_DebugTools(0, 1280, 720));
    return true;
  }
  ap_DebugLines* lines() { return tools->getDebugLines(); }
  com_Ref<ap_DebugTools> tools;
};

// Each aim: a box of 12 segments and a cross of 2.
constexpr int32_t PointsPerAim = 28;

TEST_F(DebugDrawTest, AimMarksDrawEveryAimOfEveryObjectIntoListOneAndRebuildIt) {
  ASSERT_TRUE(setUpLevel());
  ap_GameObject* first = placedAt(10);
  ap_GameObject* second = placedAt(20);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ap_GameObjectAims* aims = first->getAnimEntry(0).aims;
  ASSERT_EQ(aims->getCount(), 2);
  // Off: nothing drawn, the list left alone.
  lines()->addLine(1, {0, 0, 0, 1}, {1, 1, 1, 1});
  game->objects()->updateDebugAimMarks(tools.get(), translation(10, -10, 0));
  // The two points are the ends of the single line added above.
  EXPECT_EQ(lines()->getPointCount(1), 2);
  EXPECT_EQ(lines()->getIndexBuffer(1), nullptr);

  tools->setOption(ap_DebugTools::DrawTraces, 1);
  game->objects()->updateDebugAimMarks(tools.get(), translation(10, -10, 0));
  // Two objects with two aims each give 4 x 28 = 112 points, or 56 lines. The line added earlier
  // is gone, or there would be 114.
  ASSERT_EQ(lines()->getPointCount(1), 2 * 2 * PointsPerAim);
  ASSERT_NE(lines()->getIndexBuffer(1), nullptr);
  EXPECT_EQ(lines()->getIndexBuffer(1)->lineCount, 2 * PointsPerAim);
  // The first aim's box is centred on its world place, its cross a fifth of
  // its radius across.
  float centre[4];
  aims->getAim(0)->getWorldPosition(centre);
  const ap_DebugLines::Point* p = lines()->getPoints(1);
  float x[4], y[4], z[4];
  aims->getAim(0)->getHalfAxes(x, y, z);
  // The first box point is the corner at plus x, plus y and minus z, measured in half axes from
  // the centre.
  EXPECT_NEAR(p[0].x, centre[0] + x[0] + y[0] - z[0], 1e-4f);
  EXPECT_NEAR(p[0].z, centre[2] + x[2] + y[2] - z[2], 1e-4f);
  const float radius = aims->getAim(0)->getRecord().getRadius();
  // Points 0 to 23 are the box, so the cross starts at 24. Its arms stay at the centre's y; with a
  // radius of 1 they reach 0.2 to each side in x and z.
  EXPECT_NEAR(p[24].x, centre[0] + 0.2f * radius, 1e-4f);
  EXPECT_NEAR(p[24].z, centre[2] + 0.2f * radius, 1e-4f);
  EXPECT_NEAR(p[25].x, centre[0] - 0.2f * radius, 1e-4f);
  EXPECT_NEAR(p[24].y, centre[1], 1e-4f);
}

TEST_F(DebugDrawTest, TheAutoAimModeMarksOnlyTheChosenAim) {
  ASSERT_TRUE(setUpLevel());
  ap_GameObject* object = placedAt(10);
  ASSERT_NE(object, nullptr);
  tools->setOption(ap_DebugTools::DrawTraces, 3);
  game->objects()->updateDebugAimMarks(tools.get(), translation(10, -10, 0));
  ASSERT_EQ(lines()->getPointCount(1), PointsPerAim);
  ap_GameObjectAim* chosen = nullptr;
  // Asks for the choice with the same view the marks were drawn for, so both must settle on the
  // same aim.
  object->getAutoAimPriority(translation(10, -10, 0), 20.0f, &chosen);
  ASSERT_NE(chosen, nullptr);
  float centre[4];
  chosen->getWorldPosition(centre);
  const ap_DebugLines::Point* p = lines()->getPoints(1);
  EXPECT_NEAR(p[24].x, centre[0] + 0.2f * chosen->getRecord().getRadius(), 1e-4f);
  EXPECT_NEAR(p[24].y, centre[1], 1e-4f);
  // Looking away: no aim, an empty list.
  game->objects()->updateDebugAimMarks(tools.get(), translation(200, 200, 0));
  // With the option on, finding no aim still empties the list, unlike the option being off, which
  // leaves it alone.
  EXPECT_EQ(lines()->getPointCount(1), 0);
}

TEST_F(DebugDrawTest, TheObjectListsShowTheirObjectsByDisplayMode) {
  ASSERT_TRUE(setUpLevel());
  ASSERT_NE(placedAt(10), nullptr);
  ASSERT_NE(placedAt(40), nullptr);
  m3g_Surface surface;
  // The clip size is set along with the surface size so that the whole area can be drawn on.
  surface.width = surface.clipWidth = 1280;
  surface.height = surface.clipHeight = 720;
  // The graphics object works on a pointer to the local surface, so the surface is declared first
  // and outlives it.
  com_Ref<mid_Graphics> graphics(new mid_Graphics(&surface));
  const m3g_Transform view = translation(10, -10, 0);
  // The result is the number of objects listed, and it is 0 until a display mode is set.
  EXPECT_EQ(game->objects()->drawDebugLists(tools.get(), graphics.get(), view), 0);
  tools->setOption(ap_DebugTools::GameplayDump, 1);
  EXPECT_EQ(game->objects()->drawDebugLists(tools.get(), graphics.get(), view), 2);
  // Only the object the view points at has an auto-aim priority.
  tools->setOption(ap_DebugTools::GameplayDump, 8);
  EXPECT_EQ(game->objects()->drawDebugLists(tools.get(), graphics.get(), view), 1);
  EXPECT_EQ(game->objects()->drawDebugLists(tools.get(), graphics.get(), translation(200, 200, 0)), 0);
  EXPECT_EQ(graphics->getColor(), 0xFFFFFF);
}

}  // namespace
