// The goal net's frame: one step of the soft-rigid world with the 8 x 5
// net cloth, plus the skin update of its bones (World::stepSimulation
// syncs the cloth), against the same patch stepped in a raw Bullet
// btSoftRigidDynamicsWorld as Bullet users write it. And the per-frame
// skin update of a cloth with the full 42 bones, on its own.
#include <benchmark/benchmark.h>

#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "qvphys_Cloth.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_SoftWorld.h"

namespace {

using boost::intrusive_ptr;

constexpr float kStep = 1.0f / 60.0f;

// Built as the field loader builds the goal net.
intrusive_ptr<qvphys::Cloth> goalNet(qvphys::SoftWorld& world, int32_t resolutionA, int32_t resolutionB) {
  qvphys::ClothInitializer in;
  in.worldInfo = &world.info();
  in.mesh = qvphystest::makeNetMesh();
  in.resolutionA = resolutionA;
  in.resolutionB = resolutionB;
  in.mass = 0.1f;
  in.rectify = true;
  in.fixedBandLowA = 0.19f;
  in.fixedBandHighA = 0.19f;
  in.fixedBandHighB = 0.25f;
  intrusive_ptr<qvphys::Cloth> net(new qvphys::Cloth(in));
  net->clip(qvphys::Cloth::Corners::fromBits(15));
  net->clip(qvphys::Cloth::Sides::fromBits(15));
  net->model()->m_cfg.kCHR = 1.0f;
  net->model()->m_cfg.kSRHR_CL = 1.0f;
  net->generateBendingConstraints(2, qvphys::Material{0.25f, 0.25f, 1.0f, 1});
  net->clusterize(0, true, true, false, true);
  world.addObject(net);
  return net;
}

void BM_Engine_ClothStep(benchmark::State& state) {
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
  world->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, -9.8f, 0));
  intrusive_ptr<qvphys::Cloth> net = goalNet(*world, 8, 5);
  for (auto _ : state) {
    world->stepSimulation(kStep, 1, kStep);
    benchmark::DoNotOptimize(net->skinAnimator()->offsets()[0]);
  }
}

void BM_Peer_ClothStep(benchmark::State& state) {
  // The corners the engine's cloth found, so both patches are the same.
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> shapeWorld(new qvphys::SoftWorld(manager));
  shapeWorld->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, 0, 0));
  const btSoftBody* shaped = goalNet(*shapeWorld, 8, 5)->model();
  const btVector3 c00 = shaped->m_nodes[0].m_x, c10 = shaped->m_nodes[7].m_x;
  const btVector3 c01 = shaped->m_nodes[32].m_x, c11 = shaped->m_nodes[39].m_x;

  btSoftBodyRigidBodyCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btAxisSweep3 broadphase(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), 32766);
  btSequentialImpulseConstraintSolver solver;
  btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, -9.8f, 0));
  btSoftBodyWorldInfo& info = world.getWorldInfo();
  info.m_broadphase = &broadphase;
  info.m_dispatcher = &dispatcher;
  info.m_gravity = btVector3(0, -9.8f, 0);
  info.m_sparsesdf.Initialize();

  btSoftBody* net = btSoftBodyHelpers::CreatePatch(info, c00, c10, c01, c11, 8, 5, 0, true);
  net->setTotalMass(0.1f, false);
  for (int a = 0; a < 8; ++a) {
    net->setMass(a, 0);
    net->setMass(a + 4 * 8, 0);
  }
  for (int b = 0; b < 5; ++b) {
    net->setMass(b * 8, 0);
    net->setMass(7 + b * 8, 0);
  }
  net->m_cfg.kCHR = 1.0f;
  net->m_cfg.kSRHR_CL = 1.0f;
  btSoftBody::Material* material = net->appendMaterial();
  material->m_kLST = 0.25f;
  material->m_kAST = 0.25f;
  material->m_kVST = 1.0f;
  material->m_flags = 1;
  net->generateBendingConstraints(2, material);
  net->m_cfg.collisions = btSoftBody::fCollision::CL_RS | btSoftBody::fCollision::CL_SS;
  net->generateClusters(0, 8192);
  for (int c = 0; c < net->m_clusters.size(); ++c) {
    for (int n = 0; n < net->m_clusters[c]->m_nodes.size(); ++n) {
      if (net->m_clusters[c]->m_nodes[n]->m_im == 0) net->m_clusters[c]->m_collide = false;
    }
  }
  world.addSoftBody(net);
  for (auto _ : state) {
    world.stepSimulation(kStep, 1, kStep);
    benchmark::DoNotOptimize(net->m_nodes[20].m_x);
  }
  world.removeSoftBody(net);
  delete net;
  info.m_sparsesdf.Reset();
}

// A 10 x 10 cloth has the full 42 bones: each frame moves every bone to
// its node and uploads the 42 offsets.
void BM_Engine_SkinUpdate42(benchmark::State& state) {
  qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
  world->init(intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()), btVector3(0, -9.8f, 0));
  intrusive_ptr<qvphys::Cloth> net = goalNet(*world, 10, 10);
  if (net->boneCount() != 42) state.SkipWithError("the cloth has fewer than 42 bones");
  for (int i = 0; i < 10; ++i) world->stepSimulation(kStep, 1, kStep);
  for (auto _ : state) {
    net->sync(true);
    benchmark::DoNotOptimize(net->skinAnimator()->offsets()[3 * 41]);
  }
}

}  // namespace

BENCHMARK(BM_Engine_ClothStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_ClothStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_SkinUpdate42)->Unit(benchmark::kMicrosecond);
