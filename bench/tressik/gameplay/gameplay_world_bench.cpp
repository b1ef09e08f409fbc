// One frame's step of the shared world while a kick is in flight: the ball
// (its bounce set by speed before every internal step, its node written by
// its motion state), the keeper's 17 capsules following their bones, and
// the goal net, a cloth of 8 x 5 cells pinned on its rim, with the game's
// contact callbacks installed. The engine steps it through BasicDemo, the
// ball's controller, SkeletonKinetic and the contact handler; the peer
// builds the same bodies in a raw soft-rigid world and does the same work
// the way Bullet's own users write it: a tick callback for the bounce,
// default motion states whose transforms a loop sets from the bones each
// frame, and the world's stepSimulation.
#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Ball.h"
#include "BasicDemo.h"
#include "CollisionContact.h"
#include "Keeper.h"
#include "qv_Mesh.h"
#include "qv_Set.h"

namespace {

constexpr int kBones = 17;
constexpr float kScale = 0.01f;
constexpr float kStep = 1.0f / 30.0f;

// The soft-rigid world the field's physics layer would hand the mode.
struct RawWorld {
  RawWorld() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
    world.setGravity(btVector3(0, 0, -9.8f));
    world.getWorldInfo().m_gravity = btVector3(0, 0, -0.098f);
    world.getWorldInfo().m_sparsesdf.Initialize();
    // The pitch.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &ground);
    info.m_startWorldTransform.setIdentity();
    pitch.reset(new btRigidBody(info));
    world.addRigidBody(pitch.get());
    // The net across the goal mouth behind the keeper, pinned on its rim.
    net.reset(btSoftBodyHelpers::CreatePatch(world.getWorldInfo(), btVector3(-3.66f, 1.5f, 0.0f),
                                             btVector3(3.66f, 1.5f, 0.0f), btVector3(-3.66f, 1.5f, 2.44f),
                                             btVector3(3.66f, 1.5f, 2.44f), 9, 6, 1 + 2 + 4 + 8, true));
    net->setTotalMass(0.1f);
    net->m_cfg.kCHR = 1.0f;
    net->generateBendingConstraints(2, net->appendMaterial());
    world.addSoftBody(net.get(), 64, -3);
  }
  ~RawWorld() {
    world.removeSoftBody(net.get());
    world.removeRigidBody(pitch.get());
  }

  btSoftBodyRigidBodyCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btSoftRigidDynamicsWorld world;
  btStaticPlaneShape ground{btVector3(0, 0, 1), 0};
  std::unique_ptr<btRigidBody> pitch;
  std::unique_ptr<btSoftBody> net;
};

// A keeper skeleton of 17 bones standing at the goal line.
struct Skeleton {
  Skeleton() : root(new qv::SetImpl()) {
    bones.allocate(kBones);
    for (int i = 0; i < kBones; ++i) {
      boost::intrusive_ptr<qv::SetImpl> bone(new qv::SetImpl());
      bone->setTranslation(float(i % 5) * 25.0f - 50.0f, 100.0f, 20.0f + float(i / 5) * 45.0f);
      root->addChild(bone);
      bones[i] = bone;
    }
  }
  // The keeper leans a little further every frame (both sides move the
  // same bone the same way).
  void move(int frame) { bones[3]->setTranslation(float(frame % 20), 100.0f, 110.0f); }

  boost::intrusive_ptr<qv::SetImpl> root;
  qv::SceneNodeArray bones;
};

// The ball's configuration where the game reads it.
struct DataFolder {
  DataFolder() {
    path = std::filesystem::temp_directory_path() / ("gameplay_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(path / "data");
    std::ofstream(path / "data" / "ball.cfg") << "physics {\n  mass: 0.45\n  friction: 0.6\n"
                                                 "  rolling_friction: 0.02\n  restitution: 0.6\n"
                                                 "  damping {\n    linear: 0.1\n    angular: 0.3\n  }\n}\n";
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~DataFolder() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path, previous;
};

// Shot from the penalty spot towards the keeper and the net.
const btVector3 kBallStart(0.0f, -11.0f, 0.1f);
const btVector3 kKick(0.5f, 25.0f, 3.0f);

// Both sides put the ball on the spot and kick it the same way.
void kick(btRigidBody& ball) {
  btTransform start;
  start.setIdentity();
  start.setOrigin(kBallStart);
  ball.setWorldTransform(start);
  ball.setLinearVelocity(kKick);
  ball.setAngularVelocity(btVector3(0, 0, 0));
}

class NoSounds : public ContactListenerMode {
 public:
  int32_t lastFrameTime() const override { return now; }
  void playQue(const char*) override { ++played; }
  int32_t now = 0;
  int played = 0;
};

void BM_Engine_WorldStep(benchmark::State& state) {
  DataFolder data;
  RawWorld raw;
  Skeleton skeleton;
  uint64_t nowUs = 0;
  BasicDemo demo(kScale, &raw.world);
  demo.setClock([&nowUs] { return nowUs; });
  demo.initPhysics(nullptr);
  BallXXX<BallController> ball(&raw.world, kScale);
  ball.installPreTick();
  boost::intrusive_ptr<qv::SetImpl> ballNode(new qv::SetImpl());
  ballNode->setTranslation(kBallStart.x() / kScale, kBallStart.y() / kScale, kBallStart.z() / kScale);
  ball.createBall(ballNode);
  std::unique_ptr<NewSkinned> skinned(new NewSkinned(SkinnedAnimation(skeleton.root, skeleton.bones), 2));
  skinned->node = new qv::MeshImpl();
  std::shared_ptr<SkeletonKinetic> keeper(new SkeletonKinetic(skinned.get(), &demo, kScale));
  NoSounds mode;
  CollisionContactHanderListener listener(&mode);
  listener.keeperSkeleton = keeper;
  CollisionContactHander handler;
  handler.listeners.insert(&listener);
  int frame = 0;
  for (auto _ : state) {
    // A new kick every 40 frames, set up outside the timing.
    if (frame % 40 == 0) {
      state.PauseTiming();
      kick(*ball.body());
      state.ResumeTiming();
    }
    skeleton.move(frame++);
    mode.now += 34;
    nowUs += 34000;
    demo.update();
  }
  benchmark::DoNotOptimize(mode.played);
  keeper.reset();
  ball.destroyBall();
}

// The peer's bounce, as a tick callback.
void peerPreTick(btDynamicsWorld* world, btScalar) {
  auto* ball = static_cast<btRigidBody*>(world->getWorldUserInfo());
  const btScalar v = ball->getLinearVelocity().length();
  ball->setRestitution(v < 0.3f ? 0.0f : v < 1.5f ? 0.3f : 0.6f);
}

// The peer's contact callback: the same once-per-contact test the game
// needs, on the point's user data.
bool peerContactProcessed(btManifoldPoint& point, void*, void*) {
  if (point.m_userPersistentData == nullptr) return false;
  point.m_userPersistentData = nullptr;
  return true;
}

void BM_Peer_WorldStep(benchmark::State& state) {
  RawWorld raw;
  Skeleton skeleton;
  btSphereShape sphere(0.1f);
  btVector3 inertia(0, 0, 0);
  sphere.calculateLocalInertia(0.45f, inertia);
  btDefaultMotionState ballState;
  btRigidBody::btRigidBodyConstructionInfo info(0.45f, &ballState, &sphere, inertia);
  btRigidBody ball(info);
  ball.setFriction(0.6f);
  ball.setRollingFriction(0.02f);
  ball.setDamping(0.1f, 0.3f);
  ball.setCcdSweptSphereRadius(0.1f);
  ball.setCcdMotionThreshold(0.1f);
  ball.setActivationState(DISABLE_DEACTIVATION);
  raw.world.addRigidBody(&ball);
  raw.world.setInternalTickCallback(&peerPreTick, &ball, true);
  gContactProcessedCallback = &peerContactProcessed;

  btCapsuleShapeX capsule(0.2f, 0.6f);
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  for (int i = 0; i < kBones; ++i) {
    states.emplace_back(new btDefaultMotionState());
    btRigidBody::btRigidBodyConstructionInfo c(0.0f, states.back().get(), &capsule);
    bodies.emplace_back(new btRigidBody(c));
    bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    bodies.back()->setActivationState(DISABLE_DEACTIVATION);
    raw.world.addRigidBody(bodies.back().get());
  }
  int frame = 0;
  for (auto _ : state) {
    if (frame % 40 == 0) {
      state.PauseTiming();
      kick(ball);
      state.ResumeTiming();
    }
    skeleton.move(frame++);
    // The bones' places into the capsules' motion states.
    for (int i = 0; i < kBones; ++i) {
      qv::MatrixBase m(*skeleton.bones[i]->getWorldMatrix(skeleton.root.get()));
      m.materialize();
      btTransform t;
      t.setFromOpenGLMatrix(m.elements());
      t.setOrigin(t.getOrigin() * kScale);
      states[size_t(i)]->setWorldTransform(t);
    }
    raw.world.stepSimulation(0.034f, 2, kStep);
  }
  gContactProcessedCallback = nullptr;
  for (auto& body : bodies) raw.world.removeRigidBody(body.get());
  raw.world.removeRigidBody(&ball);
}

BENCHMARK(BM_Engine_WorldStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_WorldStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
