// The keeper's mesh, skinned on the GPU by the game's own program. The bone
// matrices come from a skeleton record that can be swapped, so one mesh
// follows either of the keeper's two skeletons.
#pragma once

#include <array>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "com_Array.h"
#include "qv_Exterior.h"
#include "qv_Matrix.h"
#include "qv_Mesh.h"
#include "qv_SceneNode.h"
#include "qv_ShaderUniforms.h"
#include "qv_SkinnedMesh.h"

// The program declares "bones" as an array of this many matrices.
constexpr int32_t kMaxSkinnedBones = 25;

class SkinnedAnimation {
 public:
  SkinnedAnimation() = default;
  // Animates the root at time 0 (the bind pose) and keeps, per bone, the
  // inverse of its matrix relative to the root. More than 25 bones is
  // refused (logged, then the engine's illegal-argument exception): the
  // program could not hold their matrices.
  SkinnedAnimation(const boost::intrusive_ptr<qv::SceneNodeImpl>& root, const qv::SceneNodeArray& bones);
  // Copies share the bone matrix objects.
  SkinnedAnimation(const SkinnedAnimation&) = default;
  SkinnedAnimation& operator=(const SkinnedAnimation&) = default;
  ~SkinnedAnimation();

  boost::intrusive_ptr<qv::SceneNodeImpl> root;
  qv::SceneNodeArray bones;
  std::vector<qv::MatrixBase> inverseBindMatrices;
  qv::MatrixArray boneMatrices;
};

// The mesh's bones: a copy holding its own references when the mesh's
// array owns them, else a view of the same storage.
qv::SceneNodeArray getBones(const qv::SkinnedMeshImpl& mesh);

class NewSkinned {
 public:
  NewSkinned(const SkinnedAnimation& record, int32_t influenceCount);
  ~NewSkinned();
  NewSkinned(const NewSkinned&) = delete;
  NewSkinned& operator=(const NewSkinned&) = delete;

  // Bone matrices from the followed skeleton's present pose, uploaded to
  // the program. Once per frame, after the skeleton was animated.
  void update();

  boost::intrusive_ptr<qv::MeshImpl> node;
  SkinnedAnimation animation;
  boost::intrusive_ptr<qv::ExteriorImpl> exterior;
  boost::intrusive_ptr<qv::ShaderUniformsImpl> uniforms;
  int32_t bonesUniform = -1;
  int32_t texUniform = -1;
  int32_t diffuseUniform = -1;
  int32_t ambientUniform = -1;
  int32_t emissiveUniform = -1;

  static const char* const s_vertexShader;
  static const char* const s_fragmentShader;
};

// A drawn mesh sharing the source's vertex data and index buffer 0, with
// the source's texture 0 and material colours in its program. The source
// must carry "bone_indices" of 1 to 4 components (else the engine's
// illegal-argument exception).
std::unique_ptr<NewSkinned> makeSkinned(const qv::SkinnedMeshImpl& source, const SkinnedAnimation& record);

// Where a bone is as if the skeleton hung under the drawn node.
class BoneTransform {
 public:
  typedef std::array<float, 16> Matrix;  // column-major
  virtual ~BoneTransform() = default;
  virtual Matrix get() const = 0;
};

class BoneTransformImpl : public BoneTransform {
 public:
  BoneTransformImpl(const SkinnedAnimation* animation, int32_t boneIndex,
                    const boost::intrusive_ptr<qv::MeshImpl>& node)
      : animation(animation), boneIndex(boneIndex), node(node) {}
  // (world matrix of the node) x (bone relative to the root).
  Matrix get() const override;

  // Follows whichever skeleton the NewSkinned holds at the moment.
  const SkinnedAnimation* animation;
  int32_t boneIndex;
  boost::intrusive_ptr<qv::MeshImpl> node;
};

std::vector<std::unique_ptr<BoneTransform>> makeBoneTransforms(NewSkinned* skinned);

// (R, G, B, A) / 255 of a packed 0xAARRGGBB colour.
void setUniformColor(qv::ShaderUniformsImpl& uniforms, int32_t index, int32_t argb);
