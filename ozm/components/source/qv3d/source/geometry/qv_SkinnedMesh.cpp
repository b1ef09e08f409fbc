#include "qv_SkinnedMesh.h"

#include <utility>

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

namespace {

const DuplicatorRegistration g_skinnedMeshCopy(O3D_SkinnedMesh, &copyObject<SkinnedMeshImpl>);

// The object base animates and re-targets a skinned mesh's skeleton with
// the mesh; it reaches the skeleton through this hook.
struct SkeletonHookInstaller {
  SkeletonHookInstaller() {
    SceneGraphHooks hooks = getSceneGraphHooks();
    hooks.skeleton = [](QVBaseImpl* mesh) -> QVBaseImpl* {
      // Other classes may carry the skinned-mesh id (stand-ins in tests).
      SkinnedMeshImpl* skinned = dynamic_cast<SkinnedMeshImpl*>(mesh);
      return skinned != nullptr ? skinned->getSkeleton().get() : nullptr;
    };
    setSceneGraphHooks(hooks);
  }
} g_skeletonHookInstaller;

bool holdsSameMatrices(const MatrixArray& held, const MatrixArray& bones) {
  if (held.length() != bones.length()) return false;
  for (int32_t i = 0; i < held.length(); ++i)
    if (held[i] != bones[i]) return false;
  return true;
}

}  // namespace

// ---- skinned animation --------------------------------------------------------------------

SkinnedAnimation::SkinnedAnimation(const boost::intrusive_ptr<SceneNodeImpl>& skeletonRoot, const SceneNodeArray& bones)
    : m_root(skeletonRoot), m_bones(bones) {
  QV_REQUIRE(m_bones.length() == bones.length(), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  m_root->animate(0);
  const int32_t count = m_bones.length();
  if (count > 0) m_boneMatrices.allocate(count);
  for (int32_t i = 0; i < count; ++i) {
    m_boneMatrices[i] = makeObject<MatrixImpl>();
    MatrixBase bind(*m_bones[i]->getWorldMatrix(m_root.get()));
    // A bone that cannot be inverted keeps what the inversion left.
    bind.invert();
    QV_REQUIRE(m_bindMatrices.append(bind) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  }
}

SkinnedAnimation::~SkinnedAnimation() {
  m_boneMatrices.free();
  m_bindMatrices.clear();
  m_bones.free();
  m_root.reset();
}

void SkinnedAnimation::update() {
  for (int32_t i = 0; i < m_bones.length(); ++i) {
    MatrixImpl& bone = *m_boneMatrices[i];
    bone.set(*m_bones[i]->getWorldMatrix(m_root.get()));
    bone.postMultiply(m_bindMatrices[i]);
  }
}

void SkinnedAnimation::swap(SkinnedAnimation& other) {
  std::swap(m_root, other.m_root);
  SceneNodeArray bones(m_bones);
  m_bones = other.m_bones;
  other.m_bones = bones;
  ozm_Vector<MatrixBase> binds(m_bindMatrices);
  m_bindMatrices = other.m_bindMatrices;
  other.m_bindMatrices = binds;
  MatrixArray matrices(m_boneMatrices);
  m_boneMatrices = other.m_boneMatrices;
  other.m_boneMatrices = matrices;
}

// ---- skinned mesh ------------------------------------------------------------------------

// The mesh passes its changes on (see worldMatrixChanged): its setters
// must make the virtual call rather than the plain node's change in line.
SkinnedMeshImpl::SkinnedMeshImpl(uint32_t numSubmeshes) : MeshImpl(numSubmeshes, 0) { m_nodeOwnChange = 0; }

SkinnedMeshImpl::SkinnedMeshImpl(const SkinnedMeshImpl* source) : MeshImpl(uint32_t(source->m_numSubmeshes), 0) {
  m_nodeOwnChange = 0;
  const_cast<SkinnedMeshImpl*>(source)->setRenderingEnable(false);
  setVertexBuffer(source->m_vertexBuffer);
  for (int32_t i = 0; i < m_numSubmeshes; ++i) {
    setIndexBuffer(uint32_t(i), source->m_indexBuffers[i]);
    if (source->m_appearances[i]) setExterior(uint32_t(i), makeObject<ExteriorImpl>(source->m_appearances[i].get()));
  }
  if (!source->getSkeleton()) return;
  // The copy shares the skeleton nodes; their parent link stays with the
  // source (a node has one parent) until the source lets go of it.
  SkinnedAnimation skinning(source->getSkeleton(), source->getBones());
  m_skinning.swap(skinning);
  int32_t largest = 0;
  int32_t influences = 0;
  scanBoneIndices(m_skinning.getBones().length(), largest, influences);
  markAppearances(largest, influences);
}

SkinnedMeshImpl::~SkinnedMeshImpl() {
  if (m_skinning.getSkeleton()) unlinkSkeleton(m_skinning.getSkeleton().get(), this);
}

void SkinnedMeshImpl::worldMatrixChanged() {
  SceneNodeImpl::worldMatrixChanged();
  SceneNodeImpl* root = m_skinning.getSkeleton().get();
  if (root != nullptr && root->getParent() == this) root->worldMatrixChanged();
}

void SkinnedMeshImpl::scanBoneIndices(int32_t boneCount, int32_t& largest, int32_t& influences) const {
  QV_REQUIRE(m_vertexBuffer, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!m_vertexBuffer"));
  static const char kName[] = "bone_indices";
  const int32_t index = m_vertexBuffer->findAttribInfo(ozm_BasicString<char>(kName, int32_t(sizeof kName) - 1));
  const VertexArrayImpl* array = index >= 0 ? m_vertexBuffer->getAttribInfo(index).array.get() : nullptr;
  QV_REQUIRE(array != nullptr, KW_OZM_EXCEPTION_IO, withMessage("Skinned mesh has no bone_indices attribute"));
  const int32_t type = array->getComponentType();
  QV_REQUIRE(type == IVertexArray::BYTE || type == IVertexArray::UBYTE, KW_OZM_EXCEPTION_IO,
             withMessage("bone_indices must be a byte array"));
  influences = array->getComponentCount();
  const int32_t values = array->getVertexCount() * influences;
  const int8_t* indices = reinterpret_cast<const int8_t*>(array->data());
  largest = 0;
  for (int32_t i = 0; i < values; ++i)
    if (indices[i] > largest) largest = indices[i];
  // A vertex naming a bone the skeleton does not have would make the
  // shader read past the bone matrices it is given.
  QV_REQUIRE(largest < boneCount, KW_OZM_EXCEPTION_IO, failedCheck("maxBoneIndex >= bones.length()"));
}

void SkinnedMeshImpl::markAppearances(int32_t largest, int32_t influences) {
  for (int32_t i = 0; i < m_numSubmeshes; ++i)
    if (m_appearances[i]) m_appearances[i]->setSkinning(uint32_t(largest + 1), uint32_t(influences));
}

void SkinnedMeshImpl::setSkinning(const boost::intrusive_ptr<SceneNodeImpl>& skeletonRoot,
                                  const SceneNodeArray& bones) {
  QV_REQUIRE(skeletonRoot, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!skeletonRoot"));
  // The scene graph walks a skeleton as a group (alignment, level of
  // detail, duplication).
  QV_REQUIRE(isOfClass(skeletonRoot->getO3DType(), O3D_Set), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("!isOfClass(skeletonRoot->getO3DType(), O3D_Set)"));
  for (int32_t i = 0; i < bones.length(); ++i)
    QV_REQUIRE(bones[i], KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!bones[i]"));
  int32_t largest = 0;
  int32_t influences = 0;
  scanBoneIndices(bones.length(), largest, influences);

  const boost::intrusive_ptr<SceneNodeImpl> oldRoot = m_skinning.getSkeleton();
  linkSkeleton(skeletonRoot.get(), this);
  try {
    SkinnedAnimation skinning(skeletonRoot, bones);
    m_skinning.swap(skinning);
  } catch (...) {
    if (skeletonRoot != oldRoot) unlinkSkeleton(skeletonRoot.get(), this);
    throw;
  }
  if (oldRoot && oldRoot != skeletonRoot) unlinkSkeleton(oldRoot.get(), this);
  markAppearances(largest, influences);
}

void SkinnedMeshImpl::update() {
  m_skinning.update();
  const MatrixArray& bones = m_skinning.getBoneMatrices();
  for (int32_t i = 0; i < m_numSubmeshes; ++i) {
    ExteriorImpl* appearance = m_appearances[i].get();
    if (appearance == nullptr) continue;
    // The matrices are rewritten in place: an appearance that already
    // holds these very objects sees the new values without a new array.
    if (!holdsSameMatrices(appearance->getSkinningBones(), bones)) appearance->setSkinningBones(bones);
  }
}

int32_t SkinnedMeshImpl::prepareDraw() {
  if (m_skinning.getSkeleton()) update();
  return 1;
}

}  // namespace qv
