// Every failure path of the layer: one row each, with its exact code and
// message.
#include "qvphys_Exception.h"

#include <functional>
#include <string>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <gtest/gtest.h>

#include "qvphys_GhostObject.h"
#include "qvphys_TestSupport.h"
#include "qvphys_World.h"

using qvphys::CollObject;
using qvphys::CollShape;
using qvphys::Exception;
using qvphys::GhostObject;
using qvphys::Manager;
using qvphys::RigidBody;
using qvphys::World;
using qvphystest::makeCentredBox;
using qvphystest::MeshPtr;

namespace {

// Scenes are reference counted, so the same one can be handed to a world and to several
// QVViewWorld locals while the Context keeps its own reference.
typedef boost::intrusive_ptr<qv::SceneImpl> ScenePtr;

// A world whose object list can hold a null entry.
struct OpenWorld : World {
  using World::World;
  // Writes straight into the list, because addObject() throws on null (row AddNullObject) and so
  // can't be used to put such an entry there.
  void listNull() { m_objects.push_back(nullptr); }
};

// A rigid body whose Bullet body is gone.
struct BodylessRigidBody : RigidBody {
  // Starts from a complete body, with a box mesh as view and a second box mesh as the source of
  // its shape, so the Bullet body is the only thing missing afterwards. Rows use it as a
  // temporary, which means the base destructor runs with a null m_model while the expected
  // exception unwinds.
  BodylessRigidBody()
      : RigidBody(MeshPtr(makeCentredBox(1, 1, 1)), CollShape::createBoxShape(makeCentredBox(1, 1, 1)), 1) {
    // The base constructor has created the Bullet body by now. Both steps are needed: deleting
    // without nulling would leave a dangling pointer that passes a null check, and nulling alone
    // would leak the body.
    delete m_model;
    m_model = nullptr;
  }
};

// A ghost whose Bullet ghost is gone.
struct ModellessGhost : GhostObject {
  // The base constructor accepts a null view and a null handler and still creates a Bullet ghost,
  // which is then deleted and nulled as in BodylessRigidBody.
  ModellessGhost() : GhostObject(nullptr, nullptr, Modes()) {
    delete m_model;
    m_model = nullptr;
  }
};

// An object bound to a node that reports itself invalid.
struct InvalidObject : CollObject {
  // Takes a real node and a model supplied by the caller, so isValid() is the only check left to
  // fail. The row that uses it passes the Context's spareModel, which must outlive the object.
  explicit InvalidObject(btCollisionObject* model)
      : CollObject(MeshPtr(makeCentredBox(1, 1, 1)), model, false, nullptr) {}
  // Answers false whatever the node's state, which drives sync() into its validity error instead
  // of the null model or null view errors.
  bool isValid() const override { return false; }
};

// What a row may use: a manager, a world with a scene and a Bullet world,
// a world with neither, and spare objects.
struct Context {
  // Members are initialised in the order of their declaration, not of this list, so manager has to
  // stay declared ahead of the two worlds that are constructed with it.
  Context()
      : manager(0),
        scene(new qv::SceneImpl()),
        world(new OpenWorld(manager)),
        bare(new OpenWorld(manager)),
        modelless(new CollObject(MeshPtr(makeCentredBox(1, 1, 1)), nullptr, false, nullptr)) {
    // This overload takes a scene and a gravity vector and makes the Bullet world itself, which
    // rows then fetch through bulletWorld(). No init() is called on bare, so it starts with
    // neither scene nor Bullet world.
    world->init(scene, btVector3(0, -10, 0));
  }
  // Drops the references to both worlds while everything else in the Context is still alive. Left
  // to the implicit order, which is the reverse of declaration, spareModel and modelless would go
  // first, although a world may still list modelless after the row AddModellessObject.
  ~Context() {
    world.reset();
    bare.reset();
  }

  // Declared first, hence constructed before the worlds and destroyed after them. Moving it below
  // them would hand their constructors a manager that doesn't exist yet.
  Manager manager;
  ScenePtr scene;
  boost::intrusive_ptr<OpenWorld> world;
  boost::intrusive_ptr<OpenWorld> bare;
  // Has a valid mesh but a null Bullet object, so calls on it get past any check of the view and
  // fail on the model.
  boost::intrusive_ptr<CollObject> modelless;
  // A plain member with no shape set, lent by address to wrappers that rows create locally. Those
  // wrappers die before the Context does.
  btCollisionObject spareModel;
};

// Filled by brace initialisation in rows(), so the field order matters. The message is the full
// expected text, including the prefix that tells which function threw.
struct FailureRow {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  Exception::Code code;
  const char* message;
  // Holds both the preparation and the failing call. An exception from the preparation would also
  // be caught, and only the code and message tell the two apart.
  std::function<void(Context&)> call;
};

// Needs no state of its own, since the test body builds the Context.
class FailureTable : public ::testing::TestWithParam<FailureRow> {};

// Builds a new Context for each row, so a row may damage it, for instance by listing a null entry
// or clearing the Bullet world's user info, without affecting the next one.
TEST_P(FailureTable, ThrowsExactCodeAndMessage) {
  // Stands outside the checked lambda on purpose: an exception from the setup then fails the test
  // as unexpected, and can't pass for the row's own failure.
  Context context;
  const FailureRow& row = GetParam();
  qvphystest::expectPhysFailure([&] { row.call(context); }, row.code, row.message);
}

// Filler arguments: the rows that use them expect a throw over a missing object, so the values
// play no part in the result.
const btVector3 kZero(0, 0, 0);
const btTransform kIdentity = btTransform::getIdentity();

// Makes a complete body of mass 1 whose view and shape come from the same mesh. The raw pointer
// converts to a counted one on return, so callers own the result and an unused body is freed at
// the end of the expression.
boost::intrusive_ptr<RigidBody> body() {
  MeshPtr m = makeCentredBox(1, 1, 1);
  return new RigidBody(MeshPtr(m), CollShape::createBoxShape(m), 1.0f);
}

// Rows are grouped by exception code, in rising order. When several things are missing at once,
// the expected message also fixes which check comes first, so reordering checks in the layer can
// break rows even though every check is still there.
std::vector<FailureRow> rows() {
  typedef Context& C;
  return {
      // code 4
      {"SyncNullEntry", Exception::INVALID_STATE, "sync(): attempted to synchronize null world entity",
       [](C c) {
         // A freshly initialised world lists no objects, so the null is the only entry that sync()
         // meets.
         c.world->listNull();
         c.world->sync(true);
       }},
      {"TickWithoutWorld", Exception::INVALID_STATE, "onTCb(): abnormal invocation, world pointer is null",
       [](C c) {
         // The static callback receives only the Bullet world and the time step, so it finds its
         // World through the user info. Clearing that makes the lookup yield null.
         c.world->bulletWorld()->setWorldUserInfo(nullptr);
         // Called directly, without a simulation step, so the exception doesn't have to travel
         // through Bullet's own stepping code.
         World::onTCb(c.world->bulletWorld(), 0.1f);
       }},
      {"PreTickWithoutWorld", Exception::INVALID_STATE, "onPTCb(): abnormal invocation, world pointer is null",
       [](C c) {
         // Same preparation as for the tick callback. The separate row is needed because the
         // pre-tick callback makes its own check and reports its own name.
         c.world->bulletWorld()->setWorldUserInfo(nullptr);
         World::onPTCb(c.world->bulletWorld(), 0.1f);
       }},
      {"UnboundGhost", Exception::INVALID_STATE, "attempt to use ghost object that is unbound to a world",
       [](C) {
         // An empty handler is enough, as the call is expected to throw over the missing world and
         // not to report a collision.
         struct H : qvphys::CollisionHandler {
           void objectCollided(GhostObject&) override {}
         } h;
         // The ghost has a handler and a Bullet ghost but was never added to a world, which is the
         // one condition under test. The handler is passed by address and is declared earlier, so
         // it outlives the ghost.
         boost::intrusive_ptr<GhostObject> g(new GhostObject(nullptr, &h, GhostObject::Modes()));
         g->sync(true);
       }},
      {"SyncInvalidObject", Exception::INVALID_STATE, "sync(): collision object is not valid",
       [](C c) {
         // Node and model are both present, because without them sync() would report a null view
         // or a null model instead, as in the rows ObjectSyncNoNode and ObjectSync.
         boost::intrusive_ptr<CollObject> o(new InvalidObject(&c.spareModel));
         o->sync(true);
       }},
      // code 5
      {"ManagerNullSolver", Exception::INVALID_ARGUMENT, "Manager constructor: null pointer to constraint solver",
       [](C) { Manager m(nullptr, nullptr, nullptr, nullptr); }},
      {"ManagerNullBroadphase", Exception::INVALID_ARGUMENT,
       "Manager constructor: null pointer to broadphase interface",
       [](C) {
         // The four Manager rows supply the arguments from last to first and so pin the order of
         // the checks: solver, broadphase, dispatcher, configuration. All null reports the solver;
         // with &s added the broadphase is reported; with &b the dispatcher; with &d the
         // configuration.
         btSequentialImpulseConstraintSolver s;
         Manager m(nullptr, nullptr, nullptr, &s);
       }},
      {"ManagerNullDispatcher", Exception::INVALID_ARGUMENT,
       "Manager constructor: null pointer to collision dispatcher",
       [](C) {
         btSequentialImpulseConstraintSolver s;
         btDbvtBroadphase b;
         Manager m(nullptr, nullptr, &b, &s);
       }},
      {"ManagerNullConfiguration", Exception::INVALID_ARGUMENT,
       "Manager constructor: null pointer to collision configuration",
       [](C) {
         btSequentialImpulseConstraintSolver s;
         btDbvtBroadphase b;
         // The dispatcher can't be built without a configuration, so a real one exists here, yet
         // the Manager is still given null as its first argument. Declared before the dispatcher,
         // it is also destroyed after it.
         btDefaultCollisionConfiguration config;
         btCollisionDispatcher d(&config);
         Manager m(nullptr, &d, &b, &s);
       }},
      {"InitNullBulletWorld", Exception::INVALID_ARGUMENT,
       "init(): null passed where pointer to Bullet Physics world object expected",
       [](C c) { c.bare->init(c.scene, static_cast<btDynamicsWorld*>(nullptr)); }},
      {"InitForeignViewWorld", Exception::INVALID_ARGUMENT, "init(): wrong ViewWorld pointer provided",
       [](C c) { c.bare->init(boost::intrusive_ptr<qvphys::ViewWorld>(), btVector3(0, 0, 0)); }},
      {"AddNullObject", Exception::INVALID_ARGUMENT, "addObject(): null pointer passed",
       [](C c) { c.world->addObject(nullptr); }},
      {"RemoveNullObject", Exception::INVALID_ARGUMENT, "removeObject(): null or invalid object passed",
       [](C c) { c.world->removeObject(nullptr); }},
      {"RemoveModellessObject", Exception::INVALID_ARGUMENT, "removeObject(): null or invalid object passed",
       [](C c) { c.world->removeObject(c.modelless); }},
      {"AddNullConstraint", Exception::INVALID_ARGUMENT, "addConstraint(): null pointer passed",
       [](C c) { c.world->addConstraint(nullptr); }},
      {"NullDebugRenderer", Exception::INVALID_ARGUMENT, "setDebugRenderer(): null pointer passed",
       [](C c) { c.world->setDebugRenderer(nullptr); }},
      {"CheckCollideUnknownName", Exception::INVALID_ARGUMENT, "collision object not found",
       [](C c) { c.world->checkCollide("nobody", "nothing"); }},
      {"MatchNullByID", Exception::INVALID_ARGUMENT, "matchByID(): null collision object passed",
       [](C) { qvphys::matchByID(nullptr, 1); }},
      {"MatchNullByName", Exception::INVALID_ARGUMENT, "matchByName(): null collision object passed",
       [](C) { qvphys::matchByName(nullptr, "x"); }},
      {"P2PNullBody", Exception::INVALID_ARGUMENT, "createP2P(): one of the pointers is null",
       [](C) { qvphys::Constraint::createP2P(body(), nullptr, kZero, kZero); }},
      {"HingeNullBody", Exception::INVALID_ARGUMENT, "createHinge(): one of the pointers is null",
       [](C) { qvphys::Constraint::createHinge(nullptr, body(), kZero, kZero, kZero, kZero); }},
      {"ConeTwistNullBody", Exception::INVALID_ARGUMENT, "createConeTwist(): one of the pointers is null",
       [](C) { qvphys::Constraint::createConeTwist(nullptr, nullptr, kIdentity, kIdentity, 1, 1, 1, 1, 1, 1); }},
      {"LoadNullScene", Exception::INVALID_ARGUMENT, "load(): null pointer to QV scene passed",
       [](C c) {
         qvphys::DataSource s("x");
         c.world->load(nullptr, s);
       }},
      {"CreateFromNull", Exception::INVALID_ARGUMENT, "createFrom(): null pointer to collision object passed",
       [](C) {
         // The ghost has its own Bullet object, so only the argument is at fault.
         // GhostCreateFromModelless covers the opposite case, a good source and a ghost without a
         // model, and expects NULL_MODEL.
         boost::intrusive_ptr<GhostObject> g(new GhostObject(nullptr, nullptr, GhostObject::Modes()));
         g->createFrom(nullptr);
       }},
      {"CreateFromModelless", Exception::INVALID_ARGUMENT,
       "createFrom(): collision object has null pointer to collision shape",
       [](C c) {
         // The source object itself isn't null here, but it has no Bullet object and therefore no
         // collision shape to offer. That is reported as a bad argument, not as a null model of
         // the ghost.
         boost::intrusive_ptr<GhostObject> g(new GhostObject(nullptr, nullptr, GhostObject::Modes()));
         g->createFrom(c.modelless);
       }},
      {"AddNullView", Exception::INVALID_ARGUMENT, "addView(): null pointer passed",
       [](C c) {
         // A real scene is needed to reach the check of the argument: with a null scene the same
         // method reports NULL_VIEW, as the row ViewWorldAdd expects.
         qvphys::QVViewWorld w(c.scene);
         w.addView(nullptr);
       }},
      {"RemNullView", Exception::INVALID_ARGUMENT, "remView(): null pointer passed",
       [](C c) {
         qvphys::QVViewWorld w(c.scene);
         w.remView(nullptr);
       }},
      {"NullViewExists", Exception::INVALID_ARGUMENT, "viewExists(): null view pointer passed in",
       [](C c) {
         qvphys::QVViewWorld w(c.scene);
         w.viewExists(nullptr);
       }},
      {"AddBodyNullShape", Exception::INVALID_ARGUMENT, "addRigidBody(): null pointer to collision shape passed",
       [](C c) { c.world->addRigidBody(makeCentredBox(1, 1, 1), nullptr, 1.0f, nullptr); }},
      {"AddBodyForeignView", Exception::INVALID_ARGUMENT, "addRigidBody(): ",
       [](C c) {
         // The view is non-null but isn't a mesh view. The expected prefix names addRigidBody(),
         // so the world has to refuse it itself, before the body's init() would do so with the
         // message seen in BodyDummyView.
         c.world->addRigidBody(boost::intrusive_ptr<qvphys::View>(new qvphys::DummyView()),
                               CollShape::createBoxShape(makeCentredBox(1, 1, 1)), 1.0f);
       }},
      {"ObjectNullView", Exception::INVALID_ARGUMENT, "incorrect view provided",
       [](C) { CollObject o(boost::intrusive_ptr<qvphys::View>(), nullptr, false, nullptr); }},
      {"BodyNullShape", Exception::INVALID_ARGUMENT, "RigidBody constructor: provided null instead of collision shape",
       [](C) { boost::intrusive_ptr<RigidBody> b(new RigidBody(MeshPtr(makeCentredBox(1, 1, 1)), nullptr, 1.0f)); }},
      {"BodyDummyView", Exception::INVALID_ARGUMENT, "init(): wrong view pointer provided",
       [](C) {
         // Passes the same kind of view straight to the constructor, with a good shape, so the
         // shape check succeeds and the view is refused in init().
         boost::intrusive_ptr<RigidBody> b(new RigidBody(boost::intrusive_ptr<qvphys::View>(new qvphys::DummyView()),
                                                         CollShape::createBoxShape(makeCentredBox(1, 1, 1)), 1.0f));
       }},
      // code 6
      {"AddModellessObject", Exception::INVALID_OBJECT,
       "addCollObject(): passed object's model is not set (null pointer)",
       [](C c) { c.world->addCollObject(c.modelless, nullptr); }},
      {"AddBodylessBody", Exception::INVALID_OBJECT, "addRigidBody(): passed rb's model is not set (null pointer)",
       [](C c) { c.world->addRigidBody(boost::intrusive_ptr<RigidBody>(new BodylessRigidBody()), nullptr); }},
      // code 7: world operations without a Bullet world
      {"SetGravityNoWorld", Exception::NULL_MODEL, "setGravity(): null world model pointer",
       [](C c) { c.bare->setGravity(kZero); }},
      {"TickNoWorld", Exception::NULL_MODEL, "setTickCallback(): null world model pointer",
       [](C c) { c.bare->setTickCallback(nullptr, true); }},
      {"StepNoWorld", Exception::NULL_MODEL, "stepSimulation(): null world model pointer",
       [](C c) { c.bare->stepSimulation(); }},
      {"GhostsNoWorld", Exception::NULL_MODEL, "enableGhostsCallback(): null world model pointer",
       [](C c) { c.bare->enableGhostsCallback(true); }},
      {"RemoveNoWorld", Exception::NULL_MODEL, "removeObject(): null world model pointer",
       [](C c) { c.bare->removeObject(body()); }},
      // code 7: wrappers without their Bullet object
      {"AddObjectModelless", Exception::NULL_MODEL, "type(): null model pointer",
       [](C c) { c.world->addObject(c.modelless); }},
      {"UpcastModelless", Exception::NULL_MODEL, "type(): null model pointer",
       [](C c) { RigidBody::upcast(c.modelless); }},
      {"GhostUpcastModelless", Exception::NULL_MODEL, "type(): null model pointer",
       [](C c) { GhostObject::upcast(c.modelless); }},
      {"GhostCreateFromModelless", Exception::NULL_MODEL, "createFrom(): null model pointer",
       [](C) {
         // The source is a complete body, which leaves the ghost's own missing model as the only
         // possible cause.
         boost::intrusive_ptr<GhostObject> g(new ModellessGhost());
         g->createFrom(body());
       }},
      {"GhostSyncModelless", Exception::NULL_MODEL, "sync(): null model pointer",
       [](C) {
         boost::intrusive_ptr<GhostObject> g(new ModellessGhost());
         g->sync(true);
       }},
      {"WrapNullBody", Exception::NULL_MODEL, "RigidBody(): null model pointer",
       [](C) {
         // The cast gives the null the parameter type of the constructor that wraps an existing
         // Bullet body. The constructor that takes a shape also takes a mass, as in BodyNullShape.
         boost::intrusive_ptr<RigidBody> b(
             new RigidBody(MeshPtr(makeCentredBox(1, 1, 1)), static_cast<btRigidBody*>(nullptr)));
       }},
      {"ObjectSync", Exception::NULL_MODEL, "sync(): null model pointer", [](C c) { c.modelless->sync(true); }},
      {"ObjectScale", Exception::NULL_MODEL, "scale(): null model pointer", [](C c) { c.modelless->scale(2, true); }},
      {"ObjectDimensions", Exception::NULL_MODEL, "getDimensions(): null model pointer",
       [](C c) { c.modelless->getDimensions(); }},
      {"ObjectDeactivation", Exception::NULL_MODEL, "disableDeactivation(): null model pointer",
       [](C c) { c.modelless->disableDeactivation(true); }},
      {"ObjectSetTranslation", Exception::NULL_MODEL, "setTranslation(): null model pointer",
       [](C c) { c.modelless->setTranslation(kZero); }},
      {"ObjectTranslate", Exception::NULL_MODEL, "getTransform(): null model pointer",
       [](C c) { c.modelless->translate(kZero); }},
      {"ObjectGetTransform", Exception::NULL_MODEL, "getTransform(): null model pointer",
       [](C c) { c.modelless->getTransform(); }},
      {"ObjectSetRotation", Exception::NULL_MODEL, "setRotation(): null model pointer",
       [](C c) { c.modelless->setRotation(btQuaternion(0, 0, 0, 1)); }},
      {"ObjectPreRotate", Exception::NULL_MODEL, "getTransform(): null model pointer",
       [](C c) { c.modelless->preRotate(btQuaternion(0, 0, 0, 1)); }},
      {"BodySync", Exception::NULL_MODEL, "sync(): null model pointer", [](C) { BodylessRigidBody().sync(true); }},
      {"BodyMass", Exception::NULL_MODEL, "mass(): null model pointer", [](C) { BodylessRigidBody().mass(); }},
      {"BodySetMass", Exception::NULL_MODEL, "setMass(): null model pointer",
       [](C) { BodylessRigidBody().setMass(1); }},
      {"BodyGetVelocity", Exception::NULL_MODEL, "getLinearVelocity(): null model pointer",
       [](C) { BodylessRigidBody().getLinearVelocity(); }},
      {"BodySetVelocity", Exception::NULL_MODEL, "setLinearVelocity(): null model pointer",
       [](C) { BodylessRigidBody().setLinearVelocity(kZero); }},
      {"BodyForce", Exception::NULL_MODEL, "applyForce(): null model pointer",
       [](C) { BodylessRigidBody().applyForce(kZero, kZero); }},
      {"BodyCentralForce", Exception::NULL_MODEL, "applyCentralForce(): null model pointer",
       [](C) { BodylessRigidBody().applyCentralForce(kZero); }},
      {"BodyImpulse", Exception::NULL_MODEL, "applyImpulse(): null model pointer",
       [](C) { BodylessRigidBody().applyImpulse(kZero, kZero); }},
      {"BodyCentralImpulse", Exception::NULL_MODEL, "applyCentralImpulse(): null model pointer",
       [](C) { BodylessRigidBody().applyCentralImpulse(kZero); }},
      {"BodyTorque", Exception::NULL_MODEL, "applyTorque(): null model pointer",
       [](C) { BodylessRigidBody().applyTorque(kZero); }},
      {"BodyTorqueImpulse", Exception::NULL_MODEL, "applyTorqueImpulse(): null model pointer",
       [](C) { BodylessRigidBody().applyTorqueImpulse(kZero); }},
      {"BodyReplaceMotionState", Exception::NULL_MODEL, "replaceMotionState(): null model pointer",
       [](C) { BodylessRigidBody().replaceMotionState(nullptr); }},
      // code 8
      {"InitNullScene", Exception::NULL_VIEW, "init(): null world view pointer",
       [](C c) { c.bare->init(ScenePtr(), btVector3(0, 0, 0)); }},
      {"RemoveNoScene", Exception::NULL_VIEW, "removeObject(): null world view pointer",
       [](C c) {
         // Borrows the other world's Bullet world so that bare has a model but no scene. This
         // overload of init() must accept a null scene, otherwise the message would start with
         // "init()", as it does for the gravity overload in InitNullScene.
         c.bare->init(ScenePtr(), c.world->bulletWorld());
         // The body was never added to this world: the scene is checked before membership could
         // matter. Without the borrowed Bullet world the same call reports NULL_MODEL, as in
         // RemoveNoWorld.
         c.bare->removeObject(body());
       }},
      {"AddSphereNoScene", Exception::NULL_VIEW, "addRigidSphere(): null world view pointer",
       [](C c) { c.bare->addRigidSphere(makeCentredBox(1, 1, 1), 1.0f, nullptr); }},
      {"AddBodyNoScene", Exception::NULL_VIEW, "addRigidBody(): null world view pointer",
       [](C c) { c.bare->addRigidBox(makeCentredBox(1, 1, 1), 1.0f, nullptr); }},
      {"WrapForDummyView", Exception::NULL_VIEW, "RigidBody(): null view pointer",
       [](C) {
         // Zero mass, no motion state and no shape make the smallest Bullet body that can be
         // wrapped. It is a local declared before the wrapper, so it outlives it.
         btRigidBody b(0, nullptr, nullptr);
         boost::intrusive_ptr<RigidBody> w(
             new RigidBody(boost::intrusive_ptr<qvphys::View>(new qvphys::DummyView()), &b));
       }},
      {"ObjectSyncNoNode", Exception::NULL_VIEW, "sync(): null view pointer",
       [](C c) {
         // An empty NodePtr is accepted by this constructor and the failure comes later, in
         // sync(). An empty View pointer is refused at construction instead, as in ObjectNullView.
         CollObject o(CollObject::NodePtr(), &c.spareModel, false, nullptr);
         o.sync(true);
       }},
      {"ViewVertices", Exception::NULL_VIEW, "getVertices(): null mesh pointer",
       [](C) {
         // A QVView may be constructed around a null mesh; the error is raised by the method that
         // first needs the mesh. That is why these rows can use a temporary view and still expect
         // the method's own name in the message.
         std::vector<float> v;
         qvphys::QVView(nullptr).getVertices(v);
       }},
      {"ViewSetVertices", Exception::NULL_VIEW, "setVertices(): null mesh pointer",
       [](C) {
         qvphys::QVView(nullptr).setVertices({1, 2, 3});
       }},
      {"ViewIndices", Exception::NULL_VIEW, "getIndices(): null mesh pointer",
       [](C) {
         std::vector<int> v;
         qvphys::QVView(nullptr).getIndices(0, v);
       }},
      {"ViewSetIndices", Exception::NULL_VIEW, "setIndices(): null mesh pointer",
       [](C) {
         qvphys::QVView(nullptr).setIndices(0, {0, 1, 2});
       }},
      {"ViewBuffers", Exception::NULL_VIEW, "numIndexBuffers(): null mesh pointer",
       [](C) { qvphys::QVView(nullptr).numIndexBuffers(); }},
      {"ViewGetID", Exception::NULL_VIEW, "getID(): null mesh pointer", [](C) { qvphys::QVView(nullptr).getID(); }},
      {"ViewSetID", Exception::NULL_VIEW, "setID(): null mesh pointer", [](C) { qvphys::QVView(nullptr).setID(1); }},
      {"ViewSetCentre", Exception::NULL_VIEW, "setCenterOfMassTransform(): null mesh pointer",
       [](C) { qvphys::QVView(nullptr).setCenterOfMassTransform(kIdentity); }},
      {"ViewGetCentre", Exception::NULL_VIEW, "getCenterOfMassTransform(): null mesh pointer",
       [](C) {
         // Bullet's default constructor leaves the transform uninitialised, which is harmless only
         // because the call must throw before the value is read.
         btTransform t;
         qvphys::QVView(nullptr).getCenterOfMassTransform(t);
       }},
      {"ViewWorldAdd", Exception::NULL_VIEW, "addView(): null scene pointer",
       [](C) { qvphys::QVViewWorld(nullptr).addView(new qvphys::DummyView()); }},
      {"ViewWorldRem", Exception::NULL_VIEW, "remView(): null scene pointer",
       [](C) { qvphys::QVViewWorld(nullptr).remView(new qvphys::DummyView()); }},
      {"ViewWorldExists", Exception::NULL_VIEW, "viewExists(): null scene pointer",
       [](C) { qvphys::QVViewWorld(nullptr).viewExists(new qvphys::DummyView()); }},
      {"ViewWorldFindID", Exception::NULL_VIEW, "findView(): null scene pointer",
       [](C) { qvphys::QVViewWorld(nullptr).findView(1); }},
      {"ViewWorldFindName", Exception::NULL_VIEW, "findView(): null scene pointer",
       [](C) { qvphys::QVViewWorld(nullptr).findView(std::string("x")); }},
  };
}

// The generator returns the row's name in place of an index, giving names such as
// Layer/FailureTable.ThrowsExactCodeAndMessage/SyncNullEntry, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Layer, FailureTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// What a failed add leaves behind: the object stays listed.
TEST(FailureEffects, ObjectWithoutModelStaysListedAfterRefusal) {
  Context c;
  // The throw comes after the object has entered the list, so a caller that catches it can't
  // assume the world is unchanged.
  EXPECT_THROW(c.world->addCollObject(c.modelless, nullptr), Exception);
  // Has to be an ASSERT, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(c.world->objects().size(), 1u);
  EXPECT_EQ(c.world->objects()[0], c.modelless);
  // The exception must not leave the world marked as busy, even though it interrupts
  // addCollObject() midway.
  EXPECT_FALSE(c.world->busy());
}

// The Bullet world is created before the scene is checked, so a failed init() leaves the world
// half set up: bulletWorld() is non-null while isValid() still says no. A non-null Bullet world
// alone is therefore no proof of a successful init().
TEST(FailureEffects, InitWithoutSceneKeepsTheBulletWorldItMade) {
  Context c;
  EXPECT_THROW(c.bare->init(ScenePtr(), btVector3(0, 0, 0)), Exception);
  EXPECT_NE(c.bare->bulletWorld(), nullptr);
  EXPECT_FALSE(c.bare->isValid());
}

}  // namespace
