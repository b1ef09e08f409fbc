// The base of everything that hangs in the scene graph: parent link,
// rendering and picking switches, scope, alpha, layer, bounds, the cached
// world matrix, alignment toward other nodes and the level-of-detail walks.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_DrawDataEpoch.h"
#include "qv_Matrix.h"
#include "qv_Transformable.h"

namespace qv {

class CameraImpl;
class RayIntersectionImpl;
class SetImpl;

struct ISceneNode {
  enum : int32_t {
    NONE = 144,
    ORIGIN = 145,
    X_AXIS = 146,
    Y_AXIS = 147,
    Z_AXIS = 148,
  };
};

class SceneNodeImpl : public TransformableImpl {
 public:
  static constexpr uint16_t FLAG_RENDERING = 0x40;
  static constexpr uint16_t FLAG_PICKING = 0x80;

  SceneNodeImpl() { m_nodeOwnChange = 1; }
  // For duplicate: copies the node settings and bounds; the alignment
  // references still name the source's reference nodes until
  // updateReferences re-points them. Records itself as the source's copy.
  explicit SceneNodeImpl(const SceneNodeImpl* source);
  ~SceneNodeImpl() override;

  int32_t getO3DType() const override { return O3D_SceneNode; }
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;
  void worldMatrixChanged() override;

  // 0..1, else type 2; passes the new total down.
  virtual void setAlphaFactor(float alphaFactor);
  // The transform from this node's space to its root's (relativeTo null),
  // or up to and including relativeTo. Only the root-relative matrix is
  // cached; a relative one is computed into this node's scratch matrix
  // (valid until the next relative query on this node), so a later
  // root-relative query never gets a relative matrix.
  virtual const MatrixBase* getWorldMatrix(const SceneNodeImpl* relativeTo);
  // getWorldMatrix(nullptr) without a call while the cached matrix is up to
  // date, and without one either for a node that moved and was made the
  // short way before and is again (see worldMatrixTranslates): the
  // renderer asks every drawn node for it in every frame, and a game moves
  // most of them. Any other matrix takes one plain call (and none for a
  // parent that is up to date); a parent is asked once per moved child.
  const MatrixBase& worldMatrix() {
    if (m_worldMatrixDirty != 0) {
      const SceneNodeImpl* parent = m_parent;
      if (m_worldTranslates != 0 && m_neutralShape != 0 &&
          (parent == nullptr || parent->worldMatrixStandsAsIdentity()) && translated()) [[likely]] {
        takeTranslatedWorldMatrix();
      } else {
        takeWorldMatrix();
      }
    }
    return m_worldMatrix;
  }
  // Whether the cached root-relative matrix waits to be recomputed, and how
  // often it was recomputed: a copy taken from getWorldMatrix(nullptr)
  // still equals it while the matrix is not waiting and the count stays.
  bool isWorldMatrixDirty() const { return m_worldMatrixDirty != 0; }
  uint32_t getWorldMatrixCount() const { return m_worldMatrixCount; }
  // When set, the cached root-relative matrix (while it is up to date) only
  // translates: its identity flag is clear and its first three columns are
  // the identity's, bit for bit. A reader that held the node's matrix of
  // the same kind need then take only its last column. Clear for every
  // other matrix, and also for some that translate (a node that does not
  // transform below one that translates): it is set where the matrix is
  // made the short way.
  bool worldMatrixTranslates() const { return m_worldTranslates != 0; }
  // Intersects the ray (six floats: two points in the space of the pick,
  // then the near and far clip depths of a viewport pick) with this node.
  // On a hit nearer than distance, fills the record, lowers distance and
  // returns true. The base node is never hit.
  virtual bool rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection,
                            const MatrixBase* toPickSpace, float x, float y, CameraImpl* camera);
  virtual void updateTotalAlphaFactor(float inherited);

  // The group holding this node; for a skeleton root, its skinned mesh.
  SceneNodeImpl* getParent() const { return m_parent; }
  // The topmost ancestor (this node without a parent).
  SceneNodeImpl* getRoot();
  const SceneNodeImpl* getRoot() const;
  // Whether ancestor is one of this node's ancestors (not itself).
  bool isChildOf(const SceneNodeImpl* ancestor) const;

  void setRenderingEnable(bool enable);
  bool isRenderingEnabled() const { return (m_flags & FLAG_RENDERING) != 0; }
  void setPickingEnable(bool enable) {
    m_flags = enable ? uint16_t(m_flags | FLAG_PICKING) : uint16_t(m_flags & ~FLAG_PICKING);
  }
  bool isPickingEnabled() const { return (m_flags & FLAG_PICKING) != 0; }
  void setScope(int32_t scope) {
    m_scope = scope;
    moveScopeEpoch();
    moveNodeEpoch();
  }
  int32_t getScope() const { return m_scope; }
  // Bumps the scene version even for the same layer.
  void setLayer(int32_t layer);
  int32_t getLayer() const { return m_layer; }
  float getAlphaFactor() const { return m_alphaFactor; }
  float getTotalAlphaFactor() const { return m_totalAlphaFactor; }
  // Negative: type 2.
  void setFeaturesPerUnit(float featuresPerUnit);
  float getFeaturesPerUnit() const { return m_featuresPerUnit; }
  uint16_t getFlags() const { return m_flags; }

  // A minimum above its maximum is refused (type 2); a box with no extent
  // on any axis removes the box.
  void setBoundingBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
  // (min x, min y, min z, max x, max y, max z) or null.
  const float* getBoundingBox() const { return m_boundingBox; }
  // Negative radius refused (type 2); 0 removes the sphere.
  void setBoundingSphere(float x, float y, float z, float radius);
  // (centre x, y, z, radius) or null.
  const float* getBoundingSphere() const { return m_boundingSphere; }

  // The references are not counted: the caller keeps them alive.
  void setAlignment(SceneNodeImpl* zRef, int32_t zTarget, SceneNodeImpl* yRef, int32_t yTarget);
  SceneNodeImpl* getAlignmentReference(int32_t axis) const;  // 0 z, 1 y
  int32_t getAlignmentTarget(int32_t axis) const;            // 0 z, 1 y
  // Aligns this node and its subtree; null means this node.
  void align(SceneNodeImpl* reference);

  // Both false (matrix untouched) when the nodes lie in different trees.
  bool getTransformTo(SceneNodeImpl* target, MatrixBase* transform);
  bool getTransformTo(const boost::intrusive_ptr<SceneNodeImpl>& target,
                      const boost::intrusive_ptr<MatrixImpl>& transform);
  // target: 1 ORIGIN .. 4 Z_AXIS.
  static void transformTarget(int32_t target, const MatrixBase& matrix, Vector4& out);

  void selectLOD(CameraImpl* camera, float resX, float resY);
  int32_t animateLOD(int32_t worldTime, CameraImpl* camera, float resX, float resY);

  // The newest copy made of this node; read by updateReferences only.
  SceneNodeImpl* getCopyLink() const { return m_copyLink; }
  // Re-points set alignment references at their copies.
  void retargetAlignment();

 protected:
  friend class SetImpl;

  void alignImpl(SceneNodeImpl* fallback);
  // Recomputes the cached root-relative matrix: the node's composite, after
  // its parent's matrix.
  void takeWorldMatrix();
  // Whether the cached matrix is up to date and the identity: a child's
  // product with it copies the child's composite.
  bool worldMatrixStandsAsIdentity() const { return m_worldMatrixDirty == 0 && m_worldMatrix.isIdentityFlag(); }
  // Whether the composite is a translation other than none: no
  // orientation, scale or matrix. Below a parent whose matrix is the
  // identity (or none) the world matrix is then made the short way. The
  // in-line form reads the kept fact (m_neutralShape) for the shape; the
  // first matrix of a node, and every one made out of line, tests the
  // components themselves.
  [[gnu::always_inline]] bool translatesAlone() const { return shapeIsNeutral() && translated(); }
  [[gnu::always_inline]] bool translated() const {
    using namespace matrix_detail;
    return anyLane(load(m_translation) != Column{0.0f, 0.0f, 0.0f, 0.0f});
  }
  // The short way, where translatesAlone holds below such a parent: the
  // composite's first three columns are the identity's and the parent's
  // product copies it, so only the last column is new once the matrix was
  // of this kind. The same floats as the general way.
  [[gnu::always_inline]] void takeTranslatedWorldMatrix() {
    using namespace matrix_detail;
    float* m = m_worldMatrix.elementsForWrite();
    if (m_worldTranslates == 0) {
      store(m, Column{1.0f, 0.0f, 0.0f, 0.0f});
      store(m + 4, Column{0.0f, 1.0f, 0.0f, 0.0f});
      store(m + 8, Column{0.0f, 0.0f, 1.0f, 0.0f});
      m_worldTranslates = 1;
    }
    // The translation's fourth lane is +0: its bits or-ed with those of 1.
    store(m + 12, Column(Bits(load(m_translation)) | Bits{0, 0, 0, 0x3F800000}));
    m_worldMatrixDirty = 0;
    ++m_worldMatrixCount;
  }
  void checkLODArguments(CameraImpl* camera, float resX, float resY);
  void alignSubtree(SceneNodeImpl* reference);
  void selectLODWalk(CameraImpl* camera, float resX, float resY);

  // A skinned mesh makes itself the parent of its skeleton root (which
  // must have none), so that bones cannot be taken out of the skeleton.
  static void linkSkeleton(SceneNodeImpl* skeletonRoot, SceneNodeImpl* skinnedMesh);
  // Undoes linkSkeleton; the skinned mesh calls it before it lets go of
  // its skeleton (at the latest in its destructor).
  static void unlinkSkeleton(SceneNodeImpl* skeletonRoot, SceneNodeImpl* skinnedMesh);

  // Set and cleared by the parent group (or skinned mesh) only; not
  // counted: the parent owns the child. First, with the scope after it,
  // right after the base's translation: a moved node's frame reads both
  // (see TransformableImpl::m_worldMatrix).
  SceneNodeImpl* m_parent = nullptr;
  int32_t m_scope = -1;
  int32_t m_layer = 0;
  SceneNodeImpl* m_zReference = nullptr;
  SceneNodeImpl* m_yReference = nullptr;
  float m_alphaFactor = 1.0f;
  float m_totalAlphaFactor = 1.0f;
  // The copy link and its way back: only the newest copy points back at its
  // source, and either side clears the other's pointer when it dies, so
  // that a copy dropped early never leaves a dangling link.
  SceneNodeImpl* m_copyLink = nullptr;
  SceneNodeImpl* m_copySource = nullptr;
  // Bits 0-2 y target - 144, bits 3-5 z target - 144, rendering, picking.
  uint16_t m_flags = FLAG_RENDERING | FLAG_PICKING;
  float* m_boundingBox = nullptr;
  float* m_boundingSphere = nullptr;
  float m_featuresPerUnit = 0.0f;
  MatrixBase m_relativeMatrix;
};

}  // namespace qv
