// One frame of an arcade game on the generated field, outside GL: the
// engine is the mode's update (kick state, automatic kick every cycle, the
// Bullet step of the field's world by a stepped clock, the world's sync
// with the goal triggers and the referee, the field's flashes, the ball's
// trail and shadow, the keeper's inputs, the scene's animation and the HUD
// feed), after the keeper's controller (save choice, clip clock, skinning
// matrices), whose bone capsules the step moves. The peer does the same
// frame's work on the same field directly: the world stepped with Bullet's
// own stepSimulation, the same sync, flash update, shadow, trail points and
// scene animation, the kick and ball reset as plain impulses and
// transforms on one body, and the keeper as its skeleton animated in a
// loop, its skinning matrices and one kinematic capsule per bone placed
// from them. Frames of 1/30 s: one physics step each. Counters p50_ms and
// p99_ms are per frame.
//
// The peer is not another engine: it calls the same Bullet world and the
// same field, scene, trail and shadow code by hand, so what the pair
// compares is the mode's own layer (its kick state, the keeper's
// controller, the callbacks that join the parts) against the least code
// that joins the same parts; the engine's parts against other code are the
// subject of gameplay_bench and qvphys_bench. Hence this pair has no target.
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "ConfigFile.h"
#include "FrameTimes.h"
#include "GeneratedMeshes.h"
#include "kolvirt_GameModes.h"
#include "qv_Storage.h"

namespace {

constexpr float kScale = 0.01f;
constexpr int kFrameMs = 33;

boost::intrusive_ptr<qv::SceneImpl> loadScene(const char* name) {
  return qv::StorageImpl::instance()->getScene((std::string(name) + ".qv").c_str());
}

// The field of the data set, loaded as the frame loads it.
struct Stadium {
  Stadium() : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(KOLVIRT_DATA_DIR);
    field = std::make_unique<Field>(&manager, kScale, loadScene);
    field->visual->preload();
    field->physical->preload();
    boost::intrusive_ptr<qv::SceneImpl> ball = loadScene("./data/ball");
    assets.ballMesh = static_cast<qv::MeshImpl*>(ball->findByName("ball_00").get());
    // As the menu background's loader puts the keeper on the field.
    assets.loadKeeper();
    field->visual->scene->addChild(assets.keeperSkinned->node);
  }
  ~Stadium() {
    field->visual->scene->removeChild(assets.keeperSkinned->node.get());
    field.reset();
    std::filesystem::current_path(previous);
  }
  std::filesystem::path previous;
  qvphys::Manager manager{qvphys::Manager::SOFT_BODIES};
  std::unique_ptr<Field> field;
  AssetsImpl assets;
};

template <class Frame>
void timeFrames(benchmark::State& state, Frame frame) {
  bench_support::FrameTimes times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    times.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  times.report(state);
}

void BM_Engine_GameUpdate(benchmark::State& state) {
  Stadium stadium;
  std::srand(54);
  uint64_t nowMs = 100000;
  GameHud hud;
  AssetsImpl& assets = stadium.assets;
  auto keeper = std::make_shared<Keeper>(KeeperAnimations(assets.keeperAnimation.root, assets.leftAnimation.root),
                                         assets.keeperSkinned.get(), assets.keeperAnimation, assets.leftAnimation);
  auto controller = std::make_shared<KeeperController>(keeper.get());
  Arcade mode(stadium.assets, *stadium.field, nullptr, keeper, controller);
  mode.record.dontLooseBalls = true;
  mode.hud = &hud;
  mode.physicsClock = [&nowMs] { return nowMs * 1000; };
  mode.init();
  mode.ready();
  mode.autoKick = true;
  int32_t ms = 0;
  // Shows that the keeper is in play: the saves it started.
  int saves = 0;
  timeFrames(state, [&] {
    nowMs += kFrameMs;
    ms += kFrameMs;
    const bool saving = controller->saving;
    controller->update(kFrameMs);
    mode.update(UpdateTime{ms, float(kFrameMs) / 1000.0f});
    if (controller->saving && !saving) ++saves;
  });
  state.counters["saves"] = saves;
}

// The same work by hand: the ball is one body kicked and put back in
// place, nothing else of the mode runs.
void BM_Peer_GameUpdate(benchmark::State& state) {
  Stadium stadium;
  std::srand(54);
  Field& field = *stadium.field;
  FieldPhysical& physical = *field.physical;
  btDynamicsWorld* world = physical.world->bulletWorld();
  // As the mode's BasicDemo sets it.
  world->setGravity(btVector3(0, 0, -9.8f));
  boost::intrusive_ptr<qv::MeshImpl> ballNode = stadium.assets.ballMesh;
  ballNode->setTranslation(0.0f, -1100.0f, 15.0f);
  BallXXX<BallController> ball(world, kScale);
  ball.installPreTick();
  ball.createBall(ballNode);
  struct Referee : Field::BallCallback {
    void goal() override { ++results; }
    void miss() override { ++results; }
    int results = 0;
  } referee;
  for (qvphys::GhostObject* trigger :
       {physical.innerTrigger.get(), physical.outerTrigger.get(), physical.netTrigger.get()}) {
    trigger->handler = &field;
    trigger->mode = qvphys::GhostObject::Modes();
  }
  field.innerTrigger = physical.innerTrigger;
  field.outerTrigger = physical.outerTrigger;
  field.netTrigger = physical.netTrigger;
  field.ballCallback = &referee;
  field.setBall(ball.rigidBody().get());
  MotionTrail trail("data/motion_trail.png");
  physical.world->scene()->addChild(trail.m_mesh);
  shadow::config::Shadow shadowConfig;
  loadConfig("config/ball_shadow", shadowConfig);
  shadow::Decal decal(shadow::createMeshCube(), shadow::loadShadowTexture("data/ball_shadow.png"));
  field.visual->scene->addChild(decal.mesh);
  field.visual->prepareForShadow();
  boost::intrusive_ptr<qv::CameraImpl> camera = field.visual->scene->getActiveCamera();
  // The keeper at the mode's spot, one kinematic capsule per bone.
  NewSkinned& skinned = *stadium.assets.keeperSkinned;
  const SkinnedAnimation& skeleton = skinned.animation;
  if (boost::intrusive_ptr<qv::QVBaseImpl> spot = field.visual->scene->findByName("keeper_position_1_01")) {
    const AncestorSpaceTransform place = getAncestorSpaceTransform(static_cast<qv::SceneNodeImpl&>(*spot));
    skinned.node->setTranslation(place.translation[0], place.translation[1], place.translation[2]);
  }
  btCapsuleShapeX capsule(20.0f, 60.0f);
  capsule.setLocalScaling(btVector3(kScale, kScale, kScale));
  std::vector<std::unique_ptr<btRigidBody>> capsules;
  for (int32_t i = 0; i < skeleton.bones.length(); ++i) {
    capsules.push_back(std::make_unique<btRigidBody>(0.0f, nullptr, &capsule));
    capsules.back()->setCollisionFlags(capsules.back()->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    capsules.back()->setActivationState(DISABLE_DEACTIVATION);
    world->addRigidBody(capsules.back().get());
  }
  btRigidBody* body = ball.body();
  const btTransform start = body->getWorldTransform();
  int32_t ms = 0;
  int frameInKick = 0;
  timeFrames(state, [&] {
    ms += kFrameMs;
    // A kick every 2.5 s, as the automatic kicker's cycle; then back.
    if (frameInKick == 0) {
      const float a = float(std::rand()) * 0x1p-31f * 0.6981317f - 0.34906584f;
      const float m = 1000.0f + float(std::rand()) * 0x1p-31f * 3000.0f;
      body->activate(true);
      body->applyCentralImpulse(btVector3(-std::sin(a) * m, m, 0.3f * m) * kScale);
    }
    if (++frameInKick == 75) {
      frameInKick = 0;
      body->setWorldTransform(start);
      body->getMotionState()->setWorldTransform(start);
      body->setLinearVelocity(btVector3(0, 0, 0));
      body->setAngularVelocity(btVector3(0, 0, 0));
      trail.m_vertexCount = 0;
    }
    // The keeper: a looping second of its animation, the skinning
    // matrices, and the capsules where the bones are.
    skeleton.root->animate(ms % 1000);
    qv::MatrixBase placed(*skinned.node->getWorldMatrix(nullptr));
    for (int32_t i = 0; i < skeleton.bones.length(); ++i) {
      const qv::MatrixBase bone(*skeleton.bones[i]->getWorldMatrix(skeleton.root.get()));
      qv::MatrixImpl& matrix = *skeleton.boneMatrices[i];
      matrix.set(bone);
      matrix.postMultiply(skeleton.inverseBindMatrices[size_t(i)]);
      qv::MatrixBase at(placed);
      at.postMultiply(bone);
      at.materialize();
      btTransform t;
      t.setFromOpenGLMatrix(at.elements());
      t.setOrigin(t.getOrigin() * kScale);
      capsules[size_t(i)]->setWorldTransform(t);
    }
    skinned.uniforms->setUniformValueArrayTransform(skinned.bonesUniform, skeleton.boneMatrices);
    world->stepSimulation(float(kFrameMs) / 1000.0f, 2, 1.0f / 30.0f);
    physical.world->sync(true);
    field.visual->particles.update(ms);
    float p[3];
    ballNode->getTranslation(&p[0], &p[1], &p[2]);
    const float side[3] = {1.0f, 0.0f, 0.0f};
    trail.updateVertices(p[0], p[1], p[2], 30.0f, side);
    trail.updateIndexes();
    shadow::drawBallShadow(decal, shadowConfig, *field.visual->scene, camera.get(), glm::vec3(p[0], p[1], p[2]));
    field.visual->scene->animate(ms);
  });
  for (auto& c : capsules) world->removeRigidBody(c.get());
  field.setBall(nullptr);
  physical.world->scene()->removeChild(trail.m_mesh.get());
  field.visual->scene->removeChild(decal.mesh.get());
}

}  // namespace

BENCHMARK(BM_Engine_GameUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_GameUpdate)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
