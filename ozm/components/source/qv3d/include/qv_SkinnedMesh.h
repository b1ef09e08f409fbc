// The skinned mesh: a mesh whose vertices the vertex shader deforms with a
// skeleton's bones. SkinnedAnimation holds the skeleton (root and ordered
// bones), the bind matrices of the set-up pose and the bone matrices that
// take a vertex from that pose to the bones' current pose; the mesh hands
// the bone matrices to the appearances of its submeshes.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "com_Array.h"
#include "ozm_Vector.h"
#include "qv_Matrix.h"
#include "qv_Mesh.h"
#include "qv_SceneNode.h"

namespace qv {

typedef com_Array<boost::intrusive_ptr<SceneNodeImpl>> SceneNodeArray;
typedef com_Array<boost::intrusive_ptr<MatrixImpl>> MatrixArray;

class SkinnedAnimation {
 public:
  SkinnedAnimation() = default;
  // Animates the root's subtree at world time 0 (the set-up pose) and takes
  // each bone's bind matrix there. A bone whose transform cannot be
  // inverted keeps what the inversion left.
  SkinnedAnimation(const boost::intrusive_ptr<SceneNodeImpl>& skeletonRoot, const SceneNodeArray& bones);
  SkinnedAnimation(const SkinnedAnimation&) = delete;
  SkinnedAnimation& operator=(const SkinnedAnimation&) = delete;
  ~SkinnedAnimation();

  // Bone matrix i = bone i's matrix relative to the root x bind matrix i,
  // written into the matrix objects made at construction.
  void update();
  void swap(SkinnedAnimation& other);

  const boost::intrusive_ptr<SceneNodeImpl>& getSkeleton() const { return m_root; }
  const SceneNodeArray& getBones() const { return m_bones; }
  const ozm_Vector<MatrixBase>& getBindMatrices() const { return m_bindMatrices; }
  const MatrixArray& getBoneMatrices() const { return m_boneMatrices; }

 private:
  boost::intrusive_ptr<SceneNodeImpl> m_root;
  SceneNodeArray m_bones;
  ozm_Vector<MatrixBase> m_bindMatrices;
  // Shared with the appearances, which read them at every draw.
  MatrixArray m_boneMatrices;
};

class SkinnedMeshImpl : public MeshImpl {
 public:
  // numSubmeshes empty submeshes, no morph targets, no skeleton yet.
  explicit SkinnedMeshImpl(uint32_t numSubmeshes);
  // For duplicate: a new mesh sharing the source's vertex and index buffers
  // and skeleton nodes, with copies of its appearances and bind matrices
  // taken anew; the source stops rendering (the copy takes its place).
  explicit SkinnedMeshImpl(const SkinnedMeshImpl* source);
  ~SkinnedMeshImpl() override;

  int32_t getO3DType() const override { return O3D_SkinnedMesh; }
  // The skeleton root's parent is this mesh, so a change of the mesh's
  // place (its own transform, an ancestor's, a new parent) moves the root
  // and its bones as a group's change moves its children; without it their
  // cached root-relative matrices would keep the old place. A copy that
  // only shares the skeleton leaves it alone: the source places it.
  void worldMatrixChanged() override;

  // Reads the vertex buffer's "bone_indices" before anything changes: a
  // mesh without vertex buffer is illegal state (type 7); a buffer without
  // that attribute, or whose largest index is not below the number of
  // bones, is refused as bad skin data (type 8). Then the skeleton becomes
  // this mesh's (its root must be a group without another parent, type 2)
  // and every
  // appearance is marked skinned with the bone count the data names.
  void setSkinning(const boost::intrusive_ptr<SceneNodeImpl>& skeletonRoot, const SceneNodeArray& bones);
  // Recomputes the bone matrices and hands them to the appearances.
  void update();

  const boost::intrusive_ptr<SceneNodeImpl>& getSkeleton() const { return m_skinning.getSkeleton(); }
  const SceneNodeArray& getBones() const { return m_skinning.getBones(); }
  const MatrixArray& getBoneMatrices() const { return m_skinning.getBoneMatrices(); }
  const ozm_Vector<MatrixBase>& getBindMatrices() const { return m_skinning.getBindMatrices(); }

  int32_t prepareDraw() override;
  // A skeleton may be set at any time.
  bool preparesDraw() const override { return true; }

 private:
  // Largest bone index of the vertex data and the influences per vertex;
  // throws when the data cannot be skinned with boneCount bones.
  void scanBoneIndices(int32_t boneCount, int32_t& largest, int32_t& influences) const;
  void markAppearances(int32_t largest, int32_t influences);

  SkinnedAnimation m_skinning;
};

}  // namespace qv
