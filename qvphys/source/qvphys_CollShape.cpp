/*
 * Builds Bullet collision shapes from engine meshes and wraps each in a CollShape that knows what
 * it must delete. Primitives are fitted to the mesh's bounding box, hulls take its vertices, and
 * triangle shapes first pass through simplifyTrimesh, which checks the indices and welds equal
 * vertices. The view overloads only fetch the mesh and forward to the mesh versions. A factory
 * that finds no usable geometry returns null, so callers must test the result.
 */
#include "qvphys_CollShape.h"

#include <cmath>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btConvexTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

namespace {

// Selects the branch in createPrimitive, where CONE has no case of its own and is handled by
// default.
enum PrimitiveKind { BOX, SPHERE, CAPSULE, CYLINDER, CONE };
enum TrimeshKind { CONVEX_TRIMESH, CONCAVE_BVH, CONCAVE_GIMPACT };

// Extent truncated toward zero to a whole number, made positive, halved.
float truncatedHalf(float extent) { return std::fabs(std::trunc(extent)) / 2.0f; }

const char kNotQVView[] = "provided View is not an QVView instance!";

// Shapes need real geometry, so a view that is not a QVView is refused, a DummyView included.
CollShape::MeshPtr meshOf(const CollShape::ViewPtr& view) {
  qv::MeshImpl* mesh = meshOfView(view.get());
  QVPHYS_REQUIRE(dynamic_cast<const QVView*>(view.get()) != nullptr, Exception::INVALID_ARGUMENT, kNotQVView);
  return CollShape::MeshPtr(mesh);
}

}  // namespace

// Bullet shapes are centred on their own origin, so a shape whose mesh lies off-centre is put in a
// compound as a child moved by centerOffset. m_shape then points to the compound, not to the shape
// passed in, and m_offsetCompound tells the destructor to take the two apart. A zero offset needs
// no compound.
CollShape::CollShape(btCollisionShape* shape, const btVector3* centerOffset, bool ownsShape)
    : m_shape(shape), m_ownsShape(ownsShape) {
  if (centerOffset != nullptr && shape != nullptr && centerOffset->length() > 0.0f) {
    btCompoundShape* compound = new btCompoundShape(true);
    btTransform local;
    local.setIdentity();
    local.setOrigin(*centerOffset);
    compound->addChildShape(local, shape);
    compound->recalculateLocalAabb();
    m_shape = compound;
    m_offsetCompound = true;
  }
}

CollShape::~CollShape() {
  // Drops this wrapper's references to the parts; a part that is also held elsewhere lives on.
  m_parts.clear();
  delete[] m_indexArray;
  delete[] m_vertexArray;
  delete m_meshInterface;
  if (m_offsetCompound) {
    // The compound made for the offset is this wrapper's own, whoever owns
    // the child: the child goes only when the shape is owned.
    btCompoundShape* compound = static_cast<btCompoundShape*>(m_shape);
    btCollisionShape* child = compound->getNumChildShapes() > 0 ? compound->getChildShape(0) : nullptr;
    // The child is detached first, so the compound never holds a pointer to a deleted shape.
    if (child != nullptr) compound->removeChildShapeByIndex(0);
    if (m_ownsShape) delete child;
    delete compound;
  } else if (m_ownsShape) {
    // A compound of createCompoundShape holds the part wrappers' shapes,
    // which those wrappers delete; deleting the compound leaves them alone.
    delete m_shape;
  }
}

void CollShape::scale(const btVector3& v) {
  if (m_shape == nullptr) return;
  m_shape->setLocalScaling(v);
  // GImpact keeps a cached bounding box that must be refreshed after the scaling changes, or
  // collision tests would use the old size.
  if (btGImpactMeshShape* gimpact = dynamic_cast<btGImpactMeshShape*>(m_shape)) {
    gimpact->updateBound();
  }
}

// Swaps a convex shape for a hull with fewer points, built by btShapeHull from a fixed set of
// sample directions. The old shape is deleted, so a raw pointer to it kept from before the call
// dangles.
void CollShape::optimizeConvexShape() {
  // Only a shape this wrapper owns can be replaced.
  if (m_shape == nullptr || !m_ownsShape || m_shape->getShapeType() >= 20) return;
  // The cast relies on the type test above: Bullet numbers its convex shapes below 20. A primitive
  // wrapped in an offset compound is therefore left as it is.
  btConvexShape* convex = static_cast<btConvexShape*>(m_shape);
  btShapeHull hull(convex);
  hull.buildHull(convex->getMargin());
  btConvexHullShape* reduced = new btConvexHullShape(nullptr, 0, 16);
  // Passing false puts off the bounds update for each point; recalcLocalAabb then does it once for
  // the whole hull.
  for (int i = 0; i < hull.numVertices(); ++i) reduced->addPoint(hull.getVertexPointer()[i], false);
  reduced->recalcLocalAabb();
  delete m_shape;
  m_shape = reduced;
}

// Fits a primitive to the mesh's box, which holds the three minima followed by the three maxima.
// An axis other than 0 or 2 means Y. Round shapes take their diameter from across, the larger of
// the two extents perpendicular to the axis.
CollShape::Ptr CollShape::createPrimitive(const MeshPtr& mesh, int kind, AxisIndex axis) {
  float box[6];
  if (!getBoundingBox(box, mesh, -1)) return nullptr;
  const float d[3] = {box[3] - box[0], box[4] - box[1], box[5] - box[2]};
  const int along = axis == 0 ? 0 : (axis == 2 ? 2 : 1);
  const float across = std::fmax(d[(along + 1) % 3], d[(along + 2) % 3]);
  btCollisionShape* shape = nullptr;
  switch (kind) {
    case BOX: shape = new btBoxShape(btVector3(truncatedHalf(d[0]), truncatedHalf(d[1]), truncatedHalf(d[2]))); break;
    case SPHERE: {
      btVector3 centre;
      float radius = 0.0f;
      getBoundingSphere(centre, radius, box);
      shape = new btSphereShape(radius);
      break;
    }
    case CAPSULE: {
      // Bullet's capsule height leaves out the two round caps. Extents 2, 10, 3 along Y give
      // across 3, radius 1.5 and height 7, so the total is 7 + 3 = 10 again. The height never
      // drops below across, so a squat mesh gets a capsule longer than itself.
      const float height = std::fmax(across, d[along] - across);
      if (along == 0) {
        shape = new btCapsuleShapeX(across / 2.0f, height);
      } else if (along == 2) {
        shape = new btCapsuleShapeZ(across / 2.0f, height);
      } else {
        shape = new btCapsuleShape(across / 2.0f, height);
      }
      break;
    }
    case CYLINDER: {
      // The half extents stay in x, y, z order whatever the axis; the chosen class decides which
      // one is the length. An extent of 5.7 becomes 2.5.
      btVector3 half(truncatedHalf(d[0]), truncatedHalf(d[1]), truncatedHalf(d[2]));
      if (along == 0) {
        shape = new btCylinderShapeX(half);
      } else if (along == 2) {
        shape = new btCylinderShapeZ(half);
      } else {
        shape = new btCylinderShape(half);
      }
      break;
    }
    default: {
      if (along == 0) {
        shape = new btConeShapeX(across / 2.0f, d[along]);
      } else if (along == 2) {
        shape = new btConeShapeZ(across / 2.0f, d[along]);
      } else {
        shape = new btConeShape(across / 2.0f, d[along]);
      }
      break;
    }
  }
  btVector3 offset;
  getCenterOffset(offset, box);
  try {
    return Ptr(new CollShape(shape, &offset, true));
  } catch (...) {
    // If the constructor throws, no wrapper exists to own the shape, so it is freed here.
    delete shape;
    throw;
  }
}

// The axis is not used for boxes and spheres, so the 1 has no effect.
CollShape::Ptr CollShape::createBoxShape(const MeshPtr& mesh) { return createPrimitive(mesh, BOX, 1); }
CollShape::Ptr CollShape::createSphereShape(const MeshPtr& mesh) { return createPrimitive(mesh, SPHERE, 1); }
CollShape::Ptr CollShape::createCapsuleShape(const MeshPtr& mesh, AxisIndex axis) {
  return createPrimitive(mesh, CAPSULE, axis);
}
CollShape::Ptr CollShape::createCylinderShape(const MeshPtr& mesh, AxisIndex axis) {
  return createPrimitive(mesh, CYLINDER, axis);
}
CollShape::Ptr CollShape::createConeShape(const MeshPtr& mesh, AxisIndex axis) {
  return createPrimitive(mesh, CONE, axis);
}

CollShape::Ptr CollShape::createStaticPlaneShape(float nx, float ny, float nz, float constant) {
  // The plane holds the points whose dot product with the normal equals constant: normal (0, 1, 0)
  // with constant 2 is the plane y = 2.
  btStaticPlaneShape* plane = new btStaticPlaneShape(btVector3(nx, ny, nz), constant);
  return Ptr(new CollShape(plane, nullptr, true));
}

CollShape::Ptr CollShape::createConvexHullShape(const MeshPtr& mesh, bool optimise) {
  if (!mesh) return nullptr;
  std::vector<float> v;
  getVertices(mesh, v, -1);
  const size_t n = v.size() / 3;
  if (n == 0) return nullptr;
  btConvexHullShape* hull = new btConvexHullShape(nullptr, 0, 16);
  for (size_t p = 0; p < n; ++p) {
    const float* a = &v[p * 3];
    // A vertex is left out only if one vertex is greater on all three axes and another is smaller
    // on all three: of (0,0,0), (1,1,1) and (2,2,2) the middle one goes. The comparisons are
    // strict, so a vertex at the extreme of any axis stays. The work grows with the square of the
    // vertex count.
    bool above = false, below = false;
    for (size_t q = 0; q < n && !(above && below); ++q) {
      const float* b = &v[q * 3];
      if (b[0] > a[0] && b[1] > a[1] && b[2] > a[2]) above = true;
      if (b[0] < a[0] && b[1] < a[1] && b[2] < a[2]) below = true;
    }
    if (!(above && below)) hull->addPoint(btVector3(a[0], a[1], a[2]), false);
  }
  hull->recalcLocalAabb();
  Ptr result(new CollShape(hull, nullptr, true));
  if (optimise) result->optimizeConvexShape();
  return result;
}

// A negative indexBuffer selects buffer 0. When the result is false, the output vectors are left
// untouched.
bool CollShape::simplifyTrimesh(const MeshPtr& mesh, std::vector<float>& vertices, std::vector<int>& indices,
                                int indexBuffer) {
  if (!mesh) return false;
  std::vector<float> v;
  getVertices(mesh, v, -1);
  if (v.size() < 3) return false;
  std::vector<int> i;
  getIndices(mesh, indexBuffer < 0 ? 0 : indexBuffer, i);
  // An index past the vertices would be read out of range by the welding
  // and later by Bullet: such a mesh is refused.
  const int n = int(v.size() / 3);
  for (int index : i) {
    if (index < 0 || index >= n) return false;
  }
  std::vector<int> kept, next;
  processAndRemapTrimesh(v, i, vertices, indices, kept, next);
  return true;
}

CollShape::Ptr CollShape::createTrimesh(const MeshPtr& mesh, int kind, int indexBuffer) {
  std::vector<float> v;
  std::vector<int> idx;
  if (!simplifyTrimesh(mesh, v, idx, indexBuffer)) return nullptr;
  // Whole triangles only; a mesh without one cannot make a triangle shape.
  const int triangles = int(idx.size() / 3);
  if (triangles == 0) return nullptr;
  // The wrapper is made before the buffers, so what is already attached to it gets released if a
  // later allocation throws.
  Ptr result(new CollShape(nullptr, nullptr, true));
  result->m_vertexArray = new float[v.size()];
  std::copy(v.begin(), v.end(), result->m_vertexArray);
  result->m_indexArray = new int[idx.size()];
  std::copy(idx.begin(), idx.end(), result->m_indexArray);
  // Bullet stores these pointers without copying the data, which is why the wrapper keeps its own
  // arrays instead of using the local vectors.
  btTriangleIndexVertexArray* array =
      new btTriangleIndexVertexArray(triangles, result->m_indexArray, 3 * int(sizeof(int)), int(v.size() / 3),
                                     result->m_vertexArray, 3 * int(sizeof(float)));
  result->m_meshInterface = array;
  if (kind == CONVEX_TRIMESH) {
    result->m_shape = new btConvexTriangleMeshShape(array, true);
  } else if (kind == CONCAVE_GIMPACT) {
    btGImpactMeshShape* gimpact = new btGImpactMeshShape(array);
    gimpact->updateBound();
    result->m_shape = gimpact;
  } else {
    // The last argument stops the constructor from building the tree, so buildOptimizedBvh must
    // run before the shape is used.
    btBvhTriangleMeshShape* bvh = new btBvhTriangleMeshShape(array, true, false);
    bvh->buildOptimizedBvh();
    result->m_shape = bvh;
  }
  return result;
}

CollShape::Ptr CollShape::createConvexTrimeshShape(const MeshPtr& mesh) {
  return createTrimesh(mesh, CONVEX_TRIMESH, -1);
}

// Bullet's BVH mesh is meant for static objects; GImpact is the choice for a concave mesh that has
// to move.
CollShape::Ptr CollShape::createConcaveTrimeshShape(const MeshPtr& mesh, bool useGImpact, int indexBuffer) {
  return createTrimesh(mesh, useGImpact ? CONCAVE_GIMPACT : CONCAVE_BVH, indexBuffer);
}

CollShape::Ptr CollShape::createCompoundShape(unsigned count, const Ptr* parts, const btTransform* transforms) {
  // All parts are checked before anything is allocated, so a bad part leaves nothing half built.
  for (unsigned i = 0; i < count; ++i) {
    QVPHYS_REQUIRE(parts[i] && parts[i]->shape(), Exception::INVALID_ARGUMENT,
                   "createCompoundShape(): null pointer to collision shape passed");
  }
  btCompoundShape* compound = new btCompoundShape(true);
  Ptr result(new CollShape(compound, nullptr, true));
  for (unsigned i = 0; i < count; ++i) {
    // The compound holds only raw child pointers, so the wrappers are kept here to keep the shapes
    // alive. Replacing a part's shape later, as optimizeConvexShape does, would leave the compound
    // with a dangling child.
    result->m_parts.push_back(parts[i]);
    compound->addChildShape(transforms[i], parts[i]->shape());
  }
  compound->recalculateLocalAabb();
  return result;
}

CollShape::Ptr CollShape::createBoxShape(const ViewPtr& view) { return createBoxShape(meshOf(view)); }
CollShape::Ptr CollShape::createSphereShape(const ViewPtr& view) { return createSphereShape(meshOf(view)); }
CollShape::Ptr CollShape::createCapsuleShape(const ViewPtr& view, AxisIndex axis) {
  return createCapsuleShape(meshOf(view), axis);
}
CollShape::Ptr CollShape::createCylinderShape(const ViewPtr& view, AxisIndex axis) {
  return createCylinderShape(meshOf(view), axis);
}
CollShape::Ptr CollShape::createConeShape(const ViewPtr& view, AxisIndex axis) {
  return createConeShape(meshOf(view), axis);
}
CollShape::Ptr CollShape::createConvexHullShape(const ViewPtr& view, bool optimise) {
  return createConvexHullShape(meshOf(view), optimise);
}
CollShape::Ptr CollShape::createConvexTrimeshShape(const ViewPtr& view) {
  return createConvexTrimeshShape(meshOf(view));
}
CollShape::Ptr CollShape::createConcaveTrimeshShape(const ViewPtr& view, bool useGImpact, int indexBuffer) {
  return createConcaveTrimeshShape(meshOf(view), useGImpact, indexBuffer);
}
bool CollShape::simplifyTrimesh(const ViewPtr& view, std::vector<float>& vertices, std::vector<int>& indices,
                                int indexBuffer) {
  return simplifyTrimesh(meshOf(view), vertices, indices, indexBuffer);
}

// Welds vertices whose coordinates are exactly equal, with no tolerance, and rewrites the indices
// to match. For vertices A, B, A, A, nextDuplicate is 2, -1, 3, -1, kept is 0, 1, and indices 3,
// 1, 2 become 0, 1, 0. The index count and order do not change. Outputs are cleared while the
// inputs are still needed, so they must be separate vectors.
void processAndRemapTrimesh(const std::vector<float>& vertices, const std::vector<int>& indices,
                            std::vector<float>& outVertices, std::vector<int>& outIndices, std::vector<int>& kept,
                            std::vector<int>& nextDuplicate) {
  const int n = int(vertices.size() / 3);
  auto same = [&vertices](int a, int b) {
    return vertices[size_t(a) * 3] == vertices[size_t(b) * 3] &&
           vertices[size_t(a) * 3 + 1] == vertices[size_t(b) * 3 + 1] &&
           vertices[size_t(a) * 3 + 2] == vertices[size_t(b) * 3 + 2];
  };
  nextDuplicate.assign(size_t(n), -1);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (same(i, j)) {
        nextDuplicate[size_t(i)] = j;
        break;
      }
    }
  }
  outVertices.clear();
  kept.clear();
  std::vector<bool> duplicate(size_t(n), false);
  for (int i = 0; i < n; ++i) {
    // A vertex that an earlier one links to is a repeat, so only the first of each chain is kept.
    if (nextDuplicate[size_t(i)] >= 0) duplicate[size_t(nextDuplicate[size_t(i)])] = true;
  }
  for (int c = 0; c < n; ++c) {
    if (duplicate[size_t(c)]) continue;
    kept.push_back(c);
    outVertices.insert(outVertices.end(), vertices.begin() + c * 3, vertices.begin() + c * 3 + 3);
  }
  outIndices.clear();
  outIndices.reserve(indices.size());
  for (int index : indices) {
    int found = -1;
    // The range test keeps same() from reading outside the vertices; an index that fails it
    // becomes -1 in the output.
    if (index >= 0 && index < n) {
      for (size_t k = 0; k < kept.size(); ++k) {
        if (same(kept[k], index)) {
          found = int(k);
          break;
        }
      }
    }
    outIndices.push_back(found);
  }
}

}  // namespace qvphys
