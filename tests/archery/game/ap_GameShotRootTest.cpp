#include "GridWorld.h"
#include "RootTest.h"
#include "ap_ArrowShot.h"
#include "ap_GameArrowPhysics.h"
#include "ap_GameArrows.h"
#include "io/io_FileSystem.h"
#include "support/MemoryFiles.h"

// A game of the default parts over a generated level whose scenes come
// from a memory data folder: the level scene holds the placeholder of
// each placed object, every object wears gridworld's model (in a world, as
// the game's resource cache loads only worlds).
class ShotRootTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    source = archery_test::mountDataFolder();
  }
  void TearDown() override {
    game.reset();
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    RootTest::TearDown();
  }

  // The objects placed, live and on the grid; false (and a failure) when
  // the level or its scenes do not build.
  bool buildLevel(const std::vector<gridworld::Placed>& placed) {
    // Each placeholder walks its object's path on a translation track.
    std::string children;
    std::string scene = gridworld::placeholderText(placed, &children);
    scene += "world @world children=" + children + "\n";
    std::string error;
    std::string sceneBytes;
    std::string modelBytes;
    if (!m3gw::fromText(scene, &sceneBytes, &error) ||
        !m3gw::fromText(gridworld::modelText() + "world @modelworld children=@root\n", &modelBytes, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    source->put("/data/t.m3g", sceneBytes);
    source->put("/data/g.m3g", modelBytes);
    const ap_LevelData* level = write(gridworld::levelText(placed));
    if (level == nullptr) return false;
    game.reset(new ap_Game(level, false, &session, &defaults));
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      com_Ref<ap_GameObject> object;
      game->findObject(object.slot(), level->getObject(i));
      if (!object) game->createObject(object.slot(), level->getObject(i), ap_ScriptEntityData());
      if (!object) {
        ADD_FAILURE() << "object " << i << " was not made";
        return false;
      }
      objects.push_back(object);
    }
    game->update(20, false);
    return true;
  }

  ap_GameParts defaults;
  com_Ref<archery_test::MemorySource> source;
  std::vector<com_Ref<ap_GameObject>> objects;
};

TEST_F(ShotRootTest, TheGridPredictsWithTheArrowsOwnFlights) {
  ASSERT_TRUE(buildLevel({{"mover", {0, 20, 0}, {0, 20, 0}, 1}}));
  com_Ref<ap_ShotFlight> flight;
  static_cast<ap_IGame*>(game.get())->createShot(flight.slot(), 0);
  ASSERT_TRUE(flight);
  EXPECT_TRUE(com_isInstance<ap_GameArrowPhysics>(flight.get()));
}

struct WiredShot {
  const char* name;
  float x;
  float height;
  float speed;
  bool aimed;
};

class WiredShotTest : public ShotRootTest, public ::testing::WithParamInterface<WiredShot> {};

// The bow's own steps (fill the shot, predict, launch), then frames: the
// arrow reports its hit in the frame its flight time reaches the
// predicted time, not one frame before.
TEST_P(WiredShotTest, ALaunchedArrowHitsItsPredictedTargetAtThePredictedTime) {
  const WiredShot& c = GetParam();
  ASSERT_TRUE(buildLevel({{"mover", {0, 20, 0}, {0, 20, 0}, 1}, {"mover", {6, 14, 0}, {6, 14, 0}, 1}}));
  ap_GameObject* target = objects[0].get();
  ap_BowAim aim;
  aim.speed = c.speed;
  aim.kind = 0;
  if (c.aimed) aim.target.set(target, target->getAnimEntry(0).aims->getAim(0));
  const m3g_Transform start = gridworld::shotFrom(c.x, c.height);
  ap_ArrowShot shot;
  shot.initFromBow(aim, start);
  auto* igame = static_cast<ap_IGame*>(game.get());
  igame->predictCollision(&start, &aim, &shot);
  ASSERT_TRUE(shot.hitTarget.isValid()) << "the default game's grid predicted no hit";
  com_Ref<ap_GameObject> hit;
  shot.hitTarget.getObject(hit.slot());
  EXPECT_EQ(hit.get(), target);
  ASSERT_GT(shot.hitTime, 100);
  ASSERT_LT(shot.hitTime, 2000);

  com_Ref<ap_GameArrow> arrow;
  igame->launchArrow(arrow.slot(), &shot);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->getShot().hitTime, shot.hitTime);
  const int32_t dt = 20;
  while (arrow->getTime() + dt < shot.hitTime) {
    game->update(dt, false);
    ASSERT_FALSE(arrow->isHitProcessed()) << "hit early at " << arrow->getTime() << " ms";
  }
  game->update(dt, false);
  EXPECT_GE(arrow->getTime(), shot.hitTime);
  EXPECT_TRUE(arrow->isHitProcessed()) << "no hit at " << arrow->getTime() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Shots, WiredShotTest,
                         ::testing::Values(WiredShot{"Straight", 0.0f, 1.5f, 8.0f, false},
                                           WiredShot{"AimedFromTheSide", 3.0f, 1.0f, 3.0f, true}),
                         [](const ::testing::TestParamInfo<WiredShot>& info) { return std::string(info.param.name); });
