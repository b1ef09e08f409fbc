/*
 * Joins a Bullet dynamics world to a scene and keeps the list of objects that live in both. One of
 * the init overloads must come first, since nearly every other operation throws without a Bullet
 * world. Adding an object scales it if needed, puts its model into Bullet and its node into the
 * scene, and gives it the name the scene knows. Each simulation step then copies results to the
 * nodes and hands queued ghost collisions to their handlers. The convenience methods for boxes,
 * spheres, hulls and trimeshes build a shape and end in the same rigid body path.
 */
#include "qvphys_World.h"

#include <algorithm>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>

#include "qv_ClassId.h"
#include "qvphys_Busy.h"
#include "qvphys_GhostObject.h"

namespace qvphys {

namespace {

// A mesh that is not a scene node gives null; the body is then simulated without a node and
// bindNode passes it over.
boost::intrusive_ptr<qv::SceneNodeImpl> nodeOfMesh(const World::MeshPtr& mesh) {
  return isSceneNode(mesh.get()) ? boost::intrusive_ptr<qv::SceneNodeImpl>(mesh.get()) : nullptr;
}

}  // namespace

World::World(Manager& manager) : m_manager(manager) { m_queue = CallbackQueue::instance(); }

// Teardown order matters: objects and constraints leave the Bullet world while it still exists,
// and the importer goes before it because deleting its data can reach into that world.
World::~World() {
  m_queue = nullptr;
  CallbackQueue::release();
  for (const ObjectPtr& object : m_objects) {
    if (!object) continue;
    if (m_world != nullptr && object->model() != nullptr) m_world->removeCollisionObject(object->model());
    if (m_scene && object->node()) m_scene->removeChild(object->node().get());
  }
  m_objects.clear();
  for (const auto& constraint : m_constraints) {
    if (m_world != nullptr && constraint->constraint() != nullptr) m_world->removeConstraint(constraint->constraint());
  }
  m_constraints.clear();
  if (m_importer != nullptr) {
    m_importer->deleteAllData();
    delete m_importer;
    m_importer = nullptr;
  }
  if (m_ghostPairCallback != nullptr) {
    // The pair cache belongs to the broadphase, which a Bullet world does not delete, so it must
    // forget the callback before the callback is freed.
    if (m_world != nullptr) m_world->getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
    delete m_ghostPairCallback;
    m_ghostPairCallback = nullptr;
  }
  // Only a world created by init is deleted; one passed in stays with its caller.
  if (m_ownsWorld) delete m_world;
  m_world = nullptr;
  m_scene.reset();
}

void World::requireWorld(const char* operation) const {
  QVPHYS_REQUIRE(m_world, Exception::NULL_MODEL, std::string(operation) + "(): null world model pointer");
}

void World::requireScene(const char* operation) const {
  QVPHYS_REQUIRE(m_scene, Exception::NULL_VIEW, std::string(operation) + "(): null world view pointer");
}

void World::init(const boost::intrusive_ptr<qv::SceneImpl>& scene, const btVector3& gravity) {
  m_scene = scene;
  // A second init would leak the first Bullet world and strand its objects.
  QVPHYS_REQUIRE(m_world == nullptr, Exception::INVALID_STATE, "init(): world is already initialized");
  btDiscreteDynamicsWorld* world = new btDiscreteDynamicsWorld(m_manager.dispatcher(), m_manager.broadphase(),
                                                               m_manager.solver(), m_manager.configuration());
  // Motion states get the transform of the step just taken, so that after
  // each step a node shows where its body is, not where it was one step ago.
  world->setLatencyMotionStateInterpolation(false);
  m_world = world;
  m_ownsWorld = true;
  requireScene("init");
  requireWorld("init");
  // A factor set by scale before init takes effect here: with factor 10, a gravity of -9.81
  // becomes -98.1.
  m_world->setGravity(gravity * m_scale);
}

// Adopts a Bullet world made by the caller, who must keep it alive as long as this object uses it.
// Its present gravity is multiplied by the stored scale factor.
void World::init(const boost::intrusive_ptr<qv::SceneImpl>& scene, btDynamicsWorld* world) {
  QVPHYS_REQUIRE(world, Exception::INVALID_ARGUMENT,
                 "init(): null passed where pointer to Bullet Physics world object expected");
  QVPHYS_REQUIRE(m_world == nullptr, Exception::INVALID_STATE, "init(): world is already initialized");
  m_scene = scene;
  m_world = world;
  m_ownsWorld = false;
  m_world->setGravity(m_world->getGravity() * m_scale);
}

void World::init(const boost::intrusive_ptr<ViewWorld>& viewWorld, const btVector3& gravity) {
  // dynamic_cast gives null both for a null pointer and for another kind of view world, so one
  // check refuses both.
  const QVViewWorld* qvWorld = dynamic_cast<const QVViewWorld*>(viewWorld.get());
  QVPHYS_REQUIRE(qvWorld, Exception::INVALID_ARGUMENT, "init(): wrong ViewWorld pointer provided");
  init(qvWorld->scene(), gravity);
}

void World::init(const boost::intrusive_ptr<ViewWorld>& viewWorld, btDynamicsWorld* world) {
  const QVViewWorld* qvWorld = dynamic_cast<const QVViewWorld*>(viewWorld.get());
  QVPHYS_REQUIRE(qvWorld, Exception::INVALID_ARGUMENT, "init(): wrong ViewWorld pointer provided");
  init(qvWorld->scene(), world);
}

void World::sync(bool toView) {
  // While m_busy is set the object walk is skipped, yet the queued callbacks below are still
  // delivered.
  if (!m_busy) {
    // Index walk: a handler called from a ghost's sync may add objects.
    for (size_t i = 0; i < m_objects.size(); ++i) {
      // The copied pointer holds a reference, so the object outlives its own sync even if a
      // handler takes it out of the list.
      ObjectPtr object = m_objects[i];
      QVPHYS_REQUIRE(object, Exception::INVALID_STATE, "sync(): attempted to synchronize null world entity");
      if (!object->isValid()) continue;
      object->sync(toView);
    }
  }
  while (m_queue != nullptr && !m_queue->empty()) {
    // The request leaves the queue before its handler runs, so a handler that steps or syncs the
    // world again does not receive it twice. Requests queued by a handler are delivered in this
    // same loop.
    CallbackQueue::Request request = m_queue->pop();
    if (request.handler != nullptr && request.ghost != nullptr) request.handler->objectCollided(*request.ghost);
  }
}

// Bullet cuts the time into fixed steps and carries the rest over. A first call with step 0.04 and
// a fixed step of 1/60 runs two substeps and keeps about 0.0067 for the next call; with subSteps
// at 1 it runs one, and the time of the other is lost. With subSteps at 0 Bullet takes the whole
// step at once.
void World::stepSimulation(float step, int subSteps, float fixedTimeStep) {
  requireWorld("stepSimulation");
  m_world->stepSimulation(step, subSteps, fixedTimeStep);
  sync(true);
}

void World::stepSimulation() { stepSimulation(timeStep, maxSubSteps, 0.016666668f); }

// Bullet calls back once per substep, not once per stepSimulation. Both kinds of tick find this
// object through the world's single user info slot, so other code must not overwrite it. Passing
// null leaves the static function installed but makes it do nothing.
void World::setTickCallback(ITickCallback* callback, bool preTick) {
  requireWorld("setTickCallback");
  if (preTick) {
    m_preTick = callback;
    m_world->setInternalTickCallback(&World::onPTCb, this, true);
  } else {
    m_postTick = callback;
    m_world->setInternalTickCallback(&World::onTCb, this, false);
  }
}

void World::onTCb(btDynamicsWorld* world, btScalar step) {
  World* self = world != nullptr ? static_cast<World*>(world->getWorldUserInfo()) : nullptr;
  QVPHYS_REQUIRE(self, Exception::INVALID_STATE, "onTCb(): abnormal invocation, world pointer is null");
  if (self->m_postTick != nullptr) self->m_postTick->onTick(*self, step);
}

void World::onPTCb(btDynamicsWorld* world, btScalar step) {
  World* self = world != nullptr ? static_cast<World*>(world->getWorldUserInfo()) : nullptr;
  QVPHYS_REQUIRE(self, Exception::INVALID_STATE, "onPTCb(): abnormal invocation, world pointer is null");
  if (self->m_preTick != nullptr) self->m_preTick->onTick(*self, step);
}

void World::addObject(const ObjectPtr& object, const CollisionFilter* filter) {
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "addObject(): null pointer passed");
  const int type = object->type();
  if (type == btCollisionObject::CO_RIGID_BODY) {
    BodyPtr body = RigidBody::upcast(object);
    QVPHYS_REQUIRE(body, Exception::INVALID_OBJECT, "addRigidBody(): passed rb's model is not set (null pointer)");
    addRigidBody(body, filter);
  } else if (type == btCollisionObject::CO_GHOST_OBJECT) {
    // The pair callback has to be in place before the ghost enters the broadphase, because it is
    // what fills the ghost's list of overlapping objects.
    enableGhostsCallback(true);
    if (GhostObject* ghost = dynamic_cast<GhostObject*>(object.get())) ghost->bindBroadphase(m_manager.broadphase());
    addCollObject(object, filter);
  } else {
    addCollObject(object, filter);
  }
}

// Puts the object's node into the scene unless it is already there, then copies the scene's name
// for it to the object, along with an id derived from that name. This keeps lookups by name and id
// in step with the scene; if the scene has no name for the node, the object keeps its own.
void World::bindNode(CollObject& object, bool nodeInScene) {
  if (!object.node() || !m_scene) return;
  qv::SceneNodeImpl* node = object.node().get();
  if (nodeInScene || m_scene->find(node->getUserID()) != nullptr) return;
  m_scene->addChild(object.node());
  const char* name = m_scene->getObjectName(boost::intrusive_ptr<qv::QVBaseImpl>(node));
  if (name != nullptr) {
    object.setName(name);
    object.setId(qv::makeIdByString(name));
    node->setUserIDFromName(name);
  }
}

void World::addCollObject(const ObjectPtr& object, const CollisionFilter* filter) {
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "addObject(): null pointer passed");
  BusyScope busy(m_busy);
  requireWorld("addCollObject");
  // Dividing by the factor the object already has avoids scaling it twice: in a world at 10, an
  // object at 2 is scaled by 5, and one already at 10 by 1.
  if (m_scale != 1.0f && m_scaleObjects) object->scale(m_scale / object->scaleFactor(), true);
  m_objects.push_back(object);
  btCollisionObject* model = object->model();
  QVPHYS_REQUIRE(model, Exception::INVALID_OBJECT, "addCollObject(): passed object's model is not set (null pointer)");
  // findLinearSearch returns the array size when nothing is found, so equality means the model is
  // not in the world yet. A model that is already there, as can happen with an adopted world, is
  // only listed.
  if (m_world->getCollisionObjectArray().findLinearSearch(model) == m_world->getNumCollisionObjects()) {
    // Without a filter the object is in Bullet's default group, and its mask accepts every group.
    m_world->addCollisionObject(model, filter ? filter->group : 1, filter ? filter->mask : -1);
  }
  bindNode(*object, false);
}

void World::addRigidBody(const BodyPtr& body, const CollisionFilter* filter) { addRigidBody(body, filter, false); }

void World::addRigidBody(const BodyPtr& body, const CollisionFilter* filter, bool nodeInScene) {
  QVPHYS_REQUIRE(body, Exception::INVALID_ARGUMENT, "addObject(): null pointer passed");
  BusyScope busy(m_busy);
  requireWorld("addRigidBody");
  if (m_scale != 1.0f && m_scaleObjects) body->scale(m_scale / body->scaleFactor(), true);
  m_objects.push_back(body);
  btCollisionObject* model = body->model();
  QVPHYS_REQUIRE(model && (model->getInternalType() & btCollisionObject::CO_RIGID_BODY), Exception::INVALID_OBJECT,
                 "addRigidBody(): passed rb's model is not set (null pointer)");
  if (m_world->getCollisionObjectArray().findLinearSearch(model) == m_world->getNumCollisionObjects()) {
    if (filter != nullptr) {
      m_world->addRigidBody(body->body(), filter->group, filter->mask);
    } else {
      // With no filter given, Bullet picks the group itself and keeps static bodies from being
      // tested against each other.
      m_world->addRigidBody(body->body());
    }
  }
  bindNode(*body, nodeInScene);
}

World::BodyPtr World::addRigidBody(const MeshPtr& mesh, const CollShape::Ptr& shape, float mass,
                                   const CollisionFilter* filter) {
  requireScene("addRigidBody");
  QVPHYS_REQUIRE(shape, Exception::INVALID_ARGUMENT, "addRigidBody(): null pointer to collision shape passed");
  BodyPtr body(new RigidBody(nodeOfMesh(mesh), shape, mass));
  addRigidBody(body, filter);
  return body;
}

// A null or foreign view throws here, whereas the box, sphere, hull and trimesh overloads that
// take a view return null for it.
World::BodyPtr World::addRigidBody(const ViewPtr& view, const CollShape::Ptr& shape, float mass) {
  QVPHYS_REQUIRE(dynamic_cast<const QVView*>(view.get()) != nullptr, Exception::INVALID_ARGUMENT, "addRigidBody(): ");
  return addRigidBody(MeshPtr(meshOfView(view.get())), shape, mass, nullptr);
}

// The search is linear and returns the object added first if several share an id; null means no
// match.
World::ObjectPtr World::getCollObjectByID(int id) const {
  for (const ObjectPtr& object : m_objects) {
    if (matchByID(object, id)) return object;
  }
  return nullptr;
}

World::ObjectPtr World::getCollObjectByName(const std::string& name) const {
  for (const ObjectPtr& object : m_objects) {
    if (matchByName(object, name)) return object;
  }
  return nullptr;
}

World::BodyPtr World::addRigidBox(const MeshPtr& mesh, float mass, const CollisionFilter* filter) {
  CollShape::Ptr shape = CollShape::createBoxShape(mesh);
  return addRigidBody(mesh, shape, mass, filter);
}

World::BodyPtr World::addRigidBox(const ViewPtr& view, float mass) {
  if (dynamic_cast<const QVView*>(view.get()) == nullptr) return nullptr;
  return addRigidBox(MeshPtr(meshOfView(view.get())), mass, nullptr);
}

World::BodyPtr World::addRigidSphere(const MeshPtr& mesh, float mass, const CollisionFilter* filter) {
  requireScene("addRigidSphere");
  CollShape::Ptr shape = CollShape::createSphereShape(mesh);
  return addRigidBody(mesh, shape, mass, filter);
}

World::BodyPtr World::addRigidSphere(const ViewPtr& view, float mass) {
  if (dynamic_cast<const QVView*>(view.get()) == nullptr) return nullptr;
  return addRigidSphere(MeshPtr(meshOfView(view.get())), mass, nullptr);
}

World::BodyPtr World::addRigidConvexHull(const MeshPtr& mesh, float mass, bool useTrimesh,
                                         const CollisionFilter* filter) {
  CollShape::Ptr shape =
      useTrimesh ? CollShape::createConvexTrimeshShape(mesh) : CollShape::createConvexHullShape(mesh, false);
  return addRigidBody(mesh, shape, mass, filter);
}

World::BodyPtr World::addRigidConvexHull(const ViewPtr& view, float mass, bool useTrimesh) {
  if (dynamic_cast<const QVView*>(view.get()) == nullptr) return nullptr;
  return addRigidConvexHull(MeshPtr(meshOfView(view.get())), mass, useTrimesh, nullptr);
}

World::BodyPtr World::addRigidConcaveTrimesh(const MeshPtr& mesh, const CollisionFilter* filter) {
  CollShape::Ptr shape = CollShape::createConcaveTrimeshShape(mesh, false, -1);
  // Mass 0 makes the body static, which Bullet requires of a concave triangle mesh.
  return addRigidBody(mesh, shape, 0.0f, filter);
}

World::BodyPtr World::addRigidConcaveTrimesh(const ViewPtr& view) {
  if (dynamic_cast<const QVView*>(view.get()) == nullptr) return nullptr;
  return addRigidConcaveTrimesh(MeshPtr(meshOfView(view.get())), nullptr);
}

// Takes the object out of the Bullet world, its node out of the scene and its entry out of the
// list. An object missing from the list is still removed from the other two.
void World::removeObject(const ObjectPtr& object) {
  QVPHYS_REQUIRE(object && object->model(), Exception::INVALID_ARGUMENT,
                 "removeObject(): null or invalid object passed");
  requireWorld("removeObject");
  requireScene("removeObject");
  BusyScope busy(m_busy);
  if (object->model()->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
    m_world->removeRigidBody(static_cast<btRigidBody*>(object->model()));
  } else {
    m_world->removeCollisionObject(object->model());
  }
  if (object->node()) m_scene->removeChild(object->node().get());
  auto it = std::find(m_objects.begin(), m_objects.end(), object);
  if (it != m_objects.end()) m_objects.erase(it);
}

// Empties the world for reuse: the Bullet world, scene, gravity and constraints stay. No separate
// case for rigid bodies is needed, since Bullet's dynamics world passes them on to removeRigidBody
// itself.
void World::clear() {
  requireWorld("clear");
  for (const ObjectPtr& object : m_objects) {
    if (!object) continue;
    if (object->model() != nullptr) m_world->removeCollisionObject(object->model());
    if (m_scene && object->node()) m_scene->removeChild(object->node().get());
  }
  m_objects.clear();
}

void World::addConstraint(const boost::intrusive_ptr<Constraint>& constraint) {
  QVPHYS_REQUIRE(constraint, Exception::INVALID_ARGUMENT, "addConstraint(): null pointer passed");
  requireWorld("addConstraint");
  BusyScope busy(m_busy);
  // The false keeps collisions on between the two linked bodies.
  m_world->addConstraint(constraint->constraint(), false);
  // Bullet holds only a raw pointer, so this reference keeps the constraint alive while the world
  // uses it.
  m_constraints.push_back(constraint);
}

void World::removeConstraint(const boost::intrusive_ptr<Constraint>& constraint) {
  BusyScope busy(m_busy);
  auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
  // A constraint that was not added through this object is ignored, even before init.
  if (it == m_constraints.end()) return;
  requireWorld("removeConstraint");
  // Bullet lets go first, because the erase below may drop the last reference.
  m_world->removeConstraint(constraint->constraint());
  m_constraints.erase(it);
}

void World::scale(float factor, bool scaleObjects) {
  m_scale = factor;
  m_scaleObjects = scaleObjects;
  // Before init there is no gravity to change; the stored factor is applied once a world is set.
  // Objects meet the factor as they are added, not here.
  if (m_world == nullptr) return;
  if (scaleObjects) {
    m_world->setGravity(m_world->getGravity() * factor);
  } else {
    m_world->setGravity(m_world->getGravity());
  }
}

// The vector is used as given, without the scale factor that init applies: in a world at 10,
// matching -9.81 takes -98.1.
void World::setGravity(const btVector3& gravity) {
  requireWorld("setGravity");
  m_world->setGravity(gravity);
}

void World::enableGhostsCallback(bool on) {
  if (on) {
    // Enabling again keeps the existing callback, so adding many ghosts allocates just one.
    if (m_ghostPairCallback == nullptr) m_ghostPairCallback = new btGhostPairCallback();
  } else {
    if (m_world != nullptr) m_world->getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
    delete m_ghostPairCallback;
    m_ghostPairCallback = nullptr;
  }
  requireWorld("enableGhostsCallback");
  // After switching off, the member is null and this call merely clears the slot again.
  m_world->getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(m_ghostPairCallback);
}

void World::detectGhostCollisions(float step) {
  requireWorld("detectGhostCollisions");
  // This walk uses iterators, so nothing called from predictAndDetect may add or remove objects.
  for (const ObjectPtr& object : m_objects) {
    if (!object || object->model() == nullptr) continue;
    boost::intrusive_ptr<GhostObject> ghost = GhostObject::upcast(object);
    if (ghost) ghost->predictAndDetect(m_world, step);
  }
}

bool World::checkCollide(const btCollisionObject* a, const btCollisionObject* b) const {
  requireWorld("checkCollide");
  btDispatcher* dispatcher = m_world->getDispatcher();
  const int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
    if (manifold->getBody0() != a || manifold->getBody1() != b) continue;
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
      // Bullet also keeps manifolds for pairs that are merely close. A positive distance is a gap,
      // so a point at 0.01 does not count while 0 or -0.01 does.
      if (manifold->getContactPoint(p).getDistance() <= 0.0f) return true;
    }
  }
  return false;
}

bool World::checkCollide(const char* nameA, const char* nameB) const {
  ObjectPtr a = nameA != nullptr ? getCollObjectByName(nameA) : nullptr;
  ObjectPtr b = nameB != nullptr ? getCollObjectByName(nameB) : nullptr;
  // A null name and an unknown one both end here, so false from this method means that both
  // objects exist.
  QVPHYS_REQUIRE(a && b, Exception::INVALID_ARGUMENT, "collision object not found");
  return checkCollide(a->model(), b->model());
}

void World::setDebugRenderer(IQVDebugDraw* drawer) {
  QVPHYS_REQUIRE(drawer, Exception::INVALID_ARGUMENT, "setDebugRenderer(): null pointer passed");
  requireWorld("setDebugRenderer");
  // Wireframe is added to the modes already set; Bullet needs it to draw shapes.
  drawer->setDebugMode(drawer->getDebugMode() | btIDebugDraw::DBG_DrawWireframe);
  // Bullet stores the bare pointer without owning it, so the drawer must outlive its use by the
  // world.
  m_world->setDebugDrawer(drawer);
}

void World::debugRender(const btVector3& colour) {
  requireWorld("debugRender");
  // The world returns the general Bullet interface, so the cast gives null both when no drawer is
  // set and when it is of another type.
  IQVDebugDraw* drawer = dynamic_cast<IQVDebugDraw*>(m_world->getDebugDrawer());
  QVPHYS_REQUIRE(drawer, Exception::INVALID_STATE, "debugRender(): no debug renderer set");
  drawer->openScene();
  for (const ObjectPtr& object : m_objects) {
    drawer->openObject(colour);
    QVPHYS_REQUIRE(object && object->model(), Exception::NULL_MODEL, "type(): null model pointer");
    btCollisionObject* model = object->model();
    if (model->getInternalType() == btCollisionObject::CO_SOFT_BODY) {
      // A soft body's shape lives in its node positions, not in a world transform, so it needs
      // Bullet's own helper.
      btSoftBodyHelpers::Draw(static_cast<btSoftBody*>(model), drawer, fDrawFlags::Std);
    } else if (model->getCollisionShape() != nullptr) {
      m_world->debugDrawObject(model->getWorldTransform(), model->getCollisionShape(), colour);
    }
    drawer->closeObject();
  }
  drawer->closeScene();
}

bool matchByID(const boost::intrusive_ptr<CollObject>& object, int id) {
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "matchByID(): null collision object passed");
  return object->id() == id;
}

bool matchByName(const boost::intrusive_ptr<CollObject>& object, const std::string& name) {
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "matchByName(): null collision object passed");
  return object->name() == name;
}

}  // namespace qvphys
