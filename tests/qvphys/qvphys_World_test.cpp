/*
 * Drives the physics wrapper around Bullet from outside: bodies bound to scene nodes, world files,
 * collision queries, ghost triggers, debug lines, constraints and the queue of deferred reports.
 * Most tests place box meshes, hand them to a world, advance it in fixed steps of 1/60 s and then
 * compare the scene node with Bullet's own state. World files are written from a few lines of text
 * and loaded back, so a loading test covers the writer as well as the loader. The allocation
 * counter, the engine heap's failure hook and the callback queue are process-wide, so a test has
 * to leave them as it found them for the tests that follow.
 */
#include "qvphys_World.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>

#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <LinearMath/btDefaultMotionState.h>
#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "ozm_Memory.h"
#include "qv_Camera.h"
#include "qv_PhysWorldWriter.h"
#include "qv_Scene.h"
#include "qv_Set.h"
#include "qv_ViewportCleaner.h"
#include "qvphys_GhostObject.h"
#include "qvphys_TestSupport.h"
#include "qvphys_View.h"

using qvphys::CollObject;
using qvphys::CollShape;
using qvphys::Exception;
using qvphys::GhostObject;
using qvphys::Manager;
using qvphys::RigidBody;
using qvphys::World;
using qvphystest::makeCentredBox;
using qvphystest::MeshPtr;

// Counts the C++ heap allocations of this test program (the engine heap has
// its own hook, ozm_memory_failAfter). Under AddressSanitizer, which keeps
// its own operator new for the libraries, the count is not taken.
#if defined(__SANITIZE_ADDRESS__)
#define QVPHYS_COUNT_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVPHYS_COUNT_NEW 0
#endif
#endif
#ifndef QVPHYS_COUNT_NEW
// Reached whenever no branch above chose a value, which includes a compiler that has __has_feature
// but builds without the sanitizer.
#define QVPHYS_COUNT_NEW 1
#endif

// Read as a difference around the measured call, because gtest and the test's own setup allocate
// too. Without the hooks below it stays 0, and such a comparison then says nothing about
// allocations.
static size_t g_newCalls = 0;
#if QVPHYS_COUNT_NEW
// Called through volatile pointers so that the compiler does not pair the
// C library calls with the operators' callers.
static void* (*volatile g_allocate)(size_t) = std::malloc;
static void (*volatile g_release)(void*) = std::free;
// Replaces the global operator for the whole program. The library's default array form calls this
// one, so vectors, strings and new[] are counted alike.
void* operator new(size_t size) {
  ++g_newCalls;
  // malloc may answer null for 0 bytes, but operator new has to return a non-null pointer, so an
  // empty request becomes one byte.
  void* p = g_allocate(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// The memory came from malloc, so both forms of delete must end in free. The sized form ignores
// its size because free needs none.
void operator delete(void* p) noexcept { g_release(p); }
void operator delete(void* p, size_t) noexcept { g_release(p); }
#endif

namespace {

typedef boost::intrusive_ptr<qv::SceneImpl> ScenePtr;

// Makes a cube with edges of the given size whose user ID comes from the name. With a null scene
// the node stays unattached, which suits tests where the world itself puts the node into the
// scene.
MeshPtr namedBox(const ScenePtr& scene, const char* name, float size = 1.0f) {
  MeshPtr mesh = makeCentredBox(size, size, size);
  mesh->setUserIDFromName(name);
  if (scene) scene->addChild(mesh);
  return mesh;
}

// Turns the text form of a world into the bytes of a world file. A body line gives name, shape,
// three sizes, mass and position: "body alpha box 1 1 1 1 0 5 0" is a unit box of mass 1 at y = 5.
// A parse error is reported with the parser's message but does not stop the test, since EXPECT
// cannot leave a function that returns a value.
std::vector<uint8_t> worldFile(const std::string& text) {
  qvtool::PhysWorldDescription d;
  std::string error;
  EXPECT_TRUE(qvtool::parsePhysWorld(text, d, error)) << error;
  return qvtool::writePhysWorld(d);
}

// Holds the manager, scene and world that a test works with. The world is built but not
// initialised: tests that add bodies by hand call init, while the file tests leave that to load.
class WorldTest : public ::testing::Test {
 protected:
  WorldTest() : manager(0), scene(new qv::SceneImpl()), world(new World(manager)) {}
  // The world was built on the manager and uses the scene, so it is released before either of them
  // is destroyed. Declaring it last gives the same order.
  ~WorldTest() override { world.reset(); }
  void init(const btVector3& gravity = btVector3(0, -10, 0)) { world->init(scene, gravity); }

  Manager manager;
  ScenePtr scene;
  boost::intrusive_ptr<World> world;
};

// ---- rigid bodies and motion states

TEST_F(WorldTest, ScaledBodyWritesOriginOverScaleIntoNodeEveryStep) {
  // With a factor of 2, Bullet's coordinates are twice the node's, so an origin at y = 8 must show
  // up in the node as y = 4. The check runs after every step, not just at the end.
  init();
  MeshPtr node = namedBox(nullptr, "ball");
  node->setTranslation(1, 5, 2);
  boost::intrusive_ptr<RigidBody> body(new RigidBody(MeshPtr(node), CollShape::createBoxShape(node), 1.0f));
  body->scale(2.0f, true);
  world->addRigidBody(body, nullptr);
  ASSERT_TRUE(body->motionState());
  EXPECT_EQ(body->motionState()->scale(), 2.0f);
  for (int step = 0; step < 20; ++step) {
    // The time passed equals the fixed step, so each call makes exactly one internal step.
    world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
    const btVector3 o = body->body()->getWorldTransform().getOrigin();
    float x, y, z;
    node->getTranslation(&x, &y, &z);
    EXPECT_NEAR(x, o.getX() / 2, 1e-6);
    EXPECT_NEAR(y, o.getY() / 2, 1e-6);
    EXPECT_NEAR(z, o.getZ() / 2, 1e-6);
    m3g_MemBuffer<float> s(3);
    node->getScale(s);
    // The factor applies to distances. The node's own scale must stay 1, or the mesh would be
    // drawn at the wrong size.
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 1.0f);
  }
  float y;
  node->getTranslation(nullptr, &y, nullptr);
  EXPECT_LT(y, 5.0f);  // it fell
}

// The body is never added to the world and no step is made, so the node can only turn if
// setRotation writes to it directly.
TEST_F(WorldTest, SetRotationTurnsNodeAboutY) {
  init();
  MeshPtr node = namedBox(nullptr, "turner");
  boost::intrusive_ptr<RigidBody> body(new RigidBody(MeshPtr(node), CollShape::createBoxShape(node), 0.0f));
  // This quaternion is (0, sin 45°, 0, cos 45°), a turn of 90 degrees about y. The node reports
  // its angle in degrees.
  body->setRotation(btQuaternion(0, 0.7071068f, 0, 0.7071068f));
  float angle, ax, ay, az;
  node->getOrientation(angle, ax, ay, az);
  EXPECT_NEAR(angle, 90.0f, 1e-3);
  EXPECT_NEAR(ay, 1.0f, 1e-5);
}

// Bullet calls the motion state for moving bodies in each step, so the write must not depend on
// free memory. No world is needed: the state is built and called by hand.
TEST_F(WorldTest, MotionStateWriteAllocatesNothing) {
  MeshPtr node = namedBox(nullptr, "n");
  btTransform start;
  start.setIdentity();
  boost::intrusive_ptr<RigidBody::MotionState> state(new RigidBody::MotionState(MeshPtr(node), start, 2.0f));
  btTransform t(btQuaternion(btVector3(0, 1, 0), 0.5f), btVector3(2, 4, 6));
  // Both heaps are sampled just before the call: live blocks for the engine heap, the number of
  // calls for operator new.
  const int32_t liveBlocks = ozm_memory_live_blocks();
  const size_t newCalls = g_newCalls;
  // From here on the next allocation on the engine heap fails, so a write that needed one could
  // not succeed unnoticed.
  ozm_memory_failAfter(0);
  state->setWorldTransform(t);
  // The hook is global. It is switched off before the assertions and before anything else in the
  // program needs the engine heap.
  ozm_memory_failAfter(-1);
  EXPECT_EQ(g_newCalls, newCalls);
  EXPECT_EQ(ozm_memory_live_blocks(), liveBlocks);
  float x, y, z;
  node->getTranslation(&x, &y, &z);
  // (2, 4, 6) divided by the factor 2 gives (1, 2, 3). These values are exact in floating point,
  // so no tolerance is needed.
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 3.0f);
}

// Arguments are in node units and getTransform answers in Bullet units. With factor 2, (1, 2, 3)
// becomes (2, 4, 6), and moving by 1 along x adds 2, which gives x = 4.
TEST_F(WorldTest, SetTranslationAndTranslateUseScaleFactor) {
  init();
  MeshPtr node = namedBox(nullptr, "mover");
  boost::intrusive_ptr<RigidBody> body(new RigidBody(MeshPtr(node), CollShape::createBoxShape(node), 0.0f));
  body->scale(2.0f, true);
  body->setTranslation(btVector3(1, 2, 3));
  EXPECT_EQ(body->getTransform().getOrigin(), btVector3(2, 4, 6));
  body->translate(btVector3(1, 0, 0));
  EXPECT_EQ(body->getTransform().getOrigin(), btVector3(4, 4, 6));
}

// ---- the manager

TEST(ManagerTest, BroadphaseByFlags) {
  // Reaches a protected member of the sweep. Naming it through a derived class satisfies the
  // access check, yet the resulting pointer to member has the base class's type, so it can be
  // applied to a plain btAxisSweep3 without a cast.
  struct SweepPeek : btAxisSweep3 {
    static unsigned short handles(btAxisSweep3* s) { return s->*(&SweepPeek::m_maxHandles); }
  };
  Manager soft(Manager::SOFT_BODIES);
  btAxisSweep3* sweep = dynamic_cast<btAxisSweep3*>(soft.broadphase());
  // Stops the test when the cast failed, because the lines below use the pointer.
  ASSERT_NE(sweep, nullptr);
  // 32766 handles asked for; the sweep keeps one more as its sentinel.
  EXPECT_EQ(SweepPeek::handles(sweep), 32766 + 1);
  btVector3 lo, hi;
  sweep->getBroadphaseAabb(lo, hi);
  EXPECT_EQ(lo, btVector3(-1000, -1000, -1000));
  EXPECT_EQ(hi, btVector3(1000, 1000, 1000));
  // Without the flag the manager picks the dynamic tree, which has no fixed world bounds and no
  // handle limit to check.
  Manager plain(0);
  EXPECT_NE(dynamic_cast<btDbvtBroadphase*>(plain.broadphase()), nullptr);
  EXPECT_TRUE(plain.owns());
}

// ---- world files

class WorldFileTest : public WorldTest {
 protected:
  // The source takes the vector's pointer and length, so the bytes must live through the call. A
  // temporary passed by a test does, as it lasts until the end of the full expression.
  bool load(const std::vector<uint8_t>& bytes) {
    qvphys::DataSource source(bytes.data(), int(bytes.size()));
    return world->load(scene, source);
  }
};

// The loader lists bodies from the last in the file to the first. Lookup by name and lookup by ID
// must both lead to the same entry, the ID being the one made from the name.
TEST_F(WorldFileTest, BodiesBindToNodesOfTheirNamesInReverseOrder) {
  MeshPtr a = namedBox(scene, "alpha"), b = namedBox(scene, "beta"), c = namedBox(scene, "gamma");
  std::vector<uint8_t> file = worldFile(
      "body alpha box 1 1 1 1 0 5 0\n"
      "body beta sphere 1 1 1 1 3 5 0\n"
      "body gamma box 2 2 2 0 0 0 0\n"
      "body orphan box 1 1 1 1 9 9 9\n");
  ASSERT_TRUE(load(file));
  ASSERT_EQ(world->objects().size(), 4u);
  const char* names[] = {"orphan", "gamma", "beta", "alpha"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(world->objects()[size_t(i)]->name(), names[i]);
    EXPECT_EQ(world->getCollObjectByName(names[i]), world->objects()[size_t(i)]);
    EXPECT_EQ(world->getCollObjectByID(qv::makeIdByString(names[i])), world->objects()[size_t(i)]);
  }
  EXPECT_EQ(world->getCollObjectByName("alpha")->node(), a);
  EXPECT_EQ(world->getCollObjectByName("beta")->node(), b);
  // No node in the scene is called "orphan". The body is still created and listed, but it reports
  // itself as not valid.
  EXPECT_FALSE(world->getCollObjectByName("orphan")->isValid());
  EXPECT_TRUE(world->getCollObjectByName("gamma")->isValid());
  // A body without a node is never synchronised; the others follow.
  world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  world->sync(true);
  float y;
  a->getTranslation(nullptr, &y, nullptr);
  EXPECT_LT(y, 5.0f);
}

// The parameter is the shape word of the body line.
class WorldFileShapes : public ::testing::TestWithParam<const char*> {};

TEST_P(WorldFileShapes, EveryShapeTheWriterMakesLoads) {
  Manager manager(0);
  ScenePtr scene(new qv::SceneImpl());
  boost::intrusive_ptr<World> world(new World(manager));
  // One set of numbers has to suit every shape: for the plane they are the normal, which must not
  // be zero, and for the others they are sizes. The mass is 0 because the parser refuses a plane
  // with mass.
  std::vector<uint8_t> file = worldFile(std::string("body thing ") + GetParam() + " 2 3 2 0 0 0 0\n");
  qvphys::DataSource source(file.data(), int(file.size()));
  ASSERT_TRUE(world->load(scene, source));
  ASSERT_EQ(world->objects().size(), 1u);
  EXPECT_NE(world->objects()[0]->model()->getCollisionShape(), nullptr);
}

// "compound" is missing because it also needs part lines after the body line; a test of its own
// covers it.
INSTANTIATE_TEST_SUITE_P(Kinds, WorldFileShapes,
                         ::testing::Values("box", "sphere", "cylinder", "capsule", "cone", "grid", "plane"));

// A compound body keeps its parts where the file put them in its frame, and
// a plane body is a static plane through its origin.
TEST_F(WorldFileTest, CompoundAndPlaneBodiesLoadWithTheirParts) {
  // A part line gives shape, three sizes, the offset in the body's frame and, optionally, a
  // rotation as a quaternion x, y, z, w.
  ASSERT_TRUE(
      load(worldFile("body ground plane 0 0 2 0 0 0 5\n"
                     "body frame compound 0 0 0 0 1 2 3\n"
                     "part box 2 4 6 -10 0 0\n"
                     "part cylinder 2 8 2 10 0 0 0.7071068 0 0 0.7071068\n")));
  const btCollisionShape* ground = world->getCollObjectByName("ground")->model()->getCollisionShape();
  // The shape type is asserted before the static_cast below, which would not notice a wrong type.
  ASSERT_EQ(ground->getShapeType(), STATIC_PLANE_PROXYTYPE);
  const btStaticPlaneShape* plane = static_cast<const btStaticPlaneShape*>(ground);
  // The file's normal (0, 0, 2) arrives normalised. The constant is 0 because the height of 5
  // belongs to the body's position and not to the shape.
  EXPECT_EQ(plane->getPlaneNormal(), btVector3(0, 0, 1));
  EXPECT_EQ(plane->getPlaneConstant(), 0.0f);
  const boost::intrusive_ptr<qvphys::CollObject> frame = world->getCollObjectByName("frame");
  EXPECT_EQ(frame->getTransform().getOrigin(), btVector3(1, 2, 3));
  ASSERT_EQ(frame->model()->getCollisionShape()->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(frame->model()->getCollisionShape());
  ASSERT_EQ(compound->getNumChildShapes(), 2);
  EXPECT_EQ(compound->getChildShape(0)->getShapeType(), BOX_SHAPE_PROXYTYPE);
  EXPECT_EQ(compound->getChildTransform(0).getOrigin(), btVector3(-10, 0, 0));
  EXPECT_EQ(compound->getChildShape(1)->getShapeType(), CYLINDER_SHAPE_PROXYTYPE);
  // The cylinder's long axis (y) turned upright (z).
  const btVector3 axis = compound->getChildTransform(1).getBasis() * btVector3(0, 1, 0);
  // The quaternion is a turn of 90 degrees about x, which takes y to z.
  EXPECT_NEAR(axis.getZ(), 1.0f, 1e-6);
  btVector3 low, high;
  compound->getAabb(btTransform::getIdentity(), low, high);
  // The cylinder is 8 long, so once upright it reaches z = 4, while the box, 6 high, reaches 3.
  // Had the rotation been lost, the top would lie at 3. The identity transform keeps the body's
  // own offset out of the result, and the tolerance leaves room for collision margins.
  EXPECT_NEAR(high.getZ(), 4.0f, 0.1f);
}

TEST(WorldFileDescription, PartsBelongToACompoundAndACompoundNeedsOne) {
  qvtool::PhysWorldDescription d;
  std::string error;
  // A part needs a compound body before it: the first text has no body at all, and the next has
  // one of another shape.
  EXPECT_FALSE(qvtool::parsePhysWorld("part box 1 1 1 0 0 0\n", d, error));
  EXPECT_FALSE(qvtool::parsePhysWorld("body b box 1 1 1 0 0 0 0\npart box 1 1 1 0 0 0\n", d, error));
  EXPECT_FALSE(qvtool::parsePhysWorld("body c compound 0 0 0 0 0 0 0\n", d, error));
  EXPECT_NE(error.find("compound body c has no part"), std::string::npos) << error;
  // A grid may be a body of its own but not a part of a compound.
  EXPECT_FALSE(qvtool::parsePhysWorld("body c compound 0 0 0 0 0 0 0\npart grid 2 1 0 0 0 0\n", d, error));
  // A plane needs a normal of non-zero length.
  EXPECT_FALSE(qvtool::parsePhysWorld("body p plane 0 0 0 0 0 0 0\n", d, error));
  // A plane is static, so a mass of 5 is refused.
  EXPECT_FALSE(qvtool::parsePhysWorld("body p plane 0 0 1 5 0 0 0\n", d, error));
}

// As the list runs backwards through the file, the second twin, at x = 7, takes index 0, and the
// lookup by name returns that entry.
TEST_F(WorldFileTest, TwoBodiesOfOneNameAreBothListedAndTheLaterIsFound) {
  namedBox(scene, "twin");
  ASSERT_TRUE(load(worldFile("body twin box 1 1 1 1 0 0 0\nbody twin box 1 1 1 1 7 0 0\n")));
  ASSERT_EQ(world->objects().size(), 2u);
  EXPECT_EQ(world->getCollObjectByName("twin"), world->objects()[0]);
  EXPECT_NEAR(world->objects()[0]->getTransform().getOrigin().getX(), 7.0f, 1e-6);
}

// Which scene node a loaded body is bound to: the object the scene's own
// search by name finds first, kept only when it is a scene node.
struct BindingCase {
  const char* label;
  // Builds the scene; returns the objects the expectations name.
  std::function<std::vector<boost::intrusive_ptr<qv::QVBaseImpl>>(const ScenePtr&)> build;
  // Index into what build returned, or -1 for a body without a node.
  int expected;
};

// Lets gtest print the label of a failing case instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BindingCase& c) { return out << c.label; }

class WorldFileBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(WorldFileBinding, BodyTakesTheNodeTheScenesSearchFindsFirst) {
  Manager manager(0);
  ScenePtr scene(new qv::SceneImpl());
  boost::intrusive_ptr<World> world(new World(manager));
  const std::vector<boost::intrusive_ptr<qv::QVBaseImpl>> made = GetParam().build(scene);
  // Searched before loading, so the comparison below uses the scene as the case built it.
  const boost::intrusive_ptr<qv::QVBaseImpl> searched = scene->findByName("target");
  // Reversed by the loader, this gives indices 0 and 2 to the two targets and index 1 to the
  // bystander, which matches no object in any case.
  std::vector<uint8_t> file = worldFile(
      "body target box 1 1 1 1 0 0 0\n"
      "body bystander box 1 1 1 1 5 0 0\n"
      "body target box 1 1 1 1 9 0 0\n");
  qvphys::DataSource source(file.data(), int(file.size()));
  const int32_t children = scene->getChildCount();
  ASSERT_TRUE(world->load(scene, source));
  ASSERT_EQ(world->objects().size(), 3u);
  // A node the search finds is in the scene already: none is added.
  EXPECT_EQ(scene->getChildCount(), children);
  // The raw pointer stays valid because the vector of built objects holds a reference to each of
  // them.
  const qv::QVBaseImpl* expected = GetParam().expected < 0 ? nullptr : made[size_t(GetParam().expected)].get();
  // Both bodies of the name get the same node, and it is the one the
  // scene's search gives.
  for (size_t i : {size_t(0), size_t(2)}) {
    EXPECT_EQ(world->objects()[i]->name(), "target");
    EXPECT_EQ(world->objects()[i]->node().get(), expected) << "body " << i;
  }
  // Ties the table to the scene itself: the hand-written expectation must equal what the scene's
  // search found, or null when that object is not a node.
  EXPECT_EQ(qvphys::isSceneNode(searched.get()) ? searched.get() : nullptr, expected);
  EXPECT_EQ(world->objects()[1]->node(), nullptr);
  if (expected != nullptr) {
    EXPECT_EQ(expected->getUserID(), qv::makeIdByString("target"));
  }
}

// Names an object without attaching it anywhere. It serves vertex buffers and arrays, which
// already hang below a mesh, and the scene itself.
boost::intrusive_ptr<qv::QVBaseImpl> named(const boost::intrusive_ptr<qv::QVBaseImpl>& object, const char* name) {
  object->setUserIDFromName(name);
  return object;
}

// Names a node, attaches it to the parent and returns it as the base type that the result list
// holds. The order of calls is the order of insertion, which decides what the search meets first.
boost::intrusive_ptr<qv::QVBaseImpl> child(const boost::intrusive_ptr<qv::SetImpl>& parent,
                                           const boost::intrusive_ptr<qv::SceneNodeImpl>& node, const char* name) {
  node->setUserIDFromName(name);
  parent->addChild(node);
  return node;
}

// The order of its entries matters, because the expected value of a case is an index into it.
typedef std::vector<boost::intrusive_ptr<qv::QVBaseImpl>> Made;

INSTANTIATE_TEST_SUITE_P(
    Table, WorldFileBinding,
    ::testing::Values(
        BindingCase{"NoObjectOfTheName",
                    [](const ScenePtr& s) { return Made{child(s, makeCentredBox(1, 1, 1), "other")}; }, -1},
        // Children are searched from the last added to the first.
        BindingCase{
            "TwoNodesOfTheNameTheLaterAdded",
            [](const ScenePtr& s) {
              // A braced list is evaluated from left to right, so the entry at index 1 is the
              // child added last.
              return Made{child(s, makeCentredBox(1, 1, 1), "target"), child(s, makeCentredBox(1, 1, 1), "target")};
            },
            1},
        // A group is searched through, depth first, before earlier siblings.
        BindingCase{"NodeInsideALaterGroup",
                    [](const ScenePtr& s) {
                      // The group is added after the plain target, so its content is searched
                      // first. The mesh inside it has index 2 and wins over the sibling at index
                      // 0.
                      boost::intrusive_ptr<qv::SetImpl> group(new qv::SetImpl());
                      Made made{child(s, makeCentredBox(1, 1, 1), "target"), child(s, group, "group")};
                      made.push_back(child(group, makeCentredBox(1, 1, 1), "target"));
                      return made;
                    },
                    2},
        BindingCase{"GroupOfTheNameBeforeItsChildren",
                    [](const ScenePtr& s) {
                      // A group is itself a scene node and is compared before its children, so the
                      // body is bound to the group and not to the mesh inside.
                      boost::intrusive_ptr<qv::SetImpl> group(new qv::SetImpl());
                      Made made{child(s, group, "target")};
                      made.push_back(child(group, makeCentredBox(1, 1, 1), "target"));
                      return made;
                    },
                    0},
        // An object that is no node, found first, leaves the body without one.
        BindingCase{"VertexBufferOfALaterMeshHidesTheNode",
                    [](const ScenePtr& s) {
                      // The mesh added later is searched first, and its vertex buffer carries the
                      // name. That hit ends the search, so the proper node at index 0 is not tried
                      // and the body gets none.
                      Made made{child(s, makeCentredBox(1, 1, 1), "target")};
                      MeshPtr mesh = makeCentredBox(1, 1, 1);
                      made.push_back(child(s, mesh, "other"));
                      made.push_back(named(mesh->getVertexBuffer(), "target"));
                      return made;
                    },
                    -1},
        BindingCase{"VertexBufferOfAnEarlierMeshDoesNot",
                    [](const ScenePtr& s) {
                      // The same objects in the opposite order: the node is now added last and
                      // found before the buffer of the earlier mesh.
                      MeshPtr mesh = makeCentredBox(1, 1, 1);
                      Made made{child(s, mesh, "other"), named(mesh->getVertexBuffer(), "target")};
                      made.push_back(child(s, makeCentredBox(1, 1, 1), "target"));
                      return made;
                    },
                    2},
        BindingCase{"VertexArrayBelowTheNodeOfTheName",
                    [](const ScenePtr& s) {
                      // The mesh is compared before the objects it refers to, so the array of the
                      // same name below it does no harm.
                      MeshPtr mesh = makeCentredBox(1, 1, 1);
                      Made made{child(s, mesh, "target")};
                      made.push_back(named(mesh->getVertexBuffer()->getPositions(nullptr), "target"));
                      return made;
                    },
                    0},
        // The active camera and the background are searched after the tree.
        BindingCase{"ActiveCameraOutsideTheTree",
                    [](const ScenePtr& s) {
                      // The camera is not a child of the scene. The body must still take it, and
                      // loading must not add it to the tree.
                      boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
                      camera->setUserIDFromName("target");
                      s->setActiveCamera(camera);
                      return Made{camera};
                    },
                    0},
        BindingCase{"TreeBeforeTheActiveCamera",
                    [](const ScenePtr& s) {
                      // The camera comes first in the result, but the tree is searched before it,
                      // so the expected index is 1.
                      boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
                      camera->setUserIDFromName("target");
                      s->setActiveCamera(camera);
                      return Made{camera, child(s, makeCentredBox(1, 1, 1), "target")};
                    },
                    1},
        BindingCase{"BackgroundOfTheNameIsNoNode",
                    [](const ScenePtr& s) {
                      // A background can be found by name but is not a scene node, so the body
                      // stays without one.
                      boost::intrusive_ptr<qv::ViewportCleanerImpl> background(new qv::ViewportCleanerImpl());
                      background->setUserIDFromName("target");
                      s->setBackground(background);
                      return Made{background};
                    },
                    -1},
        // The scene itself is searched first, and it is a node.
        BindingCase{"SceneOfTheName",
                    [](const ScenePtr& s) {
                      // The child of the same name has index 1 and loses to the scene, to which
                      // the body is bound.
                      Made made{named(s, "target")};
                      made.push_back(child(s, makeCentredBox(1, 1, 1), "target"));
                      return made;
                    },
                    0}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.label); });

TEST_F(WorldFileTest, EmptyAndForeignDataAreRefused) {
  // An empty vector, whose data pointer may be null, must be refused and not read.
  EXPECT_FALSE(load({}));
  EXPECT_FALSE(load(std::vector<uint8_t>(100, 'x')));
  qvphys::DataSource other(nullptr, 0);
  // An unsuitable source kind is refused by World::load as well.
  other.kind = 2;
  EXPECT_FALSE(world->load(scene, other));
  // None of the three failed loads may leave an importer behind.
  EXPECT_EQ(world->importer(), nullptr);
}

// A file of a whole number of 4096-byte reads ends with a read of 0 bytes.
// (Bullet's type description alone is over 13 KB, so 16384 is the smallest
// such size a world file can have.)
TEST_F(WorldFileTest, FileOfWholeReadsLoadsFromAPath) {
  namedBox(scene, "keeper");
  std::vector<uint8_t> file = worldFile("body keeper box 1 2 1 80 0 0 0\npad 16384\n");
  // Guards the premise of the test: with any other size the last read would return some bytes and
  // the case would not be reached.
  ASSERT_EQ(file.size(), 16384u);
  const test_scratch::Folder folder("qvphys_world");
  std::string path = folder.file("16384.bullet");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  // Closing writes out the buffered bytes, so it has to come before the world opens the file.
  std::fclose(f);
  qvphys::DataSource source(path.c_str());
  EXPECT_TRUE(world->load(scene, source));
  EXPECT_TRUE(world->getCollObjectByName("keeper")->isValid());
}

// The file is in centimetres with z pointing up. The factor 0.01 makes Bullet work in metres, and
// the node must still move in centimetres.
TEST_F(WorldFileTest, FreeBoxFalls490CentimetresInOneSecond) {
  MeshPtr box = namedBox(scene, "crate");
  // Set before loading, so that the gravity and positions from the file are converted as they come
  // in: -980 becomes -9.8.
  world->scale(0.01f, true);
  ASSERT_TRUE(load(worldFile("gravity 0 0 -980\nbody crate box 20 20 20 1 0 0 1000\n")));
  EXPECT_NEAR(world->bulletWorld()->getGravity().getZ(), -9.8f, 1e-4);
  for (int i = 0; i < 60; ++i) world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  float z;
  box->getTranslation(nullptr, nullptr, &z);
  // The exact fall is 980 / 2 = 490. Bullet updates velocity before position, so 60 steps take the
  // body 490 * 61 / 60, about 498.2. The tolerance of 2 percent, 9.8, covers that excess.
  EXPECT_NEAR(1000.0f - z, 490.0f, 490.0f * 0.02f);
}

// ---- collisions

TEST_F(WorldTest, CheckCollideCountsOnlyTheManifoldsOrder) {
  // Without gravity, the overlap chosen below is all that brings the boxes together.
  init(btVector3(0, 0, 0));
  MeshPtr m1 = namedBox(nullptr, "one", 2), m2 = namedBox(nullptr, "two", 2);
  // Boxes with edges of 2 and centres 1.5 apart overlap by 0.5, which gives one contact manifold
  // in the first step.
  m2->setTranslation(1.5f, 0, 0);
  auto a = world->addRigidBox(m1, 1.0f, nullptr);
  auto b = world->addRigidBox(m2, 1.0f, nullptr);
  world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  btDispatcher* d = world->bulletWorld()->getDispatcher();
  ASSERT_EQ(d->getNumManifolds(), 1);
  // Bullet decides which body comes first in a manifold, so the test reads the order back instead
  // of assuming that of insertion.
  const btCollisionObject* first = d->getManifoldByIndexInternal(0)->getBody0();
  const btCollisionObject* second = d->getManifoldByIndexInternal(0)->getBody1();
  EXPECT_TRUE(world->checkCollide(first, second));
  // The same pair in reverse is not a hit. A caller who does not know the order has to ask both
  // ways.
  EXPECT_FALSE(world->checkCollide(second, first));
  EXPECT_TRUE(first == a->model() || first == b->model());
}

// ---- ghosts

struct Recorder : qvphys::CollisionHandler {
  void objectCollided(GhostObject&) override {
    ++calls;
    if (log != nullptr) log->push_back("handler");
    if (inSync != nullptr) {
      EXPECT_TRUE(*inSync);
    }
  }
  int calls = 0;
  std::vector<std::string>* log = nullptr;
  const bool* inSync = nullptr;
};

// A body whose sync is logged.
struct LoggedBody : RigidBody {
  LoggedBody(const NodePtr& node, const CollShape::Ptr& shape, std::vector<std::string>* log)
      : RigidBody(node, shape, 0.0f), m_log(log) {}
  void sync(bool toNode) override {
    m_log->push_back("object");
    RigidBody::sync(toNode);
  }
  std::vector<std::string>* m_log;
};

// Sets up a ball of radius 0.5 at y = 3 that falls towards a ghost box reaching from y = -1 to y =
// 1. Each test adds the ghost itself, since the mode is what differs.
class GhostTest : public WorldTest {
 protected:
  void SetUp() override {
    init();
    // This mesh only lends its measurements to the shape; no node is bound to the ghost.
    MeshPtr trigger = makeCentredBox(2, 2, 2);
    ghostShape = CollShape::createBoxShape(trigger);
    MeshPtr ball = namedBox(nullptr, "ball", 1.0f);
    ball->setTranslation(0, 3, 0);
    sphere = world->addRigidSphere(ball, 1.0f, nullptr);
  }
  boost::intrusive_ptr<GhostObject> addGhost(GhostObject::Modes mode) {
    boost::intrusive_ptr<GhostObject> ghost(new GhostObject(ghostShape, &recorder, mode));
    // The ball is put on the ghost's watch list before the ghost joins the world.
    ghost->watchedObjects.push_back(sphere);
    world->addObject(ghost);
    return ghost;
  }
  // Steps until the handler is called; the frame, or -1.
  int stepUntilCalled(int frames) {
    for (int i = 0; i < frames; ++i) {
      world->bulletWorld()->stepSimulation(1.0f / 60, 1, 1.0f / 60);
      inSync = true;
      world->sync(true);
      inSync = false;
      if (recorder.calls > 0) return i;
    }
    return -1;
  }

  CollShape::Ptr ghostShape;
  World::BodyPtr sphere;
  Recorder recorder;
  bool inSync = false;
};

TEST_F(GhostTest, ModeZeroReportsInTheSyncOfTheStepWhereTheSphereEnters) {
  // Makes each report check that it comes from the sync and not from within Bullet's step.
  recorder.inSync = &inSync;
  addGhost(GhostObject::Modes());
  // A step tests contacts at the positions it starts from. The ball (radius
  // 0.5) touches the ghost's top face (y = 1) once its centre is below 1.5.
  std::vector<float> startY;
  int frame = -1;
  for (int i = 0; i < 120 && frame < 0; ++i) {
    // Stored before the step, so startY[frame] is the height at which the step of the first report
    // began.
    startY.push_back(sphere->body()->getWorldTransform().getOrigin().getY());
    world->bulletWorld()->stepSimulation(1.0f / 60, 1, 1.0f / 60);
    inSync = true;
    world->sync(true);
    inSync = false;
    if (recorder.calls > 0) frame = i;
  }
  // Frame 0 is ruled out because the entry before it is read below.
  ASSERT_GT(frame, 0);
  const float touching = 1.5f + 0.04f;  // plus the contact threshold
  EXPECT_LT(startY[size_t(frame)], touching);
  // The step before began above the touching height, so the report is not a frame late.
  EXPECT_GT(startY[size_t(frame) - 1], 1.5f);
  // The loop ends at the first frame with a report, so this shows one call within that single
  // sync.
  EXPECT_EQ(recorder.calls, 1);
}

TEST_F(GhostTest, OneShotReportsExactlyOnceOverTenFrames) {
  addGhost(GhostObject::ONE_SHOT);
  ASSERT_GE(stepUntilCalled(120), 0);
  // In ten more frames a freely falling ball drops about 1.1 units and is still inside the box, 2
  // units high. The contact lasts, so the mode alone must hold back further reports.
  for (int i = 0; i < 10; ++i) {
    world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  }
  EXPECT_EQ(recorder.calls, 1);
}

TEST_F(GhostTest, DeferredHandlerRunsAfterEveryObjectsSync) {
  std::vector<std::string> log;
  recorder.log = &log;
  addGhost(GhostObject::DEFERRED);
  MeshPtr late = namedBox(nullptr, "late");
  // Placed far to the side so that it never touches the ghost or the ball.
  late->setTranslation(20, 0, 0);
  world->addRigidBody(World::BodyPtr(new LoggedBody(MeshPtr(late), CollShape::createBoxShape(late), &log)), nullptr);
  for (int i = 0; i < 120 && recorder.calls == 0; ++i) {
    // Cleared for each frame, so at the end the log holds just the entries of the frame with the
    // report: one sync, then one handler call.
    log.clear();
    world->bulletWorld()->stepSimulation(1.0f / 60, 1, 1.0f / 60);
    world->sync(true);
  }
  ASSERT_EQ(recorder.calls, 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "object");
  EXPECT_EQ(log[1], "handler");
}

// A queued request points to its ghost. If the ghost went away and the request stayed, the next
// drain would pass a dead object to the handler.
TEST_F(GhostTest, DestroyedGhostTakesItsDeferredRequestsAlong) {
  boost::intrusive_ptr<GhostObject> ghost = addGhost(GhostObject::DEFERRED);
  int frame = -1;
  for (int i = 0; i < 120 && frame < 0; ++i) {
    world->bulletWorld()->stepSimulation(1.0f / 60, 1, 1.0f / 60);
    ghost->sync(true);  // queues without draining
    // The queue exists here because the world holds it. The loop stops as soon as the ghost has
    // queued a report that nobody has delivered yet.
    if (!qvphys::CallbackQueue::s_inst->empty()) frame = i;
  }
  ASSERT_GE(frame, 0);
  // Both references have to go, the world's here and the local one in the next line, before the
  // ghost is destroyed and its requests are dropped.
  world->removeObject(ghost);
  ghost.reset();
  EXPECT_TRUE(qvphys::CallbackQueue::s_inst->empty());
  world->sync(true);
  EXPECT_EQ(recorder.calls, 0);
}

// A ghost that was never added to a world cannot look for contacts. That is an error while it has
// a handler to report to; without one, sync has nothing to do and returns quietly.
TEST_F(GhostTest, UnboundGhostWithHandlerThrowsCodeFour) {
  GhostObject::Modes none;
  boost::intrusive_ptr<GhostObject> ghost(new GhostObject(ghostShape, &recorder, none));
  qvphystest::expectPhysFailure([&] { ghost->sync(true); }, Exception::INVALID_STATE,
                                "attempt to use ghost object that is unbound to a world");
  ghost->handler = nullptr;
  EXPECT_NO_THROW(ghost->sync(true));
}

// In one step the ball would travel 600 / 60 = 10 units, from y = 3 to y = -7, and pass the whole
// ghost. Contacts at the start and end positions would both miss it, so the path between them has
// to be tested.
TEST_F(GhostTest, FastBodyIsSeenBySweep) {
  boost::intrusive_ptr<GhostObject> ghost = addGhost(GhostObject::Modes());
  sphere->body()->setLinearVelocity(btVector3(0, -600, 0));  // crosses the ghost within one step
  // Given the length of the coming step and called without stepping, so the report comes from the
  // sweep alone.
  world->detectGhostCollisions(1.0f / 60);
  EXPECT_EQ(recorder.calls, 1);
}

// ---- debug lines

TEST_F(WorldTest, DebugRenderMakesOneLineMeshPerObjectFrameByFrame) {
  init();
  qvphys::GLESDebugDrawer drawer;
  drawer.group = new qv::SetImpl();
  world->setDebugRenderer(&drawer);
  // Bullet draws the outlines of shapes only when this bit is set in the drawer's mode.
  EXPECT_EQ(drawer.getDebugMode() & btIDebugDraw::DBG_DrawWireframe, btIDebugDraw::DBG_DrawWireframe);
  world->addRigidBox(makeCentredBox(2, 2, 2), 0.0f, nullptr);
  MeshPtr other = makeCentredBox(2, 2, 2);
  other->setTranslation(5, 0, 0);
  world->addRigidBox(other, 0.0f, nullptr);
  world->debugRender(btVector3(1, 0.5f, 0));
  // The copy keeps the first frame's meshes alive. Their addresses therefore cannot be used again,
  // and the comparison below really shows that new meshes were made.
  std::vector<boost::intrusive_ptr<qv::MeshImpl>> first = drawer.meshes;
  world->debugRender(btVector3(1, 0.5f, 0));
  // Still two after the second render: a frame replaces the lines of the one before and does not
  // add to them, in the list and in the group alike.
  ASSERT_EQ(drawer.meshes.size(), 2u);
  ASSERT_EQ(drawer.group->getChildCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(drawer.group->getChild(i), drawer.meshes[size_t(i)].get());
    EXPECT_NE(drawer.meshes[size_t(i)], first[size_t(i)]);
    // A box has 12 edges, each drawn as one line.
    EXPECT_EQ(drawer.meshes[size_t(i)]->getIndexBuffer(0)->getPrimitiveCount(), 12);
    EXPECT_EQ(drawer.meshes[size_t(i)]->getIndexBuffer(0)->getPrimitiveType(), qv::IndexBufferImpl::LINES);
  }
  const float* colour = drawer.meshes[0]->getVertexBuffer()->getDefaultColor();
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
  // 0.5 * 255 is 127.5, which is cut to 127 and not rounded up.
  EXPECT_FLOAT_EQ(colour[1], 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour[2], 0.0f);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
  world->setDebugRenderer(&drawer);  // leave no dangling drawer in the world below
  // The drawer is a local variable and would be destroyed before the fixture releases the world,
  // so the world goes here.
  world.reset();
}

// A colour with components from 0 to 1 and its packed form: alpha, always FF here, in the top
// byte, then red, green and blue. (1, 0.5, 0) gives FF, FF, 7F, 00.
struct ColourCase {
  float r, g, b;
  uint32_t packed;
};
class DebugColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(DebugColour, OpaqueArgbWithRedHigh) {
  const ColourCase c = GetParam();
  // Compared as unsigned because an opaque alpha sets the top bit.
  EXPECT_EQ(uint32_t(qvphys::GLESDebugDrawer::packColour(btVector3(c.r, c.g, c.b))), c.packed);
}

INSTANTIATE_TEST_SUITE_P(Table, DebugColour,
                         ::testing::Values(ColourCase{1, 0.5f, 0, 0xFFFF7F00u}, ColourCase{0, 0, 1, 0xFF0000FFu},
                                           ColourCase{0, 0, 0, 0xFF000000u}, ColourCase{1, 1, 1, 0xFFFFFFFFu}));

TEST(DebugDrawer, ContactPointAndColourlessLines) {
  qvphys::GLESDebugDrawer drawer;
  // The drawer has no group here; lines are collected and meshed all the same. The green given
  // here is the colour of the whole object.
  drawer.openObject(btVector3(0, 1, 0));
  drawer.drawContactPoint(btVector3(1, 2, 3), btVector3(0, 0, 1), 0.5f, 1, btVector3(1, 0, 0));
  // A contact becomes a line from the point along the normal, one unit long: (1, 2, 3) to (1, 2,
  // 4). The distance of 0.5 has no influence.
  EXPECT_EQ(drawer.lineVertices, (std::vector<float>{1, 2, 3, 1, 2, 4}));
  // The overload with two colours must add a line just as the plain one does.
  drawer.drawLine(btVector3(0, 0, 0), btVector3(1, 1, 1), btVector3(1, 0, 0), btVector3(0, 0, 1));
  drawer.drawLine(btVector3(0, 0, 0), btVector3(2, 2, 2), btVector3(1, 0, 0));
  drawer.closeObject();
  ASSERT_EQ(drawer.meshes.size(), 1u);
  // Three lines make six vertices, all in one mesh.
  EXPECT_EQ(drawer.meshes[0]->getVertexBuffer()->getVertexCount(), 6);
  EXPECT_EQ(drawer.meshes[0]->getIndexBuffer(0)->getPrimitiveCount(), 3);
  // Full green: the colour comes from openObject, and the red passed with the contact and the
  // lines is ignored.
  EXPECT_FLOAT_EQ(drawer.meshes[0]->getVertexBuffer()->getDefaultColor()[1], 1.0f);
}

}  // namespace

namespace {

// ---- world bookkeeping

TEST_F(WorldTest, ScaleTwiceMultipliesGravityAndSetGravityIsUnscaled) {
  init(btVector3(0, -10, 0));
  world->scale(2.0f, true);
  world->scale(2.0f, true);
  EXPECT_EQ(world->bulletWorld()->getGravity(), btVector3(0, -40, 0));
  world->setGravity(btVector3(0, -3, 0));
  EXPECT_EQ(world->bulletWorld()->getGravity(), btVector3(0, -3, 0));
}

// The list keeps one entry per call, but Bullet must hold a body once, and its node must enter the
// scene once.
TEST_F(WorldTest, ObjectAddedTwiceIsListedTwiceButGivenToBulletOnce) {
  init();
  MeshPtr node = namedBox(nullptr, "twice");
  World::BodyPtr body(new RigidBody(MeshPtr(node), CollShape::createBoxShape(node), 1.0f));
  world->addRigidBody(body, nullptr);
  world->addRigidBody(body, nullptr);
  EXPECT_EQ(world->objects().size(), 2u);
  EXPECT_EQ(world->bulletWorld()->getNumCollisionObjects(), 1);
  EXPECT_EQ(scene->getChildCount(), 1);
}

TEST_F(WorldTest, NodeTheSceneAlreadyFindsIsNotAddedAgain) {
  init();
  MeshPtr node = namedBox(scene, "present");
  World::BodyPtr body = world->addRigidBox(node, 1.0f, nullptr);
  EXPECT_EQ(scene->getChildCount(), 1);
  // A body made from a node has no name of its own, unlike one loaded from a file. It is still
  // found by ID, which it takes from the node.
  EXPECT_EQ(body->name(), "");
  EXPECT_EQ(body->id(), qv::makeIdByString("present"));
}

// The constraint wraps a null pointer and init was not called, so removal has to notice that the
// constraint is not listed before it touches either.
TEST_F(WorldTest, RemovingUnlistedConstraintDoesNothingEvenWithoutWorld) {
  boost::intrusive_ptr<qvphys::Constraint> c(new qvphys::Constraint(nullptr, false));
  EXPECT_NO_THROW(world->removeConstraint(c));
  EXPECT_FALSE(world->busy());
}

TEST_F(WorldTest, HingeActsOnceAdded) {
  init(btVector3(0, -10, 0));
  MeshPtr a = namedBox(nullptr, "door");
  MeshPtr b = namedBox(nullptr, "frame");
  b->setTranslation(2, 0, 0);
  World::BodyPtr door = world->addRigidBox(a, 1.0f, nullptr);
  World::BodyPtr frame = world->addRigidBox(b, 0.0f, nullptr);
  // The pivots are given in each body's own frame. (1, 0, 0) in the door at x = 0 and (-1, 0, 0)
  // in the frame at x = 2 are the same point, x = 1, so the joint starts without strain.
  auto hinge = qvphys::Constraint::createHinge(door, frame, btVector3(1, 0, 0), btVector3(-1, 0, 0), btVector3(0, 0, 1),
                                               btVector3(0, 0, 1));
  world->addConstraint(hinge);
  EXPECT_EQ(world->bulletWorld()->getNumConstraints(), 1);
  // Half a second: falling freely, the pivot would drop about 1.3 units, far beyond the tolerance
  // of 0.05.
  for (int i = 0; i < 30; ++i) world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  // Hung on the frame's pivot, the door swings instead of falling away.
  const btVector3 pivot = door->getTransform() * btVector3(1, 0, 0);
  EXPECT_NEAR(pivot.getX(), 1.0f, 0.05f);
  EXPECT_NEAR(pivot.getY(), 0.0f, 0.05f);
  world->removeConstraint(hinge);
  EXPECT_EQ(world->bulletWorld()->getNumConstraints(), 0);
}

// Records the step length of each tick, so the size of the list is the number of calls.
struct TickLog : qvphys::ITickCallback {
  void onTick(World&, float step) override { steps.push_back(step); }
  std::vector<float> steps;
};

TEST_F(WorldTest, TickCallbacksRunEveryInternalStep) {
  init();
  TickLog pre, post;
  world->setTickCallback(&pre, true);
  world->setTickCallback(&post, false);
  // Two fixed steps fit into the time given and two are allowed, so a single call must tick twice.
  // Both callbacks are installed together, which shows that neither displaces the other.
  world->stepSimulation(2.0f / 60, 2, 1.0f / 60);
  EXPECT_EQ(pre.steps.size(), 2u);
  EXPECT_EQ(post.steps.size(), 2u);
}

// ---- the deferred-report queue

struct Requeuer : qvphys::CollisionHandler {
  void objectCollided(GhostObject& ghost) override {
    if (++calls == 1) qvphys::CallbackQueue::s_inst->push(qvphys::CallbackQueue::Request{&ghost, this});
  }
  int calls = 0;
};

// The second request arrives while the first is being delivered and must be handled in the same
// sync, not left for the next.
TEST_F(WorldTest, SyncDrainsRequestsQueuedWhileDraining) {
  init();
  Requeuer handler;
  // Needs neither a shape nor a world, because the request is pushed by hand. It is declared after
  // the handler and so destroyed before it.
  boost::intrusive_ptr<GhostObject> ghost(new GhostObject(nullptr, &handler, GhostObject::DEFERRED));
  qvphys::CallbackQueue::s_inst->push(qvphys::CallbackQueue::Request{ghost.get(), &handler});
  world->sync(true);
  EXPECT_EQ(handler.calls, 2);
  EXPECT_TRUE(qvphys::CallbackQueue::s_inst->empty());
}

TEST(CallbackQueueLife, LastHolderDeletesTheQueue) {
  // Holds only if every test run earlier in this process has released its worlds and deferring
  // ghosts.
  EXPECT_EQ(qvphys::CallbackQueue::s_inst, nullptr);
  {
    Manager manager(0);
    boost::intrusive_ptr<World> a(new World(manager)), b(new World(manager));
    // Each world counts as one holder and a deferring ghost as another: 2 worlds make 2, the ghost
    // makes 3.
    EXPECT_EQ(qvphys::CallbackQueue::s_refc, 2);
    boost::intrusive_ptr<GhostObject> deferring(new GhostObject(nullptr, nullptr, GhostObject::DEFERRED));
    EXPECT_EQ(qvphys::CallbackQueue::s_refc, 3);
    a.reset();
    b.reset();
    // The ghost alone now keeps the queue alive; the end of the block releases it and the count
    // falls to 0.
    EXPECT_NE(qvphys::CallbackQueue::s_inst, nullptr);
  }
  EXPECT_EQ(qvphys::CallbackQueue::s_inst, nullptr);
  EXPECT_EQ(qvphys::CallbackQueue::s_refc, 0);
}

// ---- collision objects and bodies

TEST(CollObjectTest, DeactivationFlagsDimensionsAndUpcasts) {
  // Lives on the stack and is declared first, so it outlasts its wrapper, which must not delete
  // it.
  btCollisionObject model;
  boost::intrusive_ptr<CollObject> bare(new CollObject(CollObject::NodePtr(), &model, false, nullptr));
  // With neither node nor shape there is nothing to measure, and -1 on each axis marks that.
  EXPECT_EQ(bare->getDimensions(), btVector3(-1, -1, -1));
  bare->disableDeactivation(true);
  // Passing false does not switch deactivation back on: the state set by the first call stays.
  bare->disableDeactivation(false);
  EXPECT_EQ(model.getActivationState(), DISABLE_DEACTIVATION);
  // An upcast to a kind the object does not have gives an empty pointer, not an error.
  EXPECT_FALSE(RigidBody::upcast(bare));
  EXPECT_FALSE(GhostObject::upcast(bare));
  boost::intrusive_ptr<GhostObject> ghost(new GhostObject(nullptr, nullptr, GhostObject::Modes()));
  EXPECT_FALSE(RigidBody::upcast(ghost));
  EXPECT_EQ(GhostObject::upcast(ghost), ghost);
  EXPECT_EQ(bare->id(), -1);  // made without a node
}

// A call on the body and the total force and torque Bullet must hold after it.
struct ForceCase {
  const char* name;
  bool flag;
  std::function<void(RigidBody&)> apply;
  btVector3 force;
  btVector3 torque;
};
class BodyForces : public ::testing::TestWithParam<ForceCase> {};

TEST_P(BodyForces, ScaledOnlyWithTheFlag) {
  const ForceCase c = GetParam();
  MeshPtr node = makeCentredBox(1, 1, 1);
  boost::intrusive_ptr<RigidBody> body(new RigidBody(MeshPtr(node), CollShape::createBoxShape(node), 1.0f));
  // The flag decides whether later forces and torques are multiplied by the factor.
  body->scale(2.0f, c.flag);
  c.apply(*body);
  // Read without a step, since Bullet clears the accumulated forces after stepping.
  EXPECT_EQ(body->body()->getTotalForce(), c.force);
  EXPECT_EQ(body->body()->getTotalTorque(), c.torque);
}

// With factor 2 a force doubles, but a torque grows by 4, as it is a force times a distance and
// both are scaled. For a force at a position, (1, 0, 0) x (0, 1, 0) gives a torque of (0, 0, 1);
// scaled, (2, 0, 0) x (0, 2, 0) gives (0, 0, 4).
INSTANTIATE_TEST_SUITE_P(
    Table, BodyForces,
    ::testing::Values(ForceCase{"TorqueScaledBySquare", true, [](RigidBody& b) { b.applyTorque(btVector3(1, 0, 0)); },
                                btVector3(0, 0, 0), btVector3(4, 0, 0)},
                      ForceCase{"TorqueUnscaled", false, [](RigidBody& b) { b.applyTorque(btVector3(1, 0, 0)); },
                                btVector3(0, 0, 0), btVector3(1, 0, 0)},
                      ForceCase{"CentralForceScaled", true,
                                [](RigidBody& b) { b.applyCentralForce(btVector3(0, 3, 0)); }, btVector3(0, 6, 0),
                                btVector3(0, 0, 0)},
                      ForceCase{"ForceAtPositionMakesTorque", false,
                                [](RigidBody& b) { b.applyForce(btVector3(0, 1, 0), btVector3(1, 0, 0)); },
                                btVector3(0, 1, 0), btVector3(0, 0, 1)},
                      ForceCase{"ForceAtPositionScaled", true,
                                [](RigidBody& b) { b.applyForce(btVector3(0, 1, 0), btVector3(1, 0, 0)); },
                                btVector3(0, 2, 0), btVector3(0, 0, 4)}),
    [](const ::testing::TestParamInfo<ForceCase>& info) { return std::string(info.param.name); });

TEST(BodyWrapping, WrapperAddsMotionStateOnlyWhenTheBodyHasNone) {
  MeshPtr node = makeCentredBox(1, 1, 1);
  btBoxShape shape(btVector3(1, 1, 1));
  // A body without a motion state: the wrapper has to supply one, or the node would not follow it.
  btRigidBody bare(1.0f, nullptr, &shape);
  {
    boost::intrusive_ptr<RigidBody> w(new RigidBody(CollObject::NodePtr(node), &bare));
    ASSERT_TRUE(w->motionState());
    EXPECT_EQ(bare.getMotionState(), static_cast<btMotionState*>(w->motionState().get()));
  }
  // The wrapper's motion state went with it: the body keeps no pointer to it.
  EXPECT_EQ(bare.getMotionState(), nullptr);
  btDefaultMotionState own;
  btRigidBody moving(1.0f, &own, &shape);
  boost::intrusive_ptr<RigidBody> w(new RigidBody(CollObject::NodePtr(node), &moving));
  // The body came with its own motion state, so the wrapper leaves that in place and has none
  // itself.
  EXPECT_FALSE(w->motionState());
  EXPECT_EQ(moving.getMotionState(), &own);
}

}  // namespace
