/*
 * Runs a Bullet world that can hold soft bodies next to rigid ones. init builds the world from the
 * manager's dispatcher, broadphase, solver and configuration, and fills in the soft-body world
 * information that holds gravity and the air and water densities. Adding a body points its model
 * at that information, and removing it or destroying the world points it back at the shared
 * default. Gravity is stored twice, in the world and in the information, so the methods that
 * change it have to look after both. The methods reach the soft-body world through softWorld,
 * which checks that there is one of the right type.
 */
#include "qvphys_SoftWorld.h"

#include <algorithm>
#include <string>

#include "qv_ClassId.h"
#include "qvphys_Busy.h"

namespace qvphys {

namespace {

bool isMeshNode(const qv::SceneNodeImpl* node) {
  // Compares against the full mask, as a type code may share some of the mesh bits without being a
  // mesh.
  return node != nullptr && (node->getO3DType() & qv::O3D_Mesh) == qv::O3D_Mesh;
}

}  // namespace

SoftWorld::SoftWorld(Manager& manager) : World(manager) {
  QVPHYS_REQUIRE((manager.flags() & Manager::SOFT_BODIES) != 0, Exception::NOT_SUPPORTED,
                 "Soft bodies are not supported by this Manager instance");
}

// Runs before the base class destructor, so the world and its object list can still be used here.
SoftWorld::~SoftWorld() {
  if (m_world != nullptr && m_world->getWorldType() == BT_SOFT_RIGID_DYNAMICS_WORLD) {
    btSoftBodyWorldInfo* info = &static_cast<btSoftRigidDynamicsWorld*>(m_world)->getWorldInfo();
    // A body that outlives the world must not keep pointing at its freed
    // world information.
    for (const ObjectPtr& object : m_objects) {
      SoftBody* body = object ? dynamic_cast<SoftBody*>(object.get()) : nullptr;
      btSoftBody* model = body != nullptr ? body->model() : nullptr;
      if (model != nullptr && model->m_worldInfo == info) model->m_worldInfo = &defaultSoftBodyWorldInfo();
    }
    // Frees the cells cached in the sparse distance field.
    info->m_sparsesdf.Reset();
  }
}

btSoftRigidDynamicsWorld* SoftWorld::softWorld(const char* operation) const {
  QVPHYS_REQUIRE(m_world, Exception::NULL_MODEL, std::string(operation) + "(): null world model pointer");
  // The inherited init forms adopt any Bullet world; one that is not a
  // soft-rigid world has no soft-body information to hand out.
  QVPHYS_REQUIRE(m_world->getWorldType() == BT_SOFT_RIGID_DYNAMICS_WORLD, Exception::NOT_SUPPORTED,
                 std::string(operation) + "(): the Bullet world does not support soft bodies");
  return static_cast<btSoftRigidDynamicsWorld*>(m_world);
}

void SoftWorld::init(const boost::intrusive_ptr<ViewWorld>& viewWorld, const btVector3& gravity) {
  // The short forms use air density 1.2 and water density 0.
  init(viewWorld, gravity, 1.2f, 0.0f);
}

void SoftWorld::init(const boost::intrusive_ptr<qv::SceneImpl>& scene, const btVector3& gravity) {
  init(scene, gravity, 1.2f, 0.0f);
}

void SoftWorld::init(const boost::intrusive_ptr<ViewWorld>& viewWorld, const btVector3& gravity, float airDensity,
                     float waterDensity) {
  // The cast yields null for a null view world as well as for one of another class, so one check
  // covers both.
  const QVViewWorld* qvWorld = dynamic_cast<const QVViewWorld*>(viewWorld.get());
  QVPHYS_REQUIRE(qvWorld, Exception::INVALID_ARGUMENT, "init(): wrong view pointer provided");
  init(qvWorld->scene(), gravity, airDensity, waterDensity);
}

void SoftWorld::init(const boost::intrusive_ptr<qv::SceneImpl>& scene, const btVector3& gravity, float airDensity,
                     float waterDensity) {
  // A second init would leak the first Bullet world and strand its bodies,
  // which point at its world information.
  QVPHYS_REQUIRE(m_world == nullptr, Exception::INVALID_STATE, "init(): world is already initialized");
  btSoftRigidDynamicsWorld* world = new btSoftRigidDynamicsWorld(m_manager.dispatcher(), m_manager.broadphase(),
                                                                 m_manager.solver(), m_manager.configuration());
  // As in World: after each step a node shows where its body is now.
  world->setLatencyMotionStateInterpolation(false);
  world->setGravity(gravity);
  btSoftBodyWorldInfo& info = world->getWorldInfo();
  // Soft bodies take gravity from this structure, not from the world's own setting, so it is set
  // in both places.
  info.m_gravity = gravity;
  info.m_broadphase = m_manager.broadphase();
  info.m_dispatcher = m_manager.dispatcher();
  info.air_density = airDensity;
  info.water_density = waterDensity;
  // Initialize sizes the cell table that Reset then goes through, so it has to come first.
  info.m_sparsesdf.Initialize(2383, 256 * 1024);
  info.m_sparsesdf.Reset();
  m_world = world;
  m_ownsWorld = true;
  m_scene = scene;
}

void SoftWorld::addSoftBody(const SoftBodyPtr& body, const CollisionFilter* filter) {
  softWorld("addSoftBody");
  QVPHYS_REQUIRE(body, Exception::INVALID_ARGUMENT, "addSoftBody(): null pointer passed");
  addSoftBodyChecked(body.get(), filter);
}

// Shared end of both ways to add a soft body. The model is checked before anything is changed, so
// a body without one leaves the world, the list and the scene untouched.
void SoftWorld::addSoftBodyChecked(SoftBody* body, const CollisionFilter* filter) {
  btSoftRigidDynamicsWorld* world = softWorld("addSoftBody");
  btSoftBody* model = body->model();
  QVPHYS_REQUIRE(model, Exception::INVALID_ARGUMENT, "addSoftBody(): no model is assigned to this soft body object");
  BusyScope busy(m_busy);
  m_objects.push_back(ObjectPtr(body));
  // The search returns the array's size when the model is not found. A model Bullet already holds
  // is not added to it again, though m_objects gains another entry.
  if (world->getCollisionObjectArray().findLinearSearch(model) == world->getNumCollisionObjects()) {
    // Without a filter the body is in group 1 and its mask of -1 has all bits set, so it accepts
    // every group.
    world->addSoftBody(model, filter ? filter->group : int16_t(1), filter ? filter->mask : int16_t(-1));
  }
  const qv::SceneNodeImpl* node = body->node().get();
  // The mesh joins the scene if no object with its user id is found there, which keeps an already
  // placed mesh from being attached twice.
  if (isMeshNode(node) && m_scene && m_scene->find(node->getUserID()) == nullptr) m_scene->addChild(body->node());
  // Done even if Bullet already held the model, so that it takes gravity and densities from this
  // world.
  model->m_worldInfo = &world->getWorldInfo();
}

// Sorts objects by their Bullet type. Soft bodies that come this way are first scaled by the
// world's scale, while addSoftBody takes them at the size they have.
void SoftWorld::addObject(const ObjectPtr& object, const CollisionFilter* filter) {
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "addObject(): null pointer passed");
  if (object->type() != btCollisionObject::CO_SOFT_BODY) {
    World::addObject(object, filter);
    return;
  }
  SoftBody* body = SoftBody::upcast(object.get());
  QVPHYS_REQUIRE(body, Exception::INVALID_ARGUMENT, "addSoftBody(): no model is assigned to this soft body object");
  // Checked ahead of the scaling, so that a world of the wrong type fails before the body has been
  // altered.
  softWorld("addSoftBody");
  body->scale(m_scale, true);
  addSoftBodyChecked(body, filter);
}

void SoftWorld::removeSoftBody(const SoftBodyPtr& body) {
  QVPHYS_REQUIRE(body, Exception::INVALID_ARGUMENT, "removeSoftBody(): null pointer passed");
  // Without a world there is nothing to remove from, and the call quietly returns.
  if (m_world == nullptr) return;
  btSoftRigidDynamicsWorld* world = softWorld("removeSoftBody");
  BusyScope busy(m_busy);
  if (btSoftBody* model = body->model()) world->removeSoftBody(model);
  if (isMeshNode(body->node().get()) && m_scene) m_scene->removeChild(body->node().get());
  // Takes out one entry, the first that matches. A body listed twice is still in the list
  // afterwards.
  auto it = std::find(m_objects.begin(), m_objects.end(), ObjectPtr(body.get()));
  if (it != m_objects.end()) m_objects.erase(it);
  // Out of the world, the body must not depend on the world's lifetime.
  btSoftBody* model = body->model();
  // Switches to the default information once no entry for the body is left, and leaves a model
  // alone that points at some other information.
  if (model != nullptr && model->m_worldInfo == &world->getWorldInfo() &&
      std::find(m_objects.begin(), m_objects.end(), ObjectPtr(body.get())) == m_objects.end()) {
    model->m_worldInfo = &defaultSoftBodyWorldInfo();
  }
}

void SoftWorld::setGravity(const btVector3& gravity) {
  btSoftRigidDynamicsWorld* world = softWorld("setGravity");
  world->setGravity(gravity);
  // With object scaling on, soft bodies get gravity in scaled units: (0, -10, 0) at scale 2 is
  // stored as (0, -20, 0).
  world->getWorldInfo().m_gravity = m_scaleObjects ? gravity * m_scale : gravity;
}

void SoftWorld::scale(float factor, bool scaleObjects) {
  World::scale(factor, scaleObjects);
  btSoftRigidDynamicsWorld* world = softWorld("scale");
  // Multiplies the stored value in place, so calls add up: factor 2 followed by factor 3 leaves
  // six times the first gravity.
  world->getWorldInfo().m_gravity *= factor;
}

btSoftBodyWorldInfo& SoftWorld::info() { return softWorld("info")->getWorldInfo(); }

}  // namespace qvphys
