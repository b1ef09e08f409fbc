/*
 * Builds the field's physics world from a file and the drawn scene, and turns ball touches into
 * goals, misses and a moving net. Loading swaps three bodies of the file for ghosts that watch the
 * ball; their touches reach one handler, which tells them apart by address. At the net trigger a
 * heavy second ball is launched into the cloth, while the real one meets the trigger as a wall.
 * Setting a ball arms all this again, so it has to come before each kick.
 */
#include "Field.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletSoftBody/btSoftBody.h>

#include <string>

#include "ozm_Error.h"
#include "qv_ClassId.h"
#include "qvphys_World.h"

namespace {

// Group 2, with a mask of all bits but 2, so the triggers never meet one another.
const qvphys::CollisionFilter kTriggerFilter{2, -3};
// Meets the ball and the phantom (group 1) but not the triggers (group 2).
const qvphys::CollisionFilter kNetFilter{64, -3};

}  // namespace

FieldPhysical::FieldPhysical(qvphys::Manager* manager, float scale,
                             const boost::intrusive_ptr<qv::SceneImpl>& fieldScene, std::string worldPath)
    : manager(manager), worldPath(std::move(worldPath)), fieldScene(fieldScene), scale(scale) {}

FieldPhysical::~FieldPhysical() {
  // The drawer goes first: the world must not draw into it afterwards.
  if (world && world->bulletWorld()) world->bulletWorld()->setDebugDrawer(nullptr);
  net.reset();
  netTrigger.reset();
  outerTrigger.reset();
  innerTrigger.reset();
  world.reset();
  // Last, because Bullet's objects hold only a bare pointer to their shape.
  m_goalShape.reset();
}

boost::intrusive_ptr<qvphys::GhostObject> FieldPhysical::createGhost(qvphys::World& world, const char* name,
                                                                     const qvphys::CollisionFilter& filter) {
  boost::intrusive_ptr<qvphys::GhostObject> ghost(
      new qvphys::GhostObject(qvphys::CollShape::Ptr(), nullptr, qvphys::GhostObject::Modes()));
  // This pointer keeps the loaded object alive after the world lets go of it.
  boost::intrusive_ptr<qvphys::CollObject> loaded = world.getCollObjectByName(name);
  ghost->createFrom(loaded);
  world.addObject(ghost, &filter);
  world.removeObject(loaded);
  return ghost;
}

boost::intrusive_ptr<qvphys::RigidBody> FieldPhysical::createStaticBody(qv::SceneImpl& scene, const char* name,
                                                                        int indexBuffer) {
  boost::intrusive_ptr<qv::MeshImpl> mesh = findMesh(scene, name);
  if (!mesh) return nullptr;
  qvphys::CollShape::Ptr shape = qvphys::CollShape::createConcaveTrimeshShape(mesh, false, indexBuffer);
  boost::intrusive_ptr<qvphys::RigidBody> body(new qvphys::RigidBody(mesh, shape, 0.0f));
  // Bullet multiplies the restitutions of both bodies, so 0 here means no bounce, whatever the
  // other body has.
  body->body()->setRestitution(0.0f);
  return body;
}

qvphys::ClothInitializer FieldPhysical::netCloth(btSoftBodyWorldInfo* worldInfo,
                                                 const boost::intrusive_ptr<qv::MeshImpl>& mesh) {
  qvphys::ClothInitializer cloth;
  cloth.worldInfo = worldInfo;
  cloth.mesh = mesh;
  cloth.submesh = 1;
  cloth.resolutionA = 8;
  cloth.resolutionB = 5;
  cloth.mass = 0.1f;
  cloth.rectify = true;
  cloth.fixedBandLowA = 0.19f;
  cloth.fixedBandHighA = 0.19f;
  cloth.fixedBandLowB = 0.0f;
  cloth.fixedBandHighB = 0.25f;
  return cloth;
}

void FieldPhysical::preload() {
  qvphys::DataSource source(worldPath.c_str());
  world = new qvphys::SoftWorld(*manager);
  world->init(fieldScene, btVector3(0.0f, 0.0f, 0.0f));
  world->scale(scale, true);
  if (!world->load(fieldScene, source)) {
    const std::string text = "field: '" + worldPath + "' holds no world Bullet can read";
    pushException(KW_OZM_EXCEPTION_IO, text.c_str());
  }
  world->setDebugRenderer(&debugDrawer);
  world->setGravity(btVector3(0.0f, 0.0f, scale * -9.8f));
  world->timeStep = 1.0f / 30.0f;
  world->maxSubSteps = 2;
  world->bulletWorld()->getDispatchInfo().m_useContinuous = true;

  // A ball counts as a goal only once it is well inside the goal mouth.
  boost::intrusive_ptr<qvphys::CollObject> goal = world->getCollObjectByName("ghost_goal_inside");
  if (!goal || !goal->model())
    qvphys::fail(qvphys::Exception::INVALID_ARGUMENT, "preload(): no object 'ghost_goal_inside' in the world file");
  // Out of the world while its shape changes, since the broadphase holds bounds and pairs made
  // with the old one.
  world->removeObject(goal);
  auto* box = dynamic_cast<btBoxShape*>(goal->model()->getCollisionShape());
  if (box == nullptr)
    qvphys::fail(qvphys::Exception::INVALID_ARGUMENT, "preload(): 'ghost_goal_inside' is no box in the world file");
  // btBoxShape takes half extents that include the margin, so they are read with it too; otherwise
  // the box would shrink by the margin as well. This runs after the world is scaled, as the amount
  // is in physics units: a half extent of 3 becomes 2.8.
  const btVector3 shrink(kGoalShrink, kGoalShrink, kGoalShrink);
  m_goalShape = new qvphys::CollShape(new btBoxShape(box->getHalfExtentsWithMargin() - shrink), nullptr, true);
  goal->model()->setCollisionShape(m_goalShape->shape());
  world->addObject(goal, nullptr);

  net = new qvphys::Cloth(netCloth(&world->info(), findMesh(*fieldScene, "gates_net")));
  net->clip(qvphys::Cloth::Corners::fromBits(15));
  net->clip(qvphys::Cloth::Sides::fromBits(15));
  net->model()->m_cfg.kCHR = 1.0f;
  qvphys::Material material;
  material.linearStiffness = 0.25f;
  material.angularStiffness = 0.25f;
  material.volumeStiffness = 1.0f;
  material.flags = 1;
  net->generateBendingConstraints(2, material);
  net->clusterize(0, true, true, false, true);
  net->model()->m_cfg.kSRHR_CL = 1.0f;
  world->addObject(net, &kNetFilter);

  // The same mesh serves twice: its submesh 1 is the cloth above, its index buffer 0 this rigid
  // surface.
  if (boost::intrusive_ptr<qvphys::RigidBody> surface = createStaticBody(*fieldScene, "gates_net", 0))
    world->addObject(surface, nullptr);

  // Made from the object that was shrunk above, so this has to stay after it.
  innerTrigger = createGhost(*world, "ghost_goal_inside", kTriggerFilter);
  outerTrigger = createGhost(*world, "ghost_goal_outside", kTriggerFilter);
  netTrigger = createGhost(*world, "net-trigger", kTriggerFilter);
  // The ball bounces off the net trigger as off a wall; it still reports.
  btCollisionObject* wall = netTrigger->model();
  wall->setCollisionFlags(wall->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

Field::Field(qvphys::Manager* manager, float scale, FieldVisual::SceneSource scenes, std::string worldPath)
    : physicsManager(manager),
      physicsScale(scale),
      visual(new FieldVisual(std::move(scenes))),
      physical(new FieldPhysical(manager, scale, visual->scene, std::move(worldPath))) {}

Field::~Field() {
  shutdown();
  // Before the visual: the physical part holds a reference to the visual's scene pointer, which is
  // also why the visual is built first.
  physical.reset();
  visual.reset();
}

void Field::removePhantom() {
  if (!physical || !physical->world) return;
  boost::intrusive_ptr<qvphys::CollObject> phantom = physical->world->getCollObjectByName(kPhantomName);
  if (phantom) physical->world->removeObject(phantom);
}

void Field::shutdown() { removePhantom(); }

void Field::objectCollided(qvphys::GhostObject& trigger) {
  if (&trigger == innerTrigger.get()) {
    // Zero means not yet recorded, so the first non-zero velocity after setBall is kept; the
    // callback still runs on later touches.
    if (goalEntryVelocity.isZero() && ball != nullptr) goalEntryVelocity = ball->getLinearVelocity();
    if (ballCallback != nullptr) ballCallback->goal();
  } else if (&trigger == outerTrigger.get()) {
    if (ballCallback != nullptr) ballCallback->miss();
  } else if (&trigger == netTrigger.get() && ball != nullptr) {
    const float ballMass = ball->mass();
    qvphys::CollShape::Ptr sphere(new qvphys::CollShape(new btSphereShape(kPhantomRadius), nullptr, true));
    boost::intrusive_ptr<qvphys::RigidBody> phantom(
        new qvphys::RigidBody(qvphys::CollObject::NodePtr(), sphere, kPhantomMassFactor * ballMass));
    // removePhantom finds the body by this name.
    phantom->setName(kPhantomName);
    phantom->setId(qv::makeIdByString(kPhantomName));
    // Bullet gives every body it adds the world's gravity unless told not to.
    btRigidBody* body = phantom->body();
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    physical->world->addObject(phantom, &phantomFilter);
    body->setCenterOfMassTransform(ball->body()->getCenterOfMassTransform());
    // The velocity from the goal mouth, not the present one, which the bounce off the net trigger
    // may have changed. It is zero if the inner trigger was not touched first.
    phantom->setLinearVelocity(goalEntryVelocity);
    trigger.handler = nullptr;
    trigger.mode = qvphys::GhostObject::Modes();
  }
}

// Null is allowed: the triggers then watch nothing. `ball` is a bare pointer, while the watch
// lists hold counted references that keep the body alive.
void Field::setBall(qvphys::RigidBody* newBall) {
  ball = newBall;
  for (qvphys::GhostObject* trigger : {innerTrigger.get(), outerTrigger.get(), netTrigger.get()}) {
    if (trigger == nullptr) continue;
    trigger->watchedObjects.clear();
    if (ball != nullptr) trigger->watchedObjects.push_back(boost::intrusive_ptr<qvphys::CollObject>(ball));
  }
  // Only the net trigger loses its handler after a touch, so only this one gets it back.
  if (netTrigger) {
    netTrigger->handler = this;
    netTrigger->mode = qvphys::GhostObject::Modes();
  }
  removePhantom();
  goalEntryVelocity = btVector3(0.0f, 0.0f, 0.0f);
}
