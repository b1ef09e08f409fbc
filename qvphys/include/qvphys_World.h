// A Bullet dynamics world bound to one engine scene: it holds the scene's
// collision objects, steps Bullet, writes simulated transforms back into
// the nodes and delivers the ghost reports. Also the constraints between
// bodies and the source of a Bullet world file.
#pragma once

#include <string>
#include <vector>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_MemoryObject.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"
#include "qvphys_CollObject.h"
#include "qvphys_DebugDraw.h"
#include "qvphys_Exception.h"
#include "qvphys_Manager.h"
#include "qvphys_RigidBody.h"
#include "qvphys_View.h"

class btBulletWorldImporter;

namespace qvphys {

class World;

class ITickCallback {
 public:
  virtual void onTick(World& world, float timeStep) = 0;

 protected:
  ~ITickCallback() = default;
};

class Constraint : public qv::MemoryObject {
 public:
  typedef boost::intrusive_ptr<RigidBody> BodyPtr;

  Constraint(btTypedConstraint* constraint, bool owns) : m_constraint(constraint), m_owns(owns) {}
  ~Constraint() override;

  static boost::intrusive_ptr<Constraint> createP2P(const BodyPtr& a, const BodyPtr& b, const btVector3& pivotInA,
                                                    const btVector3& pivotInB);
  static boost::intrusive_ptr<Constraint> createHinge(const BodyPtr& a, const BodyPtr& b, const btVector3& pivotInA,
                                                      const btVector3& pivotInB, const btVector3& axisInA,
                                                      const btVector3& axisInB);
  static boost::intrusive_ptr<Constraint> createConeTwist(const BodyPtr& a, const BodyPtr& b, const btTransform& frameA,
                                                          const btTransform& frameB, float swingSpan1, float swingSpan2,
                                                          float twistSpan, float softness, float biasFactor,
                                                          float relaxationFactor);

  btTypedConstraint* constraint() const { return m_constraint; }

 private:
  btTypedConstraint* m_constraint;
  bool m_owns;
};

// Where a world file comes from: a path read through the engine's storage
// (kind 0) or a block already in memory (kind 1, not owned).
class DataSource {
 public:
  explicit DataSource(const char* path);
  DataSource(const void* block, int size);
  ~DataSource();
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  int kind = 0;
  char* data = nullptr;
  int size = 0;
};

class World : public qv::MemoryObject {
 public:
  typedef boost::intrusive_ptr<CollObject> ObjectPtr;
  typedef boost::intrusive_ptr<RigidBody> BodyPtr;
  typedef boost::intrusive_ptr<qv::MeshImpl> MeshPtr;
  typedef boost::intrusive_ptr<View> ViewPtr;

  explicit World(Manager& manager);
  ~World() override;

  virtual void init(const boost::intrusive_ptr<ViewWorld>& viewWorld, const btVector3& gravity);
  virtual void init(const boost::intrusive_ptr<qv::SceneImpl>& scene, const btVector3& gravity);
  virtual void init(const boost::intrusive_ptr<ViewWorld>& viewWorld, btDynamicsWorld* world);
  virtual void init(const boost::intrusive_ptr<qv::SceneImpl>& scene, btDynamicsWorld* world);
  virtual void addObject(const ObjectPtr& object, const CollisionFilter* filter = nullptr);
  virtual bool isValid() const { return m_world != nullptr && m_scene != nullptr; }
  virtual void setGravity(const btVector3& gravity);
  virtual void sync(bool toView);
  virtual void scale(float factor, bool scaleObjects);

  // True when the file was read and its rigid bodies bound; false when
  // Bullet rejects the data or the source kind is unknown.
  bool load(const boost::intrusive_ptr<qv::SceneImpl>& scene, DataSource& source);

  void removeObject(const ObjectPtr& object);
  void clear();

  void addCollObject(const ObjectPtr& object, const CollisionFilter* filter);
  void addRigidBody(const BodyPtr& body, const CollisionFilter* filter);
  BodyPtr addRigidBody(const MeshPtr& mesh, const CollShape::Ptr& shape, float mass, const CollisionFilter* filter);
  BodyPtr addRigidBody(const ViewPtr& view, const CollShape::Ptr& shape, float mass);
  ObjectPtr getCollObjectByID(int id) const;
  ObjectPtr getCollObjectByName(const std::string& name) const;

  BodyPtr addRigidBox(const MeshPtr& mesh, float mass, const CollisionFilter* filter);
  BodyPtr addRigidBox(const ViewPtr& view, float mass);
  BodyPtr addRigidSphere(const MeshPtr& mesh, float mass, const CollisionFilter* filter);
  BodyPtr addRigidSphere(const ViewPtr& view, float mass);
  BodyPtr addRigidConvexHull(const MeshPtr& mesh, float mass, bool useTrimesh, const CollisionFilter* filter);
  BodyPtr addRigidConvexHull(const ViewPtr& view, float mass, bool useTrimesh);
  BodyPtr addRigidConcaveTrimesh(const MeshPtr& mesh, const CollisionFilter* filter);
  BodyPtr addRigidConcaveTrimesh(const ViewPtr& view);

  void addConstraint(const boost::intrusive_ptr<Constraint>& constraint);
  void removeConstraint(const boost::intrusive_ptr<Constraint>& constraint);

  void stepSimulation(float timeStep, int maxSubSteps, float fixedTimeStep);
  void stepSimulation();

  void setTickCallback(ITickCallback* callback, bool preTick);
  static void onTCb(btDynamicsWorld* world, btScalar timeStep);
  static void onPTCb(btDynamicsWorld* world, btScalar timeStep);

  void enableGhostsCallback(bool on);
  void detectGhostCollisions(float timeStep);

  // Only manifolds whose first body is a and second is b count.
  bool checkCollide(const btCollisionObject* a, const btCollisionObject* b) const;
  bool checkCollide(const char* nameA, const char* nameB) const;

  void setDebugRenderer(IQVDebugDraw* drawer);
  void debugRender(const btVector3& colour);

  Manager& manager() const { return m_manager; }
  const boost::intrusive_ptr<qv::SceneImpl>& scene() const { return m_scene; }
  btDynamicsWorld* bulletWorld() const { return m_world; }
  const std::vector<ObjectPtr>& objects() const { return m_objects; }
  const std::vector<boost::intrusive_ptr<Constraint>>& constraints() const { return m_constraints; }
  btBulletWorldImporter* importer() const { return m_importer; }
  float worldScale() const { return m_scale; }
  bool busy() const { return m_busy; }

  // Read by the parameterless stepSimulation; their user sets them.
  float timeStep = 1.0f / 60.0f;
  int maxSubSteps = 1;

 protected:
  void requireWorld(const char* operation) const;
  void requireScene(const char* operation) const;
  // Adds the object's node to the scene when the scene does not hold it and
  // names the object from the scene's object-name table. nodeInScene tells
  // that the caller found the node in m_scene itself: the scene's search,
  // which would find it, is then skipped.
  void bindNode(CollObject& object, bool nodeInScene);

  Manager& m_manager;
  boost::intrusive_ptr<qv::SceneImpl> m_scene;
  btDynamicsWorld* m_world = nullptr;
  bool m_ownsWorld = false;
  std::vector<ObjectPtr> m_objects;
  std::vector<boost::intrusive_ptr<Constraint>> m_constraints;
  btBulletWorldImporter* m_importer = nullptr;
  btGhostPairCallback* m_ghostPairCallback = nullptr;
  ITickCallback* m_postTick = nullptr;
  ITickCallback* m_preTick = nullptr;
  float m_scale = 1.0f;
  bool m_scaleObjects = false;
  CallbackQueue* m_queue = nullptr;
  bool m_busy = false;

 private:
  // addRigidBody, for load: the body's node, when it has one, was found in
  // m_scene.
  void addRigidBody(const BodyPtr& body, const CollisionFilter* filter, bool nodeInScene);
};

bool matchByID(const boost::intrusive_ptr<CollObject>& object, int id);
bool matchByName(const boost::intrusive_ptr<CollObject>& object, const std::string& name);

}  // namespace qvphys
