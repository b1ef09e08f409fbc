// A Bullet collision shape shared by reference between collision objects,
// with what it needs to live: the compound that shifts it by a centre
// offset, the welded arrays and mesh interface of a triangle-mesh shape,
// and the parts of a compound. The factories size shapes from a mesh.
#pragma once

#include <vector>

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>
#include <LinearMath/btTransform.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_MemoryObject.h"
#include "qv_Mesh.h"
#include "qvphys_View.h"

namespace qvphys {

// The long axis of a capsule, cylinder or cone: 0 x, 2 z, anything else y.
typedef int AxisIndex;

class CollShape : public qv::MemoryObject {
 public:
  typedef boost::intrusive_ptr<qv::MeshImpl> MeshPtr;
  typedef boost::intrusive_ptr<View> ViewPtr;
  typedef boost::intrusive_ptr<CollShape> Ptr;

  // With a non-zero offset the shape becomes the only child of a compound
  // moved by it; ownsShape then covers the compound and its child.
  CollShape(btCollisionShape* shape, const btVector3* centerOffset, bool ownsShape);
  ~CollShape() override;

  void scale(const btVector3& v);
  void optimizeConvexShape();

  btCollisionShape* shape() const { return m_shape; }
  bool ownsShape() const { return m_ownsShape; }
  const std::vector<Ptr>& parts() const { return m_parts; }

  // Null when the mesh has no vertices; a null mesh throws code 5.
  static Ptr createBoxShape(const MeshPtr& mesh);
  static Ptr createSphereShape(const MeshPtr& mesh);
  static Ptr createCapsuleShape(const MeshPtr& mesh, AxisIndex axis);
  static Ptr createCylinderShape(const MeshPtr& mesh, AxisIndex axis);
  static Ptr createConeShape(const MeshPtr& mesh, AxisIndex axis);
  static Ptr createStaticPlaneShape(float nx, float ny, float nz, float constant);
  // Null for a null mesh or one without vertices.
  static Ptr createConvexHullShape(const MeshPtr& mesh, bool optimise);
  // Null when welding fails.
  static Ptr createConvexTrimeshShape(const MeshPtr& mesh);
  static Ptr createConcaveTrimeshShape(const MeshPtr& mesh, bool useGImpact, int indexBuffer);
  static Ptr createCompoundShape(unsigned count, const Ptr* parts, const btTransform* transforms);
  static bool simplifyTrimesh(const MeshPtr& mesh, std::vector<float>& vertices, std::vector<int>& indices,
                              int indexBuffer);

  // The view forms accept only a QVView and run the mesh form on its mesh.
  static Ptr createBoxShape(const ViewPtr& view);
  static Ptr createSphereShape(const ViewPtr& view);
  static Ptr createCapsuleShape(const ViewPtr& view, AxisIndex axis);
  static Ptr createCylinderShape(const ViewPtr& view, AxisIndex axis);
  static Ptr createConeShape(const ViewPtr& view, AxisIndex axis);
  static Ptr createConvexHullShape(const ViewPtr& view, bool optimise);
  static Ptr createConvexTrimeshShape(const ViewPtr& view);
  static Ptr createConcaveTrimeshShape(const ViewPtr& view, bool useGImpact, int indexBuffer);
  static bool simplifyTrimesh(const ViewPtr& view, std::vector<float>& vertices, std::vector<int>& indices,
                              int indexBuffer);

 private:
  static Ptr createPrimitive(const MeshPtr& mesh, int kind, AxisIndex axis);
  static Ptr createTrimesh(const MeshPtr& mesh, int kind, int indexBuffer);

  btCollisionShape* m_shape = nullptr;
  bool m_ownsShape = false;
  // True when m_shape is the compound this wrapper made for an offset.
  bool m_offsetCompound = false;
  std::vector<Ptr> m_parts;
  float* m_vertexArray = nullptr;
  int* m_indexArray = nullptr;
  btStridingMeshInterface* m_meshInterface = nullptr;
};

// Welds exactly equal vertices (no tolerance) and remaps the indices. kept[k]
// is the input number of out vertex k; nextDuplicate[i] is the next later
// vertex equal to vertex i, or -1.
void processAndRemapTrimesh(const std::vector<float>& vertices, const std::vector<int>& indices,
                            std::vector<float>& outVertices, std::vector<int>& outIndices, std::vector<int>& kept,
                            std::vector<int>& nextDuplicate);

}  // namespace qvphys
