// GPU skinning of a rope or cloth mesh from soft-body nodes used as bones:
// per-vertex bone indices and weights from an influence rule, a skinning
// appearance on the submesh, and per frame an upload of the bones'
// offsets from their rest positions. Bones carry translations only.
#pragma once

#include <cstdint>
#include <vector>

#include <BulletSoftBody/btSoftBody.h>
#include <boost/intrusive_ptr.hpp>

#include "com_Array.h"
#include "qv_Exterior.h"
#include "qv_Mesh.h"
#include "qv_SceneNode.h"
#include "qv_ShaderUniforms.h"
#include "qv_VertexArray.h"

namespace qvphys {

// The skinning vertex program declares this many offsets.
constexpr int32_t kMaxSkinBones = 42;
// Influences kept per vertex.
constexpr int32_t kMaxSkinInfluences = 4;

class InfluenceEstimator {
 public:
  // Influence (0 for none, up to 1) of a bone at a world position on a
  // vertex in mesh coordinates.
  virtual float getInfluence(const btVector3& bone, const btVector3& vertex) const = 0;

 protected:
  ~InfluenceEstimator() = default;
};

// Gives every vertex its (up to four) strongest bones, in descending weight
// (equal weights keep bone order), renormalised to sum 1. Marked vertices
// (marks may be null) get bone 0 with weight 0 and stay undeformed. At
// least one component is made, so a mesh that no bone reaches still gets
// arrays the engine accepts. More than 42 bones, or vertex floats not in
// threes, throw code 5.
void createSkinningArrays(boost::intrusive_ptr<qv::VertexArrayImpl>& indices,
                          boost::intrusive_ptr<qv::VertexArrayImpl>& weights,
                          const btAlignedObjectArray<btSoftBody::Node>& bones, const std::vector<float>& vertices,
                          const InfluenceEstimator& estimator, const bool* marks);

class SkinAnimator {
 public:
  typedef boost::intrusive_ptr<qv::SceneNodeImpl> BonePtr;

  SkinAnimator() = default;
  ~SkinAnimator();
  SkinAnimator(const SkinAnimator&) = delete;
  SkinAnimator& operator=(const SkinAnimator&) = delete;

  // Attaches the arrays as "bone_indices" and "bone_weights" and gives the
  // submesh the skinning appearance, built from its current one, which must
  // have texture 0 and a material (code 4 otherwise).
  void set(const boost::intrusive_ptr<qv::MeshImpl>& mesh, uint32_t submesh, const com_Array<BonePtr>& bones,
           const boost::intrusive_ptr<qv::VertexArrayImpl>& indices,
           const boost::intrusive_ptr<qv::VertexArrayImpl>& weights);
  // Uploads each bone's translation as its offset. Allocates nothing.
  void update();

  const com_Array<BonePtr>& bones() const { return m_bones; }
  const boost::intrusive_ptr<qv::ExteriorImpl>& exterior() const { return m_exterior; }
  const boost::intrusive_ptr<qv::ShaderUniformsImpl>& uniforms() const { return m_uniforms; }
  const m3g_MemBuffer<float>& offsets() const { return m_offsets; }
  int32_t offsetsUniform() const { return m_offsetsUniform; }

  static const char* const s_vs;
  static const char* const s_fs;

 private:
  com_Array<BonePtr> m_bones;
  boost::intrusive_ptr<qv::ExteriorImpl> m_exterior;
  boost::intrusive_ptr<qv::ShaderUniformsImpl> m_uniforms;
  m3g_MemBuffer<float> m_offsets;
  int32_t m_offsetsUniform = -1;
  int32_t m_textureUniform = -1;
  int32_t m_diffuseUniform = -1;
  int32_t m_ambientUniform = -1;
  int32_t m_emissiveUniform = -1;
};

}  // namespace qvphys
