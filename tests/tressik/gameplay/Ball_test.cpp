// The ball in the shared world: its body from the configuration file, the
// world's stepping and gravity, the bounce that follows the speed, and the
// contacts that sound or call back once.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Ball.h"
#include "BasicDemo.h"
#include "CollisionContact.h"
#include "GameplayTestWorld.h"
#include "Keeper.h"
#include "MotionStates.h"

namespace {

using gameplay_test::ballConfig;
using gameplay_test::CodeSkeleton;
using gameplay_test::DataFolder;
using gameplay_test::FakeMode;

// Physics lengths are scene lengths times this: a node at 120 puts its body at 1.2, and a body at
// 0.5 puts its node at 50.
const float kScale = 0.01f;

// A world of BasicDemo's own, stepped by a clock the test moves.
struct TestWorld {
  // The clock lambda holds `this`, so a TestWorld must stay where it was built. It is installed
  // before initPhysics and reset, so any time they read already comes from nowUs.
  TestWorld() : demo(kScale, nullptr, true) {
    demo.setClock([this] { return nowUs; });
    demo.initPhysics(nullptr);
    demo.reset();
  }
  btDynamicsWorld* world() const { return demo.getDynamicsWorld(); }
  // One frame of `ms` on the clock, then the step.
  void frame(uint64_t ms) {
    nowUs += ms * 1000;
    demo.update();
  }

  // Declared before the demo, whose clock reads it, so that it is initialised first and destroyed
  // last.
  uint64_t nowUs = 5000000;
  BasicDemo demo;
};

boost::intrusive_ptr<qv::SetImpl> ballNode(float x, float y, float z) {
  boost::intrusive_ptr<qv::SetImpl> node(new qv::SetImpl());
  node->setTranslation(x, y, z);
  return node;
}

// A static box body added to the world and freed with the holder.
struct StaticBox {
  // Mass 0 makes the body static in Bullet. With no motion state, its place comes from the start
  // transform alone. `half` holds half extents, so a box of half height 0.5 at z -0.5 has its top
  // at 0.
  StaticBox(btDynamicsWorld* world, const btVector3& half, const btVector3& at) : world(world), shape(half) {
    btTransform place;
    place.setIdentity();
    place.setOrigin(at);
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &shape);
    info.m_startWorldTransform = place;
    body.reset(new btRigidBody(info));
    world->addRigidBody(body.get());
  }
  // The world keeps a raw pointer to the body, so the body leaves it before unique_ptr frees it.
  // The world must therefore outlive the holder: declare a StaticBox after its scene.
  ~StaticBox() { world->removeRigidBody(body.get()); }
  btDynamicsWorld* world;
  btBoxShape shape;
  std::unique_ptr<btRigidBody> body;
};

// A world holding one ball made from a ball.cfg of that mass (none: no
// file), with what its creation logged.
struct BallWorld {
  // The file is written after the ball is constructed but before createBall, which is where the
  // mass is taken up. A null mass leaves the folder without a ball.cfg.
  explicit BallWorld(const char* mass) : ball(w.world(), kScale) {
    if (mass != nullptr) data.write("data/ball.cfg", ballConfig(mass));
  }
  void create(const boost::intrusive_ptr<qv::SetImpl>& node) {
    // Captures only what the creation writes to stderr, so that tests can compare the log exactly.
    // Tests that don't look at the log call createBall directly.
    testing::internal::CaptureStderr();
    ball.createBall(node);
    logged = testing::internal::GetCapturedStderr();
  }
  DataFolder data;
  TestWorld w;
  BallXXX<BallController> ball;
  std::string logged;
};

// Bullet takes a plain function as tick callback, so the count has to be global. Set it to zero
// before each frame that is measured.
int g_steps = 0;
void countStep(btDynamicsWorld*, btScalar) { ++g_steps; }

TEST(BasicDemo, GravityIsTheScaledEarthsWithTheSoftWorldsScaledOnceMore) {
  btSoftBodyRigidBodyCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btSoftRigidDynamicsWorld soft(&dispatcher, &broadphase, &solver, &configuration);
  // The demo runs on a soft world owned by the test, declared earlier so that it outlives the
  // demo.
  BasicDemo demo(kScale, &soft);
  demo.initPhysics(nullptr);
  EXPECT_FLOAT_EQ(soft.getGravity().x(), 0.0f);
  EXPECT_FLOAT_EQ(soft.getGravity().y(), 0.0f);
  EXPECT_FLOAT_EQ(soft.getGravity().z(), -9.8f);
  // The rigid gravity stays at 9.8 whatever the scale, while the soft bodies' copy is multiplied
  // by it: -9.8 * 0.01 = -0.098.
  EXPECT_FLOAT_EQ(soft.getWorldInfo().m_gravity.z(), -0.098f);
  EXPECT_FLOAT_EQ(soft.getWorldInfo().m_gravity.x(), 0.0f);
  EXPECT_EQ(demo.getDynamicsWorld(), &soft);
}

TEST(BasicDemo, AHundredMillisecondFrameTakesTwoFixedStepsAndDropsTheThird) {
  TestWorld w;
  w.world()->setInternalTickCallback(&countStep, nullptr, false);
  g_steps = 0;
  // The fixed step is 1/30 s, so 100 ms are worth three steps, but a frame takes two at most. Had
  // the third been kept, the next 34 ms would give two steps instead of one. That frame leaves
  // under 1 ms over, and 10 ms more don't reach a step.
  w.frame(100);
  EXPECT_EQ(g_steps, 2);
  g_steps = 0;
  w.frame(34);
  EXPECT_EQ(g_steps, 1) << "the dropped time does not come back later";
  g_steps = 0;
  w.frame(10);
  EXPECT_EQ(g_steps, 0);
}

TEST(Ball, IsASphereOfTenSceneUnitsWithTheFilesMassAtItsNodesPlace) {
  BallWorld b("0.45");
  TestWorld& w = b.w;
  BallXXX<BallController>& ball = b.ball;
  ball.createBall(ballNode(120.0f, -40.0f, 10.0f));
  ASSERT_NE(ball.body(), nullptr);
  // Ten scene units at scale 0.01. The swept sphere used against tunnelling has the same radius.
  EXPECT_FLOAT_EQ(ball.shape()->getRadius(), 0.1f);
  EXPECT_NEAR(1.0f / ball.body()->getInvMass(), 0.45f, 1e-6f);
  EXPECT_FLOAT_EQ(ball.body()->getFriction(), 0.6f);
  EXPECT_FLOAT_EQ(ball.body()->getRollingFriction(), 0.02f);
  EXPECT_FLOAT_EQ(ball.body()->getRestitution(), 0.6f);
  EXPECT_FLOAT_EQ(ball.body()->getLinearDamping(), 0.1f);
  EXPECT_FLOAT_EQ(ball.body()->getAngularDamping(), 0.3f);
  EXPECT_FLOAT_EQ(ball.body()->getCcdSweptSphereRadius(), 0.1f);
  // Bullet calls gContactAddedCallback only for contacts where one of the objects carries this
  // flag.
  EXPECT_NE(ball.body()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
  // A ball at rest must not fall asleep: Bullet doesn't move a sleeping body when only its
  // velocity is set.
  EXPECT_EQ(ball.body()->getActivationState(), DISABLE_DEACTIVATION);
  const btVector3 at = ball.body()->getWorldTransform().getOrigin();
  EXPECT_NEAR(at.x(), 1.2f, 1e-6f);
  EXPECT_NEAR(at.y(), -0.4f, 1e-6f);
  EXPECT_NEAR(at.z(), 0.1f, 1e-6f);
  ASSERT_TRUE(ball.rigidBody());
  EXPECT_EQ(ball.rigidBody()->body(), ball.body());
  EXPECT_EQ(w.world()->getNumCollisionObjects(), 1);
}

TEST(Ball, FallingMovesItsNodeInSceneUnits) {
  BallWorld b("0.45");
  TestWorld& w = b.w;
  BallXXX<BallController>& ball = b.ball;
  boost::intrusive_ptr<qv::SetImpl> node = ballNode(0.0f, 0.0f, 500.0f);
  ball.createBall(node);
  // Each 34 ms frame is just over one fixed step, so 15 frames make 15 steps, or 0.5 s. The fall
  // is about 0.5 * 9.8 * 0.25 = 1.2 m, which is some 120 scene units.
  for (int i = 0; i < 15; ++i) w.frame(34);
  // x starts at 1 so that the final check for 0 also proves that the node's value was read.
  float x = 1, y = 1, z = 0;
  node->getTranslation(&x, &y, &z);
  const btVector3 at = ball.body()->getWorldTransform().getOrigin();
  EXPECT_LT(z, 500.0f - 100.0f) << "half a second of -9.8 m/s2 is more than a metre";
  // The node shows the state interpolated to the frame's time: within one
  // fixed step of the body's.
  EXPECT_NEAR(z, at.z() / kScale, std::fabs(ball.body()->getLinearVelocity().z()) / kScale / 30.0f);
  EXPECT_FLOAT_EQ(x, 0.0f);
}

TEST(MotionState, WritesTheNodeInSceneUnitsAndAnglesInDegrees) {
  boost::intrusive_ptr<qv::SetImpl> node = ballNode(0, 0, 0);
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(100, 200, 300));
  // The start transform is given in scene units, unlike those passed to setWorldTransform later:
  // 100 here reads back as 1.0.
  MyDefaultMotionState state(node, start, kScale);
  btTransform read;
  state.getWorldTransform(read);
  EXPECT_NEAR(read.getOrigin().x(), 1.0f, 1e-6f);
  EXPECT_NEAR(read.getOrigin().z(), 3.0f, 1e-6f);

  btTransform moved;
  moved.setRotation(btQuaternion(btVector3(0, 0, 1), float(M_PI) / 2.0f));
  moved.setOrigin(btVector3(0.5f, -0.25f, 2.0f));
  // Writes the node and keeps the transform as well. The node gets 0.5 / 0.01 = 50 and the quarter
  // turn as 90 degrees, while getWorldTransform still returns the physics value -0.25.
  state.setWorldTransform(moved);
  float x = 0, y = 0, z = 0;
  node->getTranslation(&x, &y, &z);
  EXPECT_NEAR(x, 50.0f, 1e-3f);
  EXPECT_NEAR(y, -25.0f, 1e-3f);
  EXPECT_NEAR(z, 200.0f, 1e-3f);
  float angle = 0, ax = 0, ay = 0, az = 0;
  node->getOrientation(angle, ax, ay, az);
  EXPECT_NEAR(angle, 90.0f, 1e-3f);
  EXPECT_NEAR(az, 1.0f, 1e-5f);
  state.getWorldTransform(read);
  EXPECT_NEAR(read.getOrigin().y(), -0.25f, 1e-6f);

  // No rotation: the axis falls back to x.
  moved.setIdentity();
  state.setWorldTransform(moved);
  node->getOrientation(angle, ax, ay, az);
  EXPECT_NEAR(angle, 0.0f, 1e-3f);
}

TEST(Ball, AMissingConfigurationIsLoggedAndGivesAStaticBall) {
  BallWorld b(nullptr);
  b.create(ballNode(0, 0, 0));
  EXPECT_NE(b.logged.find("data/ball.cfg"), std::string::npos) << b.logged;
  EXPECT_NE(b.logged.find("no kick will move it"), std::string::npos) << b.logged;
  // An inverse mass of 0 is Bullet's mark of a body that no force or impulse moves.
  EXPECT_EQ(b.ball.body()->getInvMass(), 0.0f);
}

TEST(Ball, AConfigurationOfMassZeroIsLoggedToo) {
  BallWorld b("0");
  b.create(ballNode(0, 0, 0));
  EXPECT_NE(b.logged.find("mass 0"), std::string::npos) << b.logged;
}

TEST(Ball, APositiveMassIsNotComplainedAbout) {
  BallWorld b("0.45");
  b.create(ballNode(0, 0, 0));
  EXPECT_EQ(b.logged, "");
}

// `restitution` is the value expected after a step at `speed`.
struct BounceCase {
  float speed;
  float restitution;
};

class Bounce : public testing::TestWithParam<BounceCase> {};

TEST_P(Bounce, FollowsTheSpeedAtThePreTick) {
  BallWorld b("0.45");
  TestWorld& w = b.w;
  BallXXX<BallController>& ball = b.ball;
  ball.createBall(ballNode(0, 0, 0));
  ball.installPreTick();
  // No gravity: the speed the pre-tick sees is the one set here.
  w.demo.setGravity(0, 0, 0);
  // (0.6, 0.8, 0) has length 1, so the ball's speed is the parameter, and no single component
  // equals it.
  ball.body()->setLinearVelocity(btVector3(0.6f, 0.8f, 0.0f) * GetParam().speed);
  // A value none of the cases expects, so the check passes only if the pre-tick overwrote it.
  ball.body()->setRestitution(0.77f);
  w.frame(34);
  EXPECT_FLOAT_EQ(ball.body()->getRestitution(), GetParam().restitution);
  EXPECT_FLOAT_EQ(BallController::restitutionAt(GetParam().speed), GetParam().restitution);
}

// Pairs on both sides of each limit: below 0.3 there is no bounce, from 0.3 it is 0.3, and from
// 1.5 it is 0.6. The lower limits belong to the higher band.
INSTANTIATE_TEST_SUITE_P(Speeds, Bounce,
                         testing::Values(BounceCase{0.0f, 0.0f}, BounceCase{0.29f, 0.0f}, BounceCase{0.3f, 0.3f},
                                         BounceCase{1.0f, 0.3f}, BounceCase{1.49f, 0.3f}, BounceCase{1.5f, 0.6f},
                                         BounceCase{20.0f, 0.6f}));

TEST(Ball, ThePreTickAppliesGravityOnceAStepWhateverForcesWereLeft) {
  BallWorld b("0.45");
  TestWorld& w = b.w;
  BallXXX<BallController>& ball = b.ball;
  ball.createBall(ballNode(0, 0, 10000));
  ball.installPreTick();
  // Left in place, this force would give 1000 / 0.45 / 30, about 74 m/s, within the one step.
  ball.body()->applyCentralForce(btVector3(1000, 0, 0));
  w.frame(34);
  // The stray force was cleared before the step: only gravity acted.
  EXPECT_NEAR(ball.body()->getLinearVelocity().x(), 0.0f, 1e-6f);
  // One step of gravity gives about -0.327 m/s. Bullet also applies gravity itself before
  // stepping, so without the clearing it would count twice and give about -0.65.
  EXPECT_NEAR(ball.body()->getLinearVelocity().z(), -9.8f / 30.0f, 0.01f);
}

// ---- contacts ------------------------------------------------------------------------------

// The ball, a keeper of one bone at scene (0, 0, 100), a pitch below and a
// target box to one side, with the handler and the mode's listener.
struct ContactScene {
  // The order matters: the configuration exists before createBall, and the keeper is built over a
  // raw pointer to `skinned`, which has to come first. The listener learns the keeper last, once
  // there is one.
  ContactScene() : skeleton(1), listener(&mode) {
    data.write("data/ball.cfg", ballConfig("0.45"));
    ball.reset(new BallXXX<BallController>(w.world(), kScale));
    ball->createBall(ballNode(-100.0f, 0.0f, 100.0f));
    ball->installPreTick();
    skinned = gameplay_test::skinnedOver(skeleton);
    keeper.reset(new SkeletonKinetic(skinned.get(), &w.demo, kScale));
    handler.reset(new CollisionContactHander());
    handler->listeners.insert(&listener);
    listener.keeperSkeleton = keeper;
  }
  ~ContactScene() {
    // The handler goes first, so that Bullet's global callbacks no longer reach the listener while
    // bodies leave the world.
    handler.reset();
    keeper.reset();
    ball.reset();
  }

  // Puts the ball at a physics place with a velocity.
  void shoot(const btVector3& from, const btVector3& velocity) {
    btTransform place;
    place.setIdentity();
    place.setOrigin(from);
    ball->body()->setWorldTransform(place);
    // Bullet writes motion states from the interpolation transform, so without this the node could
    // be placed from where the ball was before.
    ball->body()->setInterpolationWorldTransform(place);
    ball->body()->setLinearVelocity(velocity);
    // Drops the spin left by an earlier shot, which would bend the next one through friction.
    ball->body()->setAngularVelocity(btVector3(0, 0, 0));
  }
  // Frames of 40 ms until `done` or a second has passed.
  template <class Done>
  bool runUntil(Done done) {
    for (int i = 0; i < 25; ++i) {
      // The mode's clock is separate from the world's and times the sounds, so both advance by the
      // same 40 ms.
      mode.now += 40;
      w.frame(40);
      if (done()) return true;
    }
    return false;
  }

  // Members are destroyed in reverse, so what others point to stands first: the world before the
  // ball, the mode before its listener.
  DataFolder data;
  TestWorld w;
  CodeSkeleton skeleton;
  FakeMode mode;
  CollisionContactHanderListener listener;
  std::unique_ptr<BallXXX<BallController>> ball;
  std::unique_ptr<NewSkinned> skinned;
  std::shared_ptr<SkeletonKinetic> keeper;
  std::unique_ptr<CollisionContactHander> handler;
};

TEST(Contacts, ABallShotAtTheKeeperIsStoppedAndAMovingKeeperSendsItBack) {
  ContactScene s;
  s.w.demo.setGravity(0, 0, 0);
  // From the ball's front at -1.4 to the capsule at -0.5 are 0.9 m, about 0.11 s at 8 m/s.
  s.shoot(btVector3(-1.5f, 0, 1.0f), btVector3(8.0f, 0, 0));
  // The capsule spans x from -0.5 to 0.5 at the bone: it must not let the
  // ball through.
  ASSERT_TRUE(s.runUntil([&] { return !s.mode.cues.empty(); }));
  // 200 ms more, in which a ball that was not stopped would travel another 1.6 m.
  for (int i = 0; i < 5; ++i) s.w.frame(40);
  EXPECT_LT(s.ball->body()->getWorldTransform().getOrigin().x(), -0.5f);
  EXPECT_LE(s.ball->body()->getLinearVelocity().x(), 0.01f);

  // The keeper's bone moves towards the ball (a punch): the ball leaves
  // the way it came.
  s.shoot(btVector3(-1.5f, 0, 1.0f), btVector3(8.0f, 0, 0));
  for (int i = 0; i < 10; ++i) {
    float x = 0, y = 0, z = 0;
    s.skeleton.bones[0]->getTranslation(&x, &y, &z);
    // 12 scene units each 40 ms is 0.12 m, so the bone moves at 3 m/s towards the ball.
    s.skeleton.bones[0]->setTranslation(x - 12.0f, y, z);
    s.mode.now += 40;
    s.w.frame(40);
  }
  EXPECT_LT(s.ball->body()->getLinearVelocity().x(), -1.0f);
}

TEST(Contacts, TheKeeperSoundsOnceAndStaysSilentWhileHitsComeCloserThan300Ms) {
  ContactScene s;
  s.w.demo.setGravity(0, 0, 0);
  s.mode.now = 1000;
  // The ball's front starts 0.3 m from the capsule, about 38 ms at 8 m/s. That fits in the two
  // steps, 67 ms, which a 100 ms frame takes.
  const btVector3 from(-0.9f, 0, 1.0f), velocity(8.0f, 0, 0);
  // Moments in ms after the start. Silent hits restart the 300 ms wait too: the shot at 400 stays
  // silent because of the one at 200, and 800 sounds.
  int shots[] = {0, 200, 400, 800};
  std::vector<size_t> cuesAfter;
  const int32_t start = s.mode.now;
  for (int at : shots) {
    // Away from everything so that the last contact ends, then the shot
    // at its moment.
    s.shoot(btVector3(-30, 0, 1), btVector3(0, 0, 0));
    s.w.frame(40);
    // Set outright, since w.frame doesn't move the mode's clock: all contacts of one shot carry
    // the same time.
    s.mode.now = start + at;
    const size_t before = s.listener.contacts.size();
    s.shoot(from, velocity);
    // The ball reaches the keeper within the frame's time stamp (the
    // swept test stops it at the capsule; the contact point follows at the
    // next step).
    s.w.frame(100);
    s.w.frame(40);
    ASSERT_GT(s.listener.nextContactId, 1u);
    EXPECT_GE(s.listener.contacts.size(), before);
    cuesAfter.push_back(s.mode.cues.size());
  }
  ASSERT_EQ(cuesAfter.size(), 4u);
  EXPECT_EQ(cuesAfter[0], 1u) << "the first hit of the game sounds";
  EXPECT_EQ(cuesAfter[1], 1u) << "200 ms later: silent";
  EXPECT_EQ(cuesAfter[2], 1u) << "400 ms after the first, 200 after the last: silent";
  EXPECT_EQ(cuesAfter[3], 2u) << "400 ms after the last hit: sounds again";
  for (const std::string& cue : s.mode.cues) EXPECT_EQ(cue, "ball_hit_keeper");
}

TEST(Contacts, ThePitchGetsNoIdAndNoSound) {
  ContactScene s;
  // Its top is at z = 0, so the resting ball's centre is one radius up, at 0.1. At x = -5 the ball
  // is well clear of the keeper.
  StaticBox pitch(s.w.world(), btVector3(50, 50, 0.5f), btVector3(0, 0, -0.5f));
  s.shoot(btVector3(-5, 0, 0.3f), btVector3(0, 0, 0));
  for (int i = 0; i < 30; ++i) s.w.frame(40);
  // It lies on the pitch.
  EXPECT_NEAR(s.ball->body()->getWorldTransform().getOrigin().z(), 0.1f, 0.02f);
  EXPECT_TRUE(s.mode.cues.empty());
  EXPECT_TRUE(s.listener.contacts.empty());
  EXPECT_EQ(s.listener.nextContactId, 1u);
}

TEST(Contacts, TheGoalFrameSoundsItsOwnCue) {
  ContactScene s;
  // Stands between the ball at x = -4 and the keeper at 0, so the ball meets the post first.
  StaticBox post(s.w.world(), btVector3(0.05f, 0.05f, 1.0f), btVector3(-3, 0, 1));
  // The listener tells the frame from other bodies by this pointer.
  s.listener.goalFrame = post.body.get();
  s.w.demo.setGravity(0, 0, 0);
  s.shoot(btVector3(-4, 0, 1), btVector3(8, 0, 0));
  ASSERT_TRUE(s.runUntil([&] { return !s.mode.cues.empty(); }));
  EXPECT_EQ(s.mode.cues, std::vector<std::string>{"ball_hit_frame"});
}

TEST(Contacts, ATargetIsCalledOnceWhileTheContactLastsManySteps) {
  ContactScene s;
  StaticBox target(s.w.world(), btVector3(0.5f, 0.5f, 0.5f), btVector3(-5, 0, -0.5f));
  int calls = 0;
  // Registering the body is what sets it apart from the pitch above, which rests under the ball in
  // the same way but gets no contact entry.
  s.listener.hitCallbacks[target.body.get()] = [&calls] { ++calls; };
  s.shoot(btVector3(-5, 0, 0.3f), btVector3(0, 0, 0));
  int processedSteps = 0;
  for (int i = 0; i < 30; ++i) {
    s.w.frame(40);
    // Counts frames with an open contact, to show that the single call isn't due to a contact that
    // ended at once.
    if (!s.listener.contacts.empty()) ++processedSteps;
  }
  EXPECT_GT(processedSteps, 10) << "the ball rests on the target for many steps";
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(s.mode.cues.empty());
}

TEST(Contacts, WithoutAHandlerTheCallbacksDoNothing) {
  btManifoldPoint point;
  EXPECT_FALSE(CollisionContactHander::ContactProcessedCallback(point, nullptr, nullptr));
  EXPECT_FALSE(CollisionContactHander::ContactDestroyedCallback(nullptr));
  {
    // The constructor makes this handler the one instance behind the static callbacks, and the
    // destructor clears it with Bullet's global hooks, so no later world calls into a handler that
    // is gone.
    CollisionContactHander handler;
    EXPECT_EQ(CollisionContactHander::s_instance, &handler);
    EXPECT_TRUE(CollisionContactHander::ContactDestroyedCallback(nullptr));
  }
  EXPECT_EQ(CollisionContactHander::s_instance, nullptr);
  EXPECT_EQ(gContactAddedCallback, nullptr);
  EXPECT_EQ(gContactProcessedCallback, nullptr);
}

}  // namespace
