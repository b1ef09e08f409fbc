// Two measurements of the physics layer, each against Bullet used directly:
//  - SyncStep: one 1/60 s step of 200 moving boxes and 3 ghosts followed by
//    writing every box's transform into its scene node (World::stepSimulation
//    with World::sync), against the raw world stepped and its nodes written
//    by a hand loop, with the same ghost contact walk done by hand.
//  - Load: World::load of a 5 MB world file (a large static triangle mesh,
//    whose tree the importer builds, and 400 named boxes bound to scene
//    nodes) from a path, against the importer's own loadFile into a raw
//    world. Each iteration makes its world, loads the file and tears the
//    world down on both sides. The engine binds the boxes to the nodes of
//    a scene, and a world's end takes its nodes out of that scene, so each
//    iteration gets a scene of its own, made and dropped with the timer
//    paused. The raw world binds nothing, but the peer makes and drops the
//    same scene the same way: both sides then pause the timer as often and
//    load into a heap that has just seen the same 400 nodes come and go.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "qv_IndexBuffer.h"
#include "qv_Mesh.h"
#include "qv_PhysWorldWriter.h"
#include "qv_Scene.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qvphys_GhostObject.h"
#include "qvphys_World.h"

namespace {

constexpr int kBodies = 200;
constexpr int kGhosts = 3;
constexpr int kFileBoxes = 400;

typedef boost::intrusive_ptr<qv::MeshImpl> MeshPtr;

MeshPtr boxMesh(float half) {
  MeshPtr mesh(new qv::MeshImpl(1, 0));
  float v[24];
  for (int i = 0; i < 8; ++i) {
    v[i * 3] = (i & 1) ? half : -half;
    v[i * 3 + 1] = (i & 2) ? half : -half;
    v[i * 3 + 2] = (i & 4) ? half : -half;
  }
  boost::intrusive_ptr<qv::VertexArrayImpl> a(new qv::VertexArrayImpl(8, 3, qv::IVertexArray::FLOAT));
  a->set(0, 8, m3g_MemBuffer<float>(v, 24, false));
  boost::intrusive_ptr<qv::VertexBufferImpl> vb(new qv::VertexBufferImpl());
  vb->setPositions(a, 1.0f, nullptr);
  mesh->setVertexBuffer(vb);
  return mesh;
}

btVector3 bodyPosition(int i) { return btVector3(float(i % 20) * 4.0f, 0.0f, float(i / 20) * 4.0f); }
btVector3 ghostPosition(int g) { return bodyPosition(g * 37); }

struct Counter : qvphys::CollisionHandler {
  void objectCollided(qvphys::GhostObject&) override { ++calls; }
  long calls = 0;
};

void BM_Engine_SyncStep(benchmark::State& state) {
  qvphys::Manager manager(0);
  boost::intrusive_ptr<qv::SceneImpl> scene(new qv::SceneImpl());
  boost::intrusive_ptr<qvphys::World> world(new qvphys::World(manager));
  world->init(scene, btVector3(0, 0, 0));
  std::vector<qvphys::World::BodyPtr> bodies;
  for (int i = 0; i < kBodies; ++i) {
    MeshPtr node = boxMesh(0.5f);
    const btVector3 p = bodyPosition(i);
    node->setTranslation(p.getX(), p.getY(), p.getZ());
    qvphys::World::BodyPtr body = world->addRigidBox(node, 1.0f, nullptr);
    body->disableDeactivation(true);
    body->body()->setAngularVelocity(btVector3(0.3f, 0.7f, 0.1f));
    bodies.push_back(body);
  }
  Counter counter;
  qvphys::CollShape::Ptr ghostShape = qvphys::CollShape::createBoxShape(boxMesh(1.0f));
  for (int g = 0; g < kGhosts; ++g) {
    boost::intrusive_ptr<qvphys::GhostObject> ghost(
        new qvphys::GhostObject(ghostShape, &counter, qvphys::GhostObject::Modes()));
    ghost->setTranslation(ghostPosition(g));
    ghost->watchedObjects.push_back(bodies[size_t(g * 37)]);
    world->addObject(ghost);
  }
  for (auto _ : state) {
    world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  }
  benchmark::DoNotOptimize(counter.calls);
  if (counter.calls == 0) state.SkipWithError("no ghost reported a contact");
}

void BM_Peer_SyncStep(benchmark::State& state) {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btGhostPairCallback ghostPairs;
  broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, 0, 0));
  btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
  btVector3 inertia;
  shape.calculateLocalInertia(1.0f, inertia);
  std::vector<btRigidBody*> bodies;
  std::vector<MeshPtr> nodes;
  for (int i = 0; i < kBodies; ++i) {
    btTransform start(btQuaternion::getIdentity(), bodyPosition(i));
    btRigidBody* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1.0f, nullptr, &shape, inertia));
    body->setWorldTransform(start);
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setAngularVelocity(btVector3(0.3f, 0.7f, 0.1f));
    world.addRigidBody(body);
    bodies.push_back(body);
    nodes.push_back(boxMesh(0.5f));
  }
  btBoxShape ghostShape(btVector3(1, 1, 1));
  std::vector<btPairCachingGhostObject*> ghosts;
  for (int g = 0; g < kGhosts; ++g) {
    btPairCachingGhostObject* ghost = new btPairCachingGhostObject();
    ghost->setCollisionShape(&ghostShape);
    ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), ghostPosition(g)));
    world.addCollisionObject(ghost);
    ghosts.push_back(ghost);
  }
  long calls = 0;
  btManifoldArray manifolds;
  for (auto _ : state) {
    world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
    for (int i = 0; i < kBodies; ++i) {
      const btTransform& t = bodies[size_t(i)]->getWorldTransform();
      const btQuaternion q = t.getRotation();
      qv::Quat4 quat;
      quat.x = q.getX();
      quat.y = q.getY();
      quat.z = q.getZ();
      quat.w = q.getW();
      nodes[size_t(i)]->setTranslation(t.getOrigin().getX(), t.getOrigin().getY(), t.getOrigin().getZ());
      nodes[size_t(i)]->setOrientationQuat(quat);
    }
    for (int g = 0; g < kGhosts; ++g) {
      const btCollisionObject* watched = bodies[size_t(g * 37)];
      btBroadphasePairArray& pairs = ghosts[size_t(g)]->getOverlappingPairCache()->getOverlappingPairArray();
      for (int p = 0; p < pairs.size(); ++p) {
        manifolds.resize(0);
        btBroadphasePair* pair = broadphase.getOverlappingPairCache()->findPair(pairs[p].m_pProxy0, pairs[p].m_pProxy1);
        if (pair == nullptr || pair->m_algorithm == nullptr) continue;
        pair->m_algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m) {
          if (manifolds[m]->getNumContacts() > 0 &&
              (manifolds[m]->getBody0() == watched || manifolds[m]->getBody1() == watched)) {
            ++calls;
          }
        }
      }
    }
  }
  benchmark::DoNotOptimize(calls);
  if (calls == 0) state.SkipWithError("no ghost saw a contact");
  for (btPairCachingGhostObject* ghost : ghosts) {
    world.removeCollisionObject(ghost);
    delete ghost;
  }
  for (btRigidBody* body : bodies) {
    world.removeRigidBody(body);
    delete body;
  }
}

// The world file's name: a name of the process's own.
std::string worldFileName() { return "/tmp/qvphys_bench_world." + std::to_string(getpid()) + ".bullet"; }

void removeWorldFile() { std::remove(worldFileName().c_str()); }

// The 5 MB file, written once per process under a name of the process's
// own and removed at its exit: a name shared by every run would let one
// run truncate the file while another reads it, and Bullet's importer
// trusts what it reads.
const std::string& worldFilePath() {
  static std::string path;
  if (path.empty()) {
    qvtool::PhysWorldDescription d;
    qvtool::PhysBody ground;
    ground.name = "ground";
    ground.shape = "grid";
    ground.size[0] = 196;
    ground.size[1] = 1.0f;
    d.bodies.push_back(ground);
    for (int i = 0; i < kFileBoxes; ++i) {
      qvtool::PhysBody box;
      box.name = "box" + std::to_string(i);
      box.shape = "box";
      box.mass = 1.0f;
      box.position[0] = float(i % 20) * 3;
      box.position[1] = float(i / 20) * 3;
      box.position[2] = 5;
      d.bodies.push_back(box);
    }
    std::vector<uint8_t> bytes = qvtool::writePhysWorld(d);
    path = worldFileName();
    std::atexit(removeWorldFile);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) path.clear();
    if (f != nullptr) std::fclose(f);
  }
  return path;
}

// The scene whose nodes the file's boxes are bound to, by name.
boost::intrusive_ptr<qv::SceneImpl> boxScene() {
  boost::intrusive_ptr<qv::SceneImpl> scene(new qv::SceneImpl());
  for (int i = 0; i < kFileBoxes; ++i) {
    MeshPtr node = boxMesh(0.5f);
    node->setUserIDFromName(("box" + std::to_string(i)).c_str());
    scene->addChild(node);
  }
  return scene;
}

// Loads each side makes before it times any. The first loads of a process
// fault in the heap's fresh pages (each side its own count, once), and a
// timed batch is often a single load of ~100 ms: timed, that batch measured
// the process's start rather than a load, and a row's figure depended on
// whether its batch held one load or two.
constexpr int kUntimedLoads = 2;

void BM_Engine_Load(benchmark::State& state) {
  const std::string& path = worldFilePath();
  qvphys::Manager manager(0);
  size_t bodies = 0;
  size_t bound = 0;
  auto load = [&](const boost::intrusive_ptr<qv::SceneImpl>& scene) {
    boost::intrusive_ptr<qvphys::World> world(new qvphys::World(manager));
    qvphys::DataSource source(path.c_str());
    if (!world->load(scene, source)) state.SkipWithError("load failed");
    bodies = world->objects().size();
    bound = 0;
    for (const auto& object : world->objects()) bound += object->node() ? 1 : 0;
  };
  for (int i = 0; i < kUntimedLoads; ++i) load(boxScene());
  for (auto _ : state) {
    state.PauseTiming();
    boost::intrusive_ptr<qv::SceneImpl> scene = boxScene();
    state.ResumeTiming();
    load(scene);
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  if (bodies != size_t(kFileBoxes) + 1) state.SkipWithError("bodies missing");
  if (bound < size_t(kFileBoxes)) state.SkipWithError("boxes not bound to their nodes");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) {
    std::fseek(f, 0, SEEK_END);
    state.counters["file_bytes"] = double(std::ftell(f));
    std::fclose(f);
  }
}

void BM_Peer_Load(benchmark::State& state) {
  const std::string& path = worldFilePath();
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  int bodies = 0;
  auto load = [&] {
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btBulletWorldImporter importer(&world);
    if (!importer.loadFile(path.c_str())) state.SkipWithError("loadFile failed");
    bodies = importer.getNumRigidBodies();
    importer.deleteAllData();
  };
  for (int i = 0; i < kUntimedLoads; ++i) {
    boost::intrusive_ptr<qv::SceneImpl> scene = boxScene();
    load();
  }
  for (auto _ : state) {
    state.PauseTiming();
    boost::intrusive_ptr<qv::SceneImpl> scene = boxScene();
    state.ResumeTiming();
    load();
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  if (bodies != kFileBoxes + 1) state.SkipWithError("bodies missing");
}

BENCHMARK(BM_Engine_SyncStep);
BENCHMARK(BM_Peer_SyncStep);
BENCHMARK(BM_Engine_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Load)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
