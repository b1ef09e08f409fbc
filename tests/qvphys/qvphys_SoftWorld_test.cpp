// The soft-body world: the manager check, the world information it sets
// up, adding and removing soft bodies, gravity and scale, and its failure
// messages.
#include "qvphys_SoftWorld.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "qvphys_Cloth.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvphys::Exception;
using qvphys::SoftWorld;
using qvphystest::expectPhysFailure;

intrusive_ptr<qv::SceneImpl> emptyScene() { return intrusive_ptr<qv::SceneImpl>(new qv::SceneImpl()); }

// Each call makes a new mesh and a new Cloth. A test that adds the same body twice therefore has
// to keep the returned pointer and pass that, not call this again.
intrusive_ptr<qvphys::Cloth> netCloth() {
  return intrusive_ptr<qvphys::Cloth>(new qvphys::Cloth(qvphystest::makeNetMesh(), 8, 5, 0.1f));
}

class SoftWorldTest : public testing::Test {
 protected:
  // gtest destroys the fixture after the test body has returned, so the manager outlasts the
  // worlds held in the test's locals. That order matters, because a world's soft-body information
  // points at the manager's broadphase and dispatcher.
  qvphys::Manager manager{qvphys::Manager::SOFT_BODIES};
};

TEST(SoftWorldManager, PlainManagerIsRefusedWithCode2) {
  qvphys::Manager plain(0);
  // The refusal comes from the constructor: the lambda builds the world and never reaches init().
  // The same steps with the SOFT_BODIES flag succeed below, so the flag alone decides.
  expectPhysFailure([&] { intrusive_ptr<SoftWorld> w(new SoftWorld(plain)); }, Exception::NOT_SUPPORTED,
                    "Soft bodies are not supported by this Manager instance");
  qvphys::Manager soft(qvphys::Manager::SOFT_BODIES);
  intrusive_ptr<SoftWorld> world(new SoftWorld(soft));
  world->init(emptyScene(), btVector3(0, -10, 0));
  EXPECT_TRUE(world->isValid());
}

TEST_F(SoftWorldTest, InitFillsTheWorldInformation) {
  intrusive_ptr<SoftWorld> two(new SoftWorld(manager));
  two->init(emptyScene(), btVector3(0, 0, -9.8f));
  btSoftBodyWorldInfo& info = two->info();
  // The two-argument init() was given no densities, so 1.2 and 0 are its defaults. The world named
  // four passes its own values and must get those back.
  EXPECT_FLOAT_EQ(info.air_density, 1.2f);
  EXPECT_FLOAT_EQ(info.water_density, 0.0f);
  EXPECT_EQ(info.m_gravity, btVector3(0, 0, -9.8f));
  EXPECT_EQ(two->bulletWorld()->getGravity(), btVector3(0, 0, -9.8f));
  EXPECT_EQ(info.m_broadphase, manager.broadphase());
  EXPECT_EQ(info.m_dispatcher, manager.dispatcher());
  // Bullet's sparse distance field picks a cell by hash modulo the size of this table, so init()
  // has to size it before a soft body meets a rigid one.
  EXPECT_EQ(info.m_sparsesdf.cells.size(), 2383);
  EXPECT_FLOAT_EQ(info.m_sparsesdf.voxelsz, 0.25f);

  intrusive_ptr<SoftWorld> four(new SoftWorld(manager));
  four->init(intrusive_ptr<qvphys::ViewWorld>(new qvphys::QVViewWorld(emptyScene())), btVector3(0, -1, 0), 0.5f, 3.0f);
  EXPECT_FLOAT_EQ(four->info().air_density, 0.5f);
  EXPECT_FLOAT_EQ(four->info().water_density, 3.0f);
  // The first init() went through the view-world overload and this one through the scene overload,
  // so the check for a second initialisation holds across both.
  expectPhysFailure([&] { four->init(emptyScene(), btVector3(0, -1, 0)); }, Exception::INVALID_STATE,
                    "init(): world is already initialized");
}

TEST_F(SoftWorldTest, SameBodyTwiceIsListedTwiceButSimulatedOnce) {
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  world->init(emptyScene(), btVector3(0, 0, 0));
  intrusive_ptr<qvphys::Cloth> cloth = netCloth();
  world->addSoftBody(cloth);
  world->addSoftBody(cloth);
  EXPECT_EQ(world->objects().size(), 2u);
  // The cast is unchecked. It relies on init() with a scene and a gravity building a soft-rigid
  // world itself; the plain btDiscreteDynamicsWorld adopted in
  // AdoptedRigidOnlyWorldRefusesSoftBodies must not be cast like this.
  auto* bullet = static_cast<btSoftRigidDynamicsWorld*>(world->bulletWorld());
  EXPECT_EQ(bullet->getSoftBodyArray().size(), 1);
  EXPECT_EQ(cloth->model()->m_worldInfo, &world->info());
  // The mesh node joined the scene once.
  EXPECT_NE(world->scene()->find(cloth->node()->getUserID()), nullptr);
  // Two adds gave 2 list entries and 1 simulated body. The first removal leaves 1 entry and 0
  // simulated, the second 0 entries. The world information pointer follows the list and not the
  // simulation, so it changes only at the second removal.
  world->removeSoftBody(cloth);
  EXPECT_EQ(world->objects().size(), 1u);
  EXPECT_EQ(bullet->getSoftBodyArray().size(), 0);
  EXPECT_FALSE(world->busy());
  EXPECT_EQ(cloth->model()->m_worldInfo, &world->info());
  world->removeSoftBody(cloth);
  EXPECT_TRUE(world->objects().empty());
  // Listed nowhere, the body no longer depends on the world's lifetime.
  EXPECT_EQ(cloth->model()->m_worldInfo, &qvphys::defaultSoftBodyWorldInfo());
}

TEST_F(SoftWorldTest, BodyOutlivingItsWorldKeepsNoPointerIntoIt) {
  intrusive_ptr<qvphys::Cloth> cloth = netCloth();
  {
    intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
    world->init(emptyScene(), btVector3(0, -10, 0));
    // addObject() hands a soft body on to addSoftBody(), so the information pointer is set on this
    // path as well.
    world->addObject(cloth);
    EXPECT_EQ(cloth->model()->m_worldInfo, &world->info());
  }
  EXPECT_EQ(cloth->model()->m_worldInfo, &qvphys::defaultSoftBodyWorldInfo());
  // predictMotion() reads gravity through m_worldInfo. If the world's destructor had left the old
  // pointer in place, this call would read freed memory.
  cloth->model()->predictMotion(1.0f / 60.0f);
}

TEST_F(SoftWorldTest, AddObjectScalesSoftBodiesAlwaysAndPassesRigidOnesOn) {
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  world->init(emptyScene(), btVector3(0, 0, 0));
  intrusive_ptr<qvphys::Cloth> cloth = netCloth();
  EXPECT_FALSE(cloth->scaleFlag());
  world->addObject(cloth);
  // Scaled by the world's factor 1, flag set.
  EXPECT_TRUE(cloth->scaleFlag());
  EXPECT_FLOAT_EQ(cloth->scaleFactor(), 1.0f);

  intrusive_ptr<qv::MeshImpl> ballMesh = qvphystest::makeCentredBox(0.6f, 0.6f, 0.6f);
  qvphys::CollShape::Ptr shape(new qvphys::CollShape(new btSphereShape(0.3f), nullptr, true));
  intrusive_ptr<qvphys::RigidBody> ball(new qvphys::RigidBody(qvphys::CollObject::NodePtr(ballMesh), shape, 1.0f));
  world->addObject(ball);
  EXPECT_EQ(world->objects().size(), 2u);
  // Bullet keeps soft and rigid bodies in one collision object array in the order they were added,
  // so the cloth is at index 0 and the ball at index 1.
  EXPECT_EQ(world->bulletWorld()->getNumCollisionObjects(), 2);
  EXPECT_EQ(world->bulletWorld()->getCollisionObjectArray()[1], ball->body());

  intrusive_ptr<SoftWorld> scaled(new SoftWorld(manager));
  scaled->init(emptyScene(), btVector3(0, 0, 0));
  scaled->scale(0.5f, false);
  intrusive_ptr<qvphys::Cloth> small = netCloth();
  // Taken by value before the body is added, because adding scales the nodes in place; a reference
  // would compare the scaled position with half of itself. Halving a float is exact here, so the
  // comparison below needs no tolerance.
  const btVector3 corner = small->model()->m_nodes[7].m_x;
  scaled->addObject(small);
  EXPECT_EQ(small->model()->m_nodes[7].m_x, corner * 0.5f);
}

TEST_F(SoftWorldTest, GravityAndScaleReachTheSoftBodyGravity) {
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  world->init(emptyScene(), btVector3(0, -10, 0));
  world->scale(2.0f, false);
  // The world's factor goes into the soft bodies' gravity only: -10 times 2 gives -20 in the
  // information, while the Bullet world keeps -10 for the rigid bodies.
  EXPECT_EQ(world->bulletWorld()->getGravity(), btVector3(0, -10, 0));
  EXPECT_EQ(world->info().m_gravity, btVector3(0, -20, 0));

  intrusive_ptr<SoftWorld> flagged(new SoftWorld(manager));
  flagged->init(emptyScene(), btVector3(0, 0, 0));
  flagged->scale(2.0f, true);
  // The opposite order to the first half: the factor is already 2 when the gravity arrives, so
  // setGravity() has to multiply -3 to -6 itself. Above, scale() had to recompute a gravity set
  // earlier.
  flagged->setGravity(btVector3(0, 0, -3));
  EXPECT_EQ(flagged->bulletWorld()->getGravity(), btVector3(0, 0, -3));
  EXPECT_EQ(flagged->info().m_gravity, btVector3(0, 0, -6));
}

TEST_F(SoftWorldTest, RemoveOnAWorldNeverInitialisedDoesNothing) {
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  intrusive_ptr<qvphys::Cloth> cloth = netCloth();
  // Unlike addSoftBody(), setGravity() and scale(), which throw NULL_MODEL without a Bullet world,
  // removal returns quietly.
  world->removeSoftBody(cloth);
  EXPECT_TRUE(world->objects().empty());
}

struct SoftWorldFailure {
  const char* name;
  bool initialised;
  // A plain function pointer, so the lambdas in the table can capture nothing and get the world as
  // their argument.
  void (*call)(SoftWorld&);
  Exception::Code code;
  const char* message;
};

// The fixture already derives from testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class SoftWorldFailures : public SoftWorldTest, public testing::WithParamInterface<SoftWorldFailure> {};

TEST_P(SoftWorldFailures, ThrowTheirCodeAndMessage) {
  const SoftWorldFailure& c = GetParam();
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  if (c.initialised) world->init(emptyScene(), btVector3(0, 0, 0));
  expectPhysFailure([&] { c.call(*world); }, c.code, c.message);
  // A call that throws must not leave the world marked busy.
  EXPECT_FALSE(world->busy());
}

// A cloth whose build failed keeps no Bullet object.
struct ModelLess : qvphys::SoftBody {
  // The null node and the missing build step leave model() null, which the table's two
  // WithoutModel rows depend on.
  ModelLess() : qvphys::SoftBody(NodePtr(), CLOTH) {}
};

// Each row breaks one condition, and the message shows which check came first. addObject() asks a
// body for its type before anything else, so a body without a model fails in type(), whereas
// addSoftBody() tests the model itself. With no Bullet world, addObject() reports addSoftBody()'s
// message because it forwards to it. The init() row starts uninitialised, since otherwise
// INVALID_STATE would come first.
const SoftWorldFailure kSoftWorldFailures[] = {
    {"AddWithoutWorld", false, [](SoftWorld& w) { w.addSoftBody(netCloth()); }, Exception::NULL_MODEL,
     "addSoftBody(): null world model pointer"},
    {"AddNull", true, [](SoftWorld& w) { w.addSoftBody(nullptr); }, Exception::INVALID_ARGUMENT,
     "addSoftBody(): null pointer passed"},
    {"AddWithoutModel", true, [](SoftWorld& w) { w.addSoftBody(new ModelLess()); }, Exception::INVALID_ARGUMENT,
     "addSoftBody(): no model is assigned to this soft body object"},
    {"AddObjectNull", true, [](SoftWorld& w) { w.addObject(nullptr); }, Exception::INVALID_ARGUMENT,
     "addObject(): null pointer passed"},
    {"AddObjectWithoutModel", true, [](SoftWorld& w) { w.addObject(new ModelLess()); }, Exception::NULL_MODEL,
     "type(): null model pointer"},
    {"AddObjectWithoutWorld", false, [](SoftWorld& w) { w.addObject(netCloth()); }, Exception::NULL_MODEL,
     "addSoftBody(): null world model pointer"},
    {"RemoveNull", true, [](SoftWorld& w) { w.removeSoftBody(nullptr); }, Exception::INVALID_ARGUMENT,
     "removeSoftBody(): null pointer passed"},
    {"SetGravityWithoutWorld", false, [](SoftWorld& w) { w.setGravity(btVector3(0, 0, 0)); }, Exception::NULL_MODEL,
     "setGravity(): null world model pointer"},
    {"ScaleWithoutWorld", false, [](SoftWorld& w) { w.scale(2.0f, true); }, Exception::NULL_MODEL,
     "scale(): null world model pointer"},
    {"InfoWithoutWorld", false, [](SoftWorld& w) { w.info(); }, Exception::NULL_MODEL,
     "info(): null world model pointer"},
    {"InitWithOtherViewWorld", false,
     [](SoftWorld& w) { w.init(intrusive_ptr<qvphys::ViewWorld>(), btVector3(0, 0, 0)); }, Exception::INVALID_ARGUMENT,
     "init(): wrong view pointer provided"},
};

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, SoftWorldFailures, testing::ValuesIn(kSoftWorldFailures),
                         [](const testing::TestParamInfo<SoftWorldFailure>& info) { return info.param.name; });

TEST_F(SoftWorldTest, AdoptedRigidOnlyWorldRefusesSoftBodies) {
  // Declared before the SoftWorld that adopts its address, so it is destroyed after it.
  btDiscreteDynamicsWorld rigid(manager.dispatcher(), manager.broadphase(), manager.solver(), manager.configuration());
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  world->init(emptyScene(), &rigid);
  // The manager supports soft bodies and init() accepts the rigid world, so the refusal comes only
  // when a call needs soft-body support. It also comes before the body is listed, as the empty
  // list below shows.
  expectPhysFailure([&] { world->addSoftBody(netCloth()); }, Exception::NOT_SUPPORTED,
                    "addSoftBody(): the Bullet world does not support soft bodies");
  expectPhysFailure([&] { world->info(); }, Exception::NOT_SUPPORTED,
                    "info(): the Bullet world does not support soft bodies");
  EXPECT_TRUE(world->objects().empty());
}

TEST_F(SoftWorldTest, ScaleKeepsTheFactorWhenThereIsNoWorld) {
  intrusive_ptr<SoftWorld> world(new SoftWorld(manager));
  expectPhysFailure([&] { world->scale(3.0f, true); }, Exception::NULL_MODEL, "scale(): null world model pointer");
  // scale() stores the factor before it looks for the Bullet world, so 3 stays in place although
  // the call threw.
  EXPECT_FLOAT_EQ(world->worldScale(), 3.0f);
}

}  // namespace
