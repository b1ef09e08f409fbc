// The field of the generated data set: its physics world built off the GL
// thread, the goal volume, the pinned net, and the referee's goal, miss and
// net reactions to real shots stepped through the shared world.
#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "BulletCollision/CollisionShapes/btSphereShape.h"
#include "FieldTestWorld.h"
#include "ozm_Error.h"
#include "qv_ClassId.h"
#include "qvphys_Exception.h"

namespace {

using field_test::FieldWorld;
using field_test::InDataSet;
using field_test::kScale;

// Net nodes away from the pinned rim move when something pushes the net.
std::vector<btVector3> interiorNodes(const qvphys::Cloth& net) {
  // The loops leave out the first and last index in both directions, where the nodes are pinned.
  // The visiting order is fixed, so two snapshots of the same net can be compared entry by entry.
  std::vector<btVector3> out;
  const qvphys::IBarycentricSystem& grid = *net.coordinateSystem();
  // The cast is needed to call model() on a const net; the body is then read through a const
  // reference and nothing is written.
  const btSoftBody& body = *const_cast<qvphys::Cloth&>(net).model();
  for (int32_t a = grid.minA() + 1; a < grid.maxA(); ++a)
    for (int32_t b = grid.minB() + 1; b < grid.maxB(); ++b) out.push_back(body.m_nodes[grid.index(a, b)].m_x);
  return out;
}

// Entries are paired by index and the shorter list sets the end. Empty lists give 0, which fails a
// caller that expects movement. The result is in physics units, where 0.05 is 5 scene units at a
// scale of 0.01.
float largestMove(const std::vector<btVector3>& before, const std::vector<btVector3>& after) {
  float largest = 0.0f;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    largest = std::max(largest, (after[i] - before[i]).length());
  return largest;
}

// Empty entries and objects without a Bullet model are skipped before the type is asked for.
int ghostCount(const qvphys::World& world) {
  int count = 0;
  for (const auto& object : world.objects())
    if (object && object->model() && object->type() == btCollisionObject::CO_GHOST_OBJECT) ++count;
  return count;
}

TEST(FieldPhysical, PreloadsOnAThreadWithoutGLAndLeavesThreeGhosts) {
  InDataSet here;
  FieldWorld w;
  std::string failure;
  // Everything is caught inside the thread, because an exception leaving a std::thread function
  // ends the whole process. The text carries the failure out to the test.
  std::thread loader([&] {
    try {
      w.preload();
    } catch (const qvphys::Exception& e) {
      failure = "physics " + std::to_string(e.code()) + ": " + e.message();
    } catch (...) {
      failure = "an engine failure";
    }
  });
  // The join must come before failure or the world is read; until then the loader may still be
  // writing them.
  loader.join();
  ASSERT_EQ(failure, "");
  FieldPhysical& physical = *w.field->physical;
  ASSERT_TRUE(physical.world);
  EXPECT_EQ(ghostCount(*physical.world), 3);
  ASSERT_TRUE(physical.innerTrigger && physical.outerTrigger && physical.netTrigger);
  EXPECT_NE(physical.innerTrigger, physical.outerTrigger);
  EXPECT_NE(physical.outerTrigger, physical.netTrigger);
  // The loaded bodies they were made from left the world.
  for (const char* name : {"ghost_goal_inside", "ghost_goal_outside", "net-trigger"}) {
    auto object = physical.world->getCollObjectByName(name);
    EXPECT_TRUE(!object || object->type() == btCollisionObject::CO_GHOST_OBJECT) << name;
  }
  // Two substeps of 1/30 s cover about 67 ms, twice the 33 ms by which a test frame moves the
  // clock.
  EXPECT_FLOAT_EQ(physical.world->timeStep, 1.0f / 30.0f);
  EXPECT_EQ(physical.world->maxSubSteps, 2);
  EXPECT_TRUE(physical.world->bulletWorld()->getDispatchInfo().m_useContinuous);
  // Gravity is scaled like the lengths, 0.01 * -9.8 = -0.098 along z. shootThrough reads it from
  // the world, so the aim of the shots follows this value.
  EXPECT_NEAR(physical.world->bulletWorld()->getGravity().z(), kScale * -9.8f, 1e-6f);
}

TEST(FieldPhysical, TheGoalVolumeIsTheFilesBoxLessAFifthOfAUnitPerSide) {
  InDataSet here;
  FieldWorld w;
  w.preload();
  FieldPhysical& physical = *w.field->physical;
  // The world file's goal volume: 732 x 200 x 264 scene units at (0, 100,
  // 112); the one behind the goal, 8000 x 1000 x 4000, is not shrunk.
  auto* inner = dynamic_cast<btBoxShape*>(physical.innerTrigger->model()->getCollisionShape());
  auto* outer = dynamic_cast<btBoxShape*>(physical.outerTrigger->model()->getCollisionShape());
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  // Half of 732 * 0.01 is 3.66, and 0.2 comes off each side, leaving 3.46. The margin is included
  // so that the full size of the box is compared.
  const btVector3 half = inner->getHalfExtentsWithMargin();
  EXPECT_NEAR(half.x(), 3.66f - 0.2f, 1e-4f);
  EXPECT_NEAR(half.y(), 1.00f - 0.2f, 1e-4f);
  EXPECT_NEAR(half.z(), 1.32f - 0.2f, 1e-4f);
  // Half of 8000 * 0.01 is 40, and likewise 5 and 20, with nothing taken off.
  const btVector3 behind = outer->getHalfExtentsWithMargin();
  EXPECT_NEAR(behind.x(), 40.0f, 1e-3f);
  EXPECT_NEAR(behind.y(), 5.0f, 1e-3f);
  EXPECT_NEAR(behind.z(), 20.0f, 1e-3f);
  // Shrinking by the same amount on opposite sides keeps the centre: (0, 100, 112) * 0.01 is (0,
  // 1, 1.12).
  const btVector3 at = physical.innerTrigger->model()->getWorldTransform().getOrigin();
  EXPECT_NEAR(at.x(), 0.0f, 1e-4f);
  EXPECT_NEAR(at.y(), 1.0f, 1e-4f);
  EXPECT_NEAR(at.z(), 1.12f, 1e-4f);
  // The goal triggers let the ball through; the net trigger is a wall.
  EXPECT_NE(physical.innerTrigger->model()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
  EXPECT_EQ(physical.netTrigger->model()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
  for (auto* trigger : {physical.innerTrigger.get(), physical.outerTrigger.get(), physical.netTrigger.get()}) {
    // An object has a broadphase handle only while it is in a world, so this also shows that the
    // trigger was added.
    ASSERT_NE(trigger->model()->getBroadphaseHandle(), nullptr);
    EXPECT_EQ(trigger->model()->getBroadphaseHandle()->m_collisionFilterGroup, 2);
    // -3 has every bit set except 2, the triggers' own group, so the triggers do not collide with
    // one another.
    EXPECT_EQ(trigger->model()->getBroadphaseHandle()->m_collisionFilterMask, -3);
  }
}

TEST(FieldPhysical, TheNetIsAnEightByFiveClothPinnedAllRoundWithAStaticSurfaceBehind) {
  InDataSet here;
  FieldWorld w;
  w.preload();
  FieldPhysical& physical = *w.field->physical;
  ASSERT_TRUE(physical.net);
  qvphys::Cloth& net = *physical.net;
  ASSERT_EQ(net.resolutionA(), 8);
  ASSERT_EQ(net.resolutionB(), 5);
  ASSERT_EQ(net.getNodeCount(), 40);
  const qvphys::IBarycentricSystem& grid = *net.coordinateSystem();
  // Bullet marks an immovable node with an inverse mass of 0. The rim of an 8 by 5 grid has 2 * 8
  // + 2 * 3 = 22 nodes, which leaves 18 of the 40 free to move.
  std::vector<int32_t> pinned, expected;
  for (int32_t i = 0; i < net.getNodeCount(); ++i)
    if (net.model()->m_nodes[i].m_im == 0.0f) pinned.push_back(i);
  for (int32_t b = 0; b < 5; ++b)
    for (int32_t a = 0; a < 8; ++a)
      if (a == 0 || a == 7 || b == 0 || b == 4) expected.push_back(grid.index(a, b));
  // The pinned list is in ascending node order, while grid.index need not ascend along these
  // loops, so the expected list is sorted before comparing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pinned, expected);
  EXPECT_FLOAT_EQ(net.model()->m_cfg.kCHR, 1.0f);
  EXPECT_FLOAT_EQ(net.model()->m_cfg.kSRHR_CL, 1.0f);
  EXPECT_EQ(net.model()->getBroadphaseHandle()->m_collisionFilterGroup, 64);
  // With bit 2 missing from this mask the cloth ignores the triggers, although their own mask
  // would admit group 64.
  EXPECT_EQ(net.model()->getBroadphaseHandle()->m_collisionFilterMask, -3);
  // The static net surface: a body of mass 0 bound to the net's mesh.
  int surfaces = 0;
  for (const auto& object : physical.world->objects()) {
    // The upcast gives null for ghosts and the cloth, so only rigid bodies reach the name check.
    auto body = qvphys::RigidBody::upcast(object);
    if (body && object->node() && object->node()->getUserID() == qv::makeIdByString("gates_net")) {
      ++surfaces;
      EXPECT_EQ(body->body()->getInvMass(), 0.0f);
      EXPECT_EQ(body->body()->getRestitution(), 0.0f);
    }
  }
  EXPECT_EQ(surfaces, 1);
}

TEST(FieldPhysical, AWorldFileBulletCannotReadIsAnInputFailureNamingIt) {
  InDataSet here;
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  FieldVisual visual(field_test::loadScene);
  visual.preload();
  // Bytes of the data set that are no Bullet world.
  FieldPhysical physical(&manager, kScale, visual.scene, "./data/ball.cfg");
  try {
    physical.preload();
    FAIL() << "no failure";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_IO);
    EXPECT_STREQ(e.message(), "field: './data/ball.cfg' holds no world Bullet can read");
  }
  // The failure comes before any net or trigger is set, so nothing half-built can be picked up.
  EXPECT_FALSE(physical.net);
  EXPECT_FALSE(physical.innerTrigger);
}

class Shots : public ::testing::Test {
 protected:
  // The order matters: binding copies the triggers that preload made and sets up the demo, and the
  // ball needs the loaded world. The ball starts 1100 scene units in front of the goal line at y =
  // 0.
  void SetUp() override {
    w.preload();
    w.bindLikeAMode();
    w.newBall(0.0f, -1100.0f, 10.0f);
  }
  // Frames until the referee has something, at most `frames` (33 ms each).
  int playUntilResult(int frames) {
    // The result is the number of the deciding frame, counted from 1, or -1 when none came. Sixty
    // frames of 33 ms make 1.98 s.
    for (int i = 1; i <= frames; ++i) {
      w.frame();
      if (w.referee.goals + w.referee.misses > 0) return i;
    }
    return -1;
  }
  // Declared before the world so that the data set's directory is current while the world is built
  // and until it is destroyed.
  InDataSet here;
  FieldWorld w;
};

TEST_F(Shots, AShotAtTheGoalCentreIsAGoalWithinTwoSecondsAndItsVelocityIsKeptOnce) {
  w.shootThrough(0.0f, 122.0f, 0.6f);
  const int frames = playUntilResult(60);
  ASSERT_GT(frames, 0) << "no result in 2 s";
  EXPECT_EQ(w.referee.misses, 0);
  EXPECT_GE(w.referee.goals, 1);
  const btVector3 recorded = w.field->goalEntryVelocity;
  ASSERT_FALSE(recorded.isZero());
  // The ball has to cover 11 units in 0.6 s, about 18 units a second, so 5 leaves ample room for
  // losses and still proves a forward shot.
  EXPECT_GT(recorded.y(), 5.0f);
  // The ball stays in the goal volume for frames: each report is a goal,
  // the velocity stays the first one.
  for (int i = 0; i < 5; ++i) w.frame();
  EXPECT_GT(w.referee.goals, 1);
  EXPECT_EQ(w.field->goalEntryVelocity, recorded);
  EXPECT_EQ(w.referee.misses, 0);
}

TEST_F(Shots, AShotThreeMetresWideOfThePostIsAMiss) {
  // The post stands at half of 732, 366 scene units from the middle; 300 more are three metres at
  // this scale.
  w.shootThrough(366.0f + 300.0f, 122.0f, 0.6f);
  ASSERT_GT(playUntilResult(60), 0) << "no result in 2 s";
  EXPECT_EQ(w.referee.goals, 0);
  EXPECT_EQ(w.referee.misses, 1);
  EXPECT_TRUE(w.field->goalEntryVelocity.isZero());
}

TEST_F(Shots, AShotIntoTheNetLaunchesOneHeavyPhantomThatMovesTheNet) {
  // The positions are copied before the shot, since the same nodes move in place later.
  const std::vector<btVector3> rest = interiorNodes(*w.field->physical->net);
  w.shootThrough(0.0f, 122.0f, 0.6f);
  qvphys::World& world = *w.field->physical->world;
  int frames = 0;
  // The phantom's appearance in the world is the sign that the net was hit; the frame limit ends
  // the loop if that never happens.
  while (!world.getCollObjectByName(Field::kPhantomName) && frames < 60) {
    w.frame();
    ++frames;
  }
  auto phantomObject = world.getCollObjectByName(Field::kPhantomName);
  ASSERT_TRUE(phantomObject) << "no phantom in 2 s";
  auto phantom = qvphys::RigidBody::upcast(phantomObject);
  ASSERT_TRUE(phantom);
  EXPECT_NEAR(phantom->mass(), 10.0f * w.ball->rigidBody()->mass(), 1e-4f);
  EXPECT_NEAR(dynamic_cast<btSphereShape*>(phantom->body()->getCollisionShape())->getRadius(), 0.65f, 1e-5f);
  EXPECT_EQ(phantom->body()->getGravity(), btVector3(0, 0, 0));
  // It meets the net cloth, not the ball nor the triggers.
  btBroadphaseProxy* proxy = phantom->model()->getBroadphaseHandle();
  EXPECT_EQ(proxy->m_collisionFilterGroup, 1);
  // -4 leaves out bits 1 and 2 but keeps 64, the net's group. The net's mask of -3 admits group 1
  // in turn, so the pair passes the filter from both sides.
  EXPECT_EQ(proxy->m_collisionFilterMask, -4);
  // Without a handler the net trigger can report no further hit, which keeps a ball resting in the
  // net from launching more phantoms.
  EXPECT_EQ(w.field->netTrigger->handler, nullptr);

  for (int i = 0; i < 20; ++i) w.frame();
  EXPECT_GT(largestMove(rest, interiorNodes(*w.field->physical->net)), 0.05f);
  // Checked again after the steps, as the phantom must stay weightless in flight and not only at
  // launch.
  EXPECT_EQ(phantom->body()->getGravity(), btVector3(0, 0, 0));
  // Silent until the next ball: still exactly one phantom.
  int phantoms = 0;
  for (const auto& object : world.objects())
    if (object && object->name() == Field::kPhantomName) ++phantoms;
  EXPECT_EQ(phantoms, 1);

  // Replacing the ball resets the field: the phantom leaves the world, the net trigger reports
  // again and the recorded velocity returns to zero.
  w.newBall(0.0f, -1100.0f, 10.0f);
  EXPECT_FALSE(world.getCollObjectByName(Field::kPhantomName));
  EXPECT_EQ(w.field->netTrigger->handler, w.field.get());
  EXPECT_TRUE(w.field->goalEntryVelocity.isZero());
}

TEST(Field, SetBallRearmsAllThreeTriggersForTheNewBallOnly) {
  InDataSet here;
  FieldWorld w;
  w.preload();
  w.bindLikeAMode();
  w.newBall(0.0f, -1100.0f, 10.0f);
  // Holding the first body keeps it alive, so the second cannot be given the same address and the
  // pointer comparison below means something.
  auto first = w.ball->rigidBody();
  w.newBall(100.0f, -1100.0f, 10.0f);
  for (auto* trigger : {w.field->innerTrigger.get(), w.field->outerTrigger.get(), w.field->netTrigger.get()}) {
    // A size of exactly one shows that the new ball replaced the old one in each trigger instead
    // of being added to it.
    ASSERT_EQ(trigger->watchedObjects.size(), 1u);
    EXPECT_EQ(trigger->watchedObjects[0].get(), w.ball->rigidBody().get());
    EXPECT_NE(trigger->watchedObjects[0].get(), first.get());
  }
}

}  // namespace
