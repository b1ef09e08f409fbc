/*
 * Implements what scene nodes share: the parent chain, the cached world matrix, inherited alpha,
 * bounds, alignment and the walks for level of detail. Parent pointers decide whether two nodes
 * belong to one tree, which transforms, alignment and camera checks all depend on. A move only
 * marks the world matrix dirty; takeWorldMatrix later combines the parent's matrix with the local
 * transform. Alignment and detail walks go down through sets and, by way of a hook, into the
 * skeleton of a skinned mesh. During duplication each original is linked to its newest copy, so
 * that references inside the copied tree can be redirected afterwards.
 */
#include "qv_SceneNode.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Memory.h"
#include "qv_AnimationTrack.h"
#include "qv_Camera.h"
#include "qv_DrawDataEpoch.h"
#include "qv_Scene.h"
#include "qv_Set.h"

namespace qv {

namespace {

// The bounds of alphaFactor, named as in the check's text.
constexpr float ZUNFIXED_0 = 0.0f;
constexpr float ZUNFIXED_1 = 1.0f;

// q = a b (Hamilton product).
Quat4 hamilton(const Quat4& a, const Quat4& b) {
  // Operand order matters, because the cross product of the vector parts changes sign when they
  // are swapped. Rotating by the result applies b first and then a.
  Quat4 q;
  q.x = a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y;
  q.y = a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z;
  q.z = a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x;
  q.w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
  return q;
}

float* copyRecord(const float* source, int32_t count) {
  // Null stands for a missing record and for a failed allocation alike, so a node copied when
  // memory is short simply has no bounds. The caller owns the new record.
  if (source == nullptr) return nullptr;
  float* record = static_cast<float*>(ozm_alloc_impl(uint32_t(sizeof(float) * size_t(count))));
  if (record != nullptr) std::memcpy(record, source, sizeof(float) * size_t(count));
  return record;
}

int32_t depthOf(const SceneNodeImpl* node) {
  // Counts the parents, so a root has depth 0 and its child depth 1. getTransformTo uses the
  // difference to bring two nodes to the same level.
  int32_t depth = 0;
  for (const SceneNodeImpl* n = node->getParent(); n != nullptr; n = n->getParent()) ++depth;
  return depth;
}

// The scope epoch (see qv_DrawDataEpoch.h) lives here, with the nodes
// whose setScope moves it. Relaxed, as the other epochs.
std::atomic<uint32_t> g_scopeEpoch{0};

}  // namespace

// Relaxed order keeps the count exact across threads but does not publish any other data along
// with it.
void moveScopeEpoch() { g_scopeEpoch.fetch_add(1, std::memory_order_relaxed); }
uint32_t scopeEpoch() { return g_scopeEpoch.load(std::memory_order_relaxed); }

// Box and sphere are owned by the node and so get records of their own. The alignment references
// are copied as they are and still name the source's neighbours until retargetAlignment runs.
SceneNodeImpl::SceneNodeImpl(const SceneNodeImpl* source)
    : TransformableImpl(source),
      m_scope(source->m_scope),
      m_layer(source->m_layer),
      m_zReference(source->m_zReference),
      m_yReference(source->m_yReference),
      m_alphaFactor(source->m_alphaFactor),
      m_totalAlphaFactor(source->m_totalAlphaFactor),
      m_flags(source->m_flags),
      m_boundingBox(copyRecord(source->m_boundingBox, 6)),
      m_boundingSphere(copyRecord(source->m_boundingSphere, 4)),
      m_featuresPerUnit(source->m_featuresPerUnit) {
  m_nodeOwnChange = 1;
  // The copy link is bookkeeping of duplicate, not state of the source.
  SceneNodeImpl* original = const_cast<SceneNodeImpl*>(source);
  // A source remembers only its newest copy. An older copy must lose its way back here, since the
  // source's destructor clears just the newest one and would leave the older with a dangling
  // pointer.
  if (original->m_copyLink != nullptr) original->m_copyLink->m_copySource = nullptr;
  original->m_copyLink = this;
  m_copySource = original;
}

SceneNodeImpl::~SceneNodeImpl() {
  // Source and copy may be destroyed in either order, so both directions are cut. Each test makes
  // sure that the other side still points here and has not been linked to another node since.
  if (m_copySource != nullptr && m_copySource->m_copyLink == this) m_copySource->m_copyLink = nullptr;
  if (m_copyLink != nullptr && m_copyLink->m_copySource == this) m_copyLink->m_copySource = nullptr;
  ozm_free_impl(m_boundingBox);
  ozm_free_impl(m_boundingSphere);
  m_zReference = nullptr;
  m_yReference = nullptr;
}

// ---- tree walks ---------------------------------------------------------------------

SceneNodeImpl* SceneNodeImpl::getRoot() {
  // A node without a parent is its own root, so the result is never null.
  SceneNodeImpl* node = this;
  while (node->m_parent != nullptr) node = node->m_parent;
  return node;
}

const SceneNodeImpl* SceneNodeImpl::getRoot() const { return const_cast<SceneNodeImpl*>(this)->getRoot(); }

void SceneNodeImpl::linkSkeleton(SceneNodeImpl* skeletonRoot, SceneNodeImpl* skinnedMesh) {
  // Linking to the same mesh again is accepted, but a skeleton that hangs below another node is
  // not taken away from it.
  QV_REQUIRE(skeletonRoot->m_parent == nullptr || skeletonRoot->m_parent == skinnedMesh,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("skeletonRoot->m_parent != nullptr && skeletonRoot->m_parent != skinnedMesh"));
  skeletonRoot->m_parent = skinnedMesh;
  // The new parent changes two inherited values: alpha is multiplied through now, while the world
  // matrix is only marked and computed when next needed.
  skeletonRoot->updateTotalAlphaFactor(skinnedMesh->m_totalAlphaFactor);
  skeletonRoot->worldMatrixChanged();
}

void SceneNodeImpl::unlinkSkeleton(SceneNodeImpl* skeletonRoot, SceneNodeImpl* skinnedMesh) {
  // A skeleton that has since been given to another parent is left alone.
  if (skeletonRoot == nullptr || skeletonRoot->m_parent != skinnedMesh) return;
  skeletonRoot->m_parent = nullptr;
  // Without a parent the inherited factor is 1, so the total falls back to the skeleton's own
  // alpha.
  skeletonRoot->updateTotalAlphaFactor(1.0f);
  skeletonRoot->worldMatrixChanged();
}

bool SceneNodeImpl::isChildOf(const SceneNodeImpl* ancestor) const {
  // The search starts at the parent, so a node does not count as a child of itself.
  for (const SceneNodeImpl* node = m_parent; node != nullptr; node = node->m_parent)
    if (node == ancestor) return true;
  return false;
}

// ---- switches and settings -------------------------------------------------------------

void SceneNodeImpl::setRenderingEnable(bool enable) {
  // Moving the global version makes worlds rebuild their render lists, so setting the same value
  // again, as an animation track may do, must not reach it.
  if (enable == isRenderingEnabled()) return;
  m_flags = enable ? uint16_t(m_flags | FLAG_RENDERING) : uint16_t(m_flags & ~FLAG_RENDERING);
  SceneImpl::bumpGlobalVersion();
}

void SceneNodeImpl::setLayer(int32_t layer) {
  m_layer = layer;
  // The layer affects both the sort keys and the render lists, and each has its own change
  // counter.
  moveSortKeyEpoch();
  SceneImpl::bumpGlobalVersion();
}

void SceneNodeImpl::setFeaturesPerUnit(float featuresPerUnit) {
  QV_REQUIRE(!(featuresPerUnit < 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("featuresPerUnit < 0"));
  m_featuresPerUnit = featuresPerUnit;
}

void SceneNodeImpl::setAlphaFactor(float alphaFactor) {
  // Written as a positive range test so that NaN is refused too.
  QV_REQUIRE(alphaFactor >= ZUNFIXED_0 && alphaFactor <= ZUNFIXED_1, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("alphaFactor < ZUNFIXED_0 || alphaFactor > ZUNFIXED_1"));
  m_alphaFactor = alphaFactor;
  SceneNodeImpl* parent = m_parent;
  // The total is the node's own factor times the parent's total: 0.5 below a parent with 0.4 gives
  // 0.2. A root multiplies by 1.
  updateTotalAlphaFactor(parent != nullptr ? parent->m_totalAlphaFactor : 1.0f);
}

void SceneNodeImpl::updateTotalAlphaFactor(float inherited) { m_totalAlphaFactor = m_alphaFactor * inherited; }

void SceneNodeImpl::setBoundingBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ) {
  QV_REQUIRE(!(minX > maxX) && !(minY > maxY) && !(minZ > maxZ), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("minX > maxX || minY > maxY || minZ > maxZ"));
  // A box that is a single point removes the stored one. A box flat on only one or two axes is
  // kept.
  if (minX == maxX && minY == maxY && minZ == maxZ) {
    ozm_free_impl(m_boundingBox);
    m_boundingBox = nullptr;
    return;
  }
  if (m_boundingBox == nullptr) {
    m_boundingBox = static_cast<float*>(ozm_alloc_impl(uint32_t(sizeof(float) * 6)));
    // When memory is short the node stays without a box and no error is raised.
    if (m_boundingBox == nullptr) return;
  }
  // The arguments come as pairs for each axis, but the record holds the three minima first and
  // then the three maxima.
  const float box[6] = {minX, minY, minZ, maxX, maxY, maxZ};
  std::memcpy(m_boundingBox, box, sizeof box);
}

void SceneNodeImpl::setBoundingSphere(float x, float y, float z, float radius) {
  QV_REQUIRE(!(radius < 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("radius < 0"));
  // Radius 0 removes the sphere whatever its centre; a later positive radius allocates a new
  // record.
  if (radius == 0.0f) {
    ozm_free_impl(m_boundingSphere);
    m_boundingSphere = nullptr;
    return;
  }
  if (m_boundingSphere == nullptr) {
    m_boundingSphere = static_cast<float*>(ozm_alloc_impl(uint32_t(sizeof(float) * 4)));
    if (m_boundingSphere == nullptr) return;
  }
  const float sphere[4] = {x, y, z, radius};
  std::memcpy(m_boundingSphere, sphere, sizeof sphere);
}

// ---- animation -------------------------------------------------------------------------

bool SceneNodeImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::ALPHA:
    case IAnimationTrack::PICKABILITY:
    case IAnimationTrack::VISIBILITY: return true;
    default: return TransformableImpl::isCompatible(track);
  }
}

int32_t SceneNodeImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  switch (property) {
    // Interpolated values become switches at one half: 0.5 is on, 0.49 and NaN are off.
    case IAnimationTrack::PICKABILITY: setPickingEnable(values[0] >= 0.5f); return 1;
    case IAnimationTrack::VISIBILITY: setRenderingEnable(values[0] >= 0.5f); return 1;
    case IAnimationTrack::ALPHA: {
      float alpha = values[0];
      // Clamped beforehand because setAlphaFactor refuses values outside 0 to 1. The negated test
      // also turns NaN into 0.
      if (!(alpha > 0.0f)) alpha = 0.0f;
      if (alpha > 1.0f) alpha = 1.0f;
      setAlphaFactor(alpha);
      return 1;
    }
    default: return TransformableImpl::updateProperty(property, values, count);
  }
}

// ---- world matrix ------------------------------------------------------------------------

void SceneNodeImpl::worldMatrixChanged() {
  // Nothing is computed here, so several changes in a row cost one computation at the next
  // request.
  m_worldMatrixDirty = 1;
  moveNodeEpoch();
}

void SceneNodeImpl::takeWorldMatrix() {
  // What a moved node's setter and frame read and write (see
  // TransformableImpl::m_worldMatrix): from the matrix's last column to the
  // scope, within 64 bytes on every target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr size_t kLastColumn = offsetof(SceneNodeImpl, m_worldMatrix) + 12 * sizeof(float);
  // In column-major order the last column starts twelve floats in. Reordering the members so that
  // this span grows past 64 bytes, or its order changes, stops the build here.
  static_assert(offsetof(SceneNodeImpl, m_translation) > kLastColumn &&
                offsetof(SceneNodeImpl, m_parent) > offsetof(SceneNodeImpl, m_translation) &&
                offsetof(SceneNodeImpl, m_scope) + sizeof(int32_t) - kLastColumn <= 64);
#pragma GCC diagnostic pop
  SceneNodeImpl* parent = m_parent;
  // Asked of the parent through its accessor, not read from its member, because the parent's
  // cached matrix may be dirty as well.
  const MatrixBase* above = parent != nullptr ? &parent->worldMatrix() : nullptr;
  // The usual moving node, translated alone below a root (or a group that
  // does not transform).
  if ((above == nullptr || above->isIdentityFlag()) && translatesAlone()) [[likely]] {
    takeTranslatedWorldMatrix();
    return;
  }
  m_worldTranslates = 0;
  getCompositeTransform(&m_worldMatrix);
  // The parent's matrix stands on the left so that the local transform is applied first. The local
  // matrix is also the destination, so setProduct has to accept its second operand as its result.
  if (above != nullptr) m_worldMatrix.setProduct(*above, m_worldMatrix);
  // The flag is cleared only once the matrix is complete.
  m_worldMatrixDirty = 0;
  ++m_worldMatrixCount;
}

const MatrixBase* SceneNodeImpl::getWorldMatrix(const SceneNodeImpl* relativeTo) {
  if (relativeTo == nullptr) return &worldMatrix();
  // Never stored in the cache: a relative matrix handed to a later
  // root-relative caller would place the node wrongly.
  getCompositeTransform(&m_relativeMatrix);
  // The climb ends at relativeTo with that node's own transform included; if relativeTo is not on
  // the chain, it goes on to the root. Each node on the way uses its own m_relativeMatrix, so the
  // returned pointer holds this result only until the next such call on this node.
  SceneNodeImpl* parent = m_parent;
  if (parent != nullptr && this != relativeTo)
    m_relativeMatrix.setProduct(*parent->getWorldMatrix(relativeTo), m_relativeMatrix);
  return &m_relativeMatrix;
}

bool SceneNodeImpl::rayIntersect(float&, const float*, RayIntersectionImpl*, const MatrixBase*, float, float,
                                 CameraImpl*) {
  // A plain node has no surface to hit, so the distance and the intersection are left untouched.
  return false;
}

bool SceneNodeImpl::getTransformTo(SceneNodeImpl* target, MatrixBase* transform) {
  // The check's text is written without blanks.
  // clang-format off
  QV_REQUIRE(transform != 0 && target != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0==transform || 0==target"));
  // clang-format on
  if (getRoot() != target->getRoot()) return false;
  // Node to world and then world to target: with plain translations, a node at 5 and a target at 2
  // give 3. The target's matrix is copied first, so inverting it does not spoil the cache.
  MatrixBase inverse(*target->getWorldMatrix(nullptr));
  // Fails when the target's world matrix is singular, for example when a scale of 0 lies on its
  // chain.
  QV_REQUIRE(inverse.invert(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("!transform->invert()"));
  transform->setProduct(inverse, *getWorldMatrix(nullptr));
  return true;
}

bool SceneNodeImpl::getTransformTo(const boost::intrusive_ptr<SceneNodeImpl>& targetNode,
                                   const boost::intrusive_ptr<MatrixImpl>& transformObject) {
  SceneNodeImpl* target = targetNode.get();
  MatrixBase* transform = transformObject.get();
  // The check's text is written without blanks.
  // clang-format off
  QV_REQUIRE(transform != 0 && target != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0==transform || 0==target"));
  // clang-format on
  if (getRoot() != target->getRoot()) return false;
  // Up to the lowest common ancestor, without the caches.
  SceneNodeImpl* a = this;
  SceneNodeImpl* b = target;
  int32_t depthA = depthOf(a);
  int32_t depthB = depthOf(b);
  MatrixBase fromA;
  MatrixBase fromB;
  MatrixBase local;
  // The deeper node climbs alone until both are at the same depth: from depths 3 and 1 it takes
  // two steps. Each local transform is multiplied on the left, so the matrix keeps leading from
  // the start node to the level reached.
  while (depthA > depthB) {
    a->getCompositeTransform(&local);
    fromA.preMultiply(local);
    a = a->m_parent;
    --depthA;
  }
  while (depthB > depthA) {
    b->getCompositeTransform(&local);
    fromB.preMultiply(local);
    b = b->m_parent;
    --depthB;
  }
  // From equal depth both climb in step. They are sure to meet, since the root test above proved
  // that they share one.
  while (a != b) {
    a->getCompositeTransform(&local);
    fromA.preMultiply(local);
    a = a->m_parent;
    b->getCompositeTransform(&local);
    fromB.preMultiply(local);
    b = b->m_parent;
  }
  // fromB leads from the target up to the common ancestor, so its inverse leads back down.
  // Transforms above that ancestor take no part, and a singular one there does no harm.
  QV_REQUIRE(fromB.invert(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("!transform->invert()"));
  transform->setProduct(fromB, fromA);
  return true;
}

void SceneNodeImpl::transformTarget(int32_t target, const MatrixBase& matrix, Vector4& out) {
  out = Vector4();
  // The code is an offset from ISceneNode::NONE. Code 1 is the origin, a point whose w of 1 picks
  // up the translation; 2 to 4 are the x, y and z axes, whose w of 0 ignores it. Other codes leave
  // the zero vector.
  switch (target) {
    case 1: out.w = 1.0f; break;
    case 2: out.x = 1.0f; break;
    case 3: out.y = 1.0f; break;
    case 4: out.z = 1.0f; break;
    default: break;
  }
  matrix.transform(out);
}

// ---- alignment ------------------------------------------------------------------------------

void SceneNodeImpl::setAlignment(SceneNodeImpl* zRef, int32_t zTarget, SceneNodeImpl* yRef, int32_t yTarget) {
  QV_REQUIRE(zTarget >= ISceneNode::NONE && zTarget <= ISceneNode::Z_AXIS && yTarget >= ISceneNode::NONE &&
                 yTarget <= ISceneNode::Z_AXIS,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("zTarget < ISceneNode::NONE || zTarget > ISceneNode::Z_AXIS || yTarget < ISceneNode::NONE || "
                         "yTarget > ISceneNode::Z_AXIS"));
  QV_REQUIRE(zRef != this && yRef != this, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("zRef == this || yRef == this"));
  // One target cannot give the direction of both the z and the y axis. Two targets of NONE are
  // fine, since neither axis is then aligned.
  QV_REQUIRE(zRef != yRef || zTarget != yTarget || zTarget == ISceneNode::NONE, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("zRef == yRef && zTarget == yTarget && zTarget != ISceneNode::NONE"));
  // Plain pointers, which do not keep the reference nodes alive.
  m_zReference = zRef;
  m_yReference = yRef;
  // The low six bits hold both targets as offsets from NONE, y in bits 0 to 2 and z in bits 3 to
  // 5; the other flags are kept. Offsets 4 for z and 2 for y give 4 * 8 + 2 = 34.
  m_flags =
      uint16_t((m_flags & ~0x3Fu) | (uint32_t(zTarget - ISceneNode::NONE) << 3) | uint32_t(yTarget - ISceneNode::NONE));
}

SceneNodeImpl* SceneNodeImpl::getAlignmentReference(int32_t axis) const {
  return axis == 0 ? m_zReference : m_yReference;
}

int32_t SceneNodeImpl::getAlignmentTarget(int32_t axis) const {
  // Reverses the packing in setAlignment: 34 gives 4 for axis 0 and 2 for another axis.
  return ISceneNode::NONE + (axis == 0 ? (m_flags >> 3) & 7 : m_flags & 7);
}

// Needs the copy links of the finished duplication: it has to run after the whole subtree is
// copied and before another copy of the same nodes replaces those links.
void SceneNodeImpl::retargetAlignment() {
  // A reference outside the copied subtree has no copy and stays as it is.
  if (m_zReference != nullptr && m_zReference->m_copyLink != nullptr) m_zReference = m_zReference->m_copyLink;
  if (m_yReference != nullptr && m_yReference->m_copyLink != nullptr) m_yReference = m_yReference->m_copyLink;
}

void SceneNodeImpl::alignImpl(SceneNodeImpl* fallback) {
  SceneNodeImpl* root = getRoot();
  // setAlignment only rules out the node itself, and the tree may have changed since. A reference
  // below this node would turn along with it, so it could not serve as a fixed goal.
  QV_REQUIRE(!m_zReference || (!m_zReference->isChildOf(this) && m_zReference->getRoot() == root),
             KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("m_zReference && (m_zReference->isChildOf(this) || m_zReference->getRoot() != root)"));
  QV_REQUIRE(!m_yReference || (!m_yReference->isChildOf(this) && m_yReference->getRoot() == root),
             KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("m_yReference && (m_yReference->isChildOf(this) || m_yReference->getRoot() != root)"));

  int32_t zTarget = getAlignmentTarget(0);
  int32_t yTarget = getAlignmentTarget(1);
  // Without a reference node on an axis (possible only when no fallback is
  // given) that axis is left alone.
  SceneNodeImpl* zRef = m_zReference != nullptr ? m_zReference : fallback;
  SceneNodeImpl* yRef = m_yReference != nullptr ? m_yReference : fallback;
  bool alignZ = zTarget != ISceneNode::NONE && zRef != nullptr;
  bool alignY = yTarget != ISceneNode::NONE && yRef != nullptr;
  // The orientation is left as it was when neither axis has both a target and a reference.
  if (!alignZ && !alignY) return;

  Quat4 q;
  const float* t = m_translation;
  // The reference's space expressed in the parent's, moved to the node's
  // position; a reference in another tree counts as the parent itself.
  auto referenceFrame = [&](SceneNodeImpl* ref, MatrixBase& m) {
    m.setIdentity();
    ref->getTransformTo(m_parent, &m);
    m.preTranslate(-t[0], -t[1], -t[2]);
  };
  if (alignZ) {
    MatrixBase m;
    referenceFrame(zRef, m);
    Vector4 direction;
    // For an origin target the result is the reference's position seen from the node, which is the
    // direction towards it; for an axis target it is the direction of that axis.
    transformTarget(zTarget - ISceneNode::NONE, m, direction);
    // Only the direction counts from here on, so the w of a transformed point is dropped.
    direction.w = 0.0f;
    Vector4 zAxis;
    zAxis.z = 1.0f;
    q.setRotation(&zAxis, &direction, nullptr);
  }
  if (alignY) {
    MatrixBase m;
    referenceFrame(yRef, m);
    // Negating w alone gives the inverse rotation. It takes the y target into the space already
    // turned by the z alignment, where the remaining twist can be measured.
    if (alignZ) m.preRotateQuat(q.x, q.y, q.z, -q.w);
    Vector4 direction;
    transformTarget(yTarget - ISceneNode::NONE, m, direction);
    direction.w = 0.0f;
    Vector4 yAxis;
    yAxis.y = 1.0f;
    if (alignZ) {
      Vector4 zAxis;
      zAxis.z = 1.0f;
      Quat4 twist;
      // Giving the z axis as the third argument restricts the turn to that axis, so the z
      // alignment found first stays intact and y comes only as close as it can.
      twist.setRotation(&yAxis, &direction, &zAxis);
      // The twist is applied first, in the node's own space, and the z alignment after it.
      q = hamilton(q, twist);
    } else {
      q.setRotation(&yAxis, &direction, nullptr);
    }
  }
  // Replaces the former orientation instead of adding to it.
  setOrientationQuat(q);
}

void SceneNodeImpl::alignSubtree(SceneNodeImpl* reference) {
  // The node comes before its descendants, because a child is aligned in its parent's space and
  // that space turns with the parent.
  alignImpl(reference);
  int32_t id = getO3DType();
  if (isOfClass(id, O3D_Set)) {
    SetImpl* group = static_cast<SetImpl*>(this);
    for (int32_t i = 0; i < group->getChildCount(); ++i) group->getChild(i)->alignSubtree(reference);
  } else if (id == O3D_SkinnedMesh) {
    // A skeleton hangs below its mesh without being in a set's child list, so it is fetched
    // through the hook. Without a hook or a skeleton the walk ends here.
    const SceneGraphHooks& graph = getSceneGraphHooks();
    QVBaseImpl* skeleton = graph.skeleton != nullptr ? graph.skeleton(this) : nullptr;
    if (skeleton != nullptr) static_cast<SceneNodeImpl*>(skeleton)->alignSubtree(reference);
  }
}

void SceneNodeImpl::align(SceneNodeImpl* reference) {
  QV_REQUIRE(reference != this, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("this == reference.get()"));
  QV_REQUIRE(!reference || reference->getRoot() == this->getRoot(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("reference && reference->getRoot() != this->getRoot()"));
  // Without a reference this node takes that role, so nodes below it that have a target but no
  // reference of their own align to it.
  alignSubtree(reference != nullptr ? reference : this);
}

// ---- level of detail ---------------------------------------------------------------------------

void SceneNodeImpl::checkLODArguments(CameraImpl* camera, float resX, float resY) {
  QV_REQUIRE(camera, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!camera"));
  // A camera in another tree has no defined position relative to this node.
  QV_REQUIRE(camera->getRoot() == this->getRoot(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("camera->getRoot() != this->getRoot()"));
  QV_REQUIRE(!(resX <= 0) && !(resY <= 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("resX <= 0 || resY <= 0"));
}

void SceneNodeImpl::selectLODWalk(CameraImpl* camera, float resX, float resY) {
  int32_t id = getO3DType();
  if (isOfClass(id, O3D_Set)) {
    SetImpl* group = static_cast<SetImpl*>(this);
    // A set with detail selection switched off ends the walk, and its descendants are not visited
    // either.
    if (!group->isLODEnabled()) return;
    group->selectLODImpl();
    // The set has chosen before its children are visited, and the loop covers all of them, not
    // just the chosen one.
    for (int32_t i = 0; i < group->getChildCount(); ++i) group->getChild(i)->selectLOD(camera, resX, resY);
  } else if (id == O3D_SkinnedMesh) {
    const SceneGraphHooks& graph = getSceneGraphHooks();
    QVBaseImpl* skeleton = graph.skeleton != nullptr ? graph.skeleton(this) : nullptr;
    // This cast requires the hook to return a set as the skeleton.
    if (skeleton != nullptr && static_cast<SetImpl*>(skeleton)->isLODEnabled())
      static_cast<SceneNodeImpl*>(skeleton)->selectLOD(camera, resX, resY);
  }
}

void SceneNodeImpl::selectLOD(CameraImpl* camera, float resX, float resY) {
  checkLODArguments(camera, resX, resY);
  selectLODWalk(camera, resX, resY);
}

int32_t SceneNodeImpl::animateLOD(int32_t worldTime, CameraImpl* camera, float resX, float resY) {
  checkLODArguments(camera, resX, resY);
  // Tracks move the node first, so that the alignment below works from its new position and has
  // the last word on orientation.
  int32_t validity = animateImpl(worldTime);
  // Unlike align, no fallback is given, so only reference nodes set on the node itself count.
  alignImpl(nullptr);
  int32_t id = getO3DType();
  if (isOfClass(id, O3D_Set)) {
    SetImpl* group = static_cast<SetImpl*>(this);
    group->selectLODImpl();
    for (int32_t i = 0; i < group->getChildCount(); ++i) {
      int32_t childValidity = group->getChild(i)->animateLOD(worldTime, camera, resX, resY);
      // The result is the shortest validity in the subtree: 300 for this node with children at 500
      // and 120 gives 120, the time by which something has to be animated again.
      if (childValidity < validity) validity = childValidity;
    }
  } else if (id == O3D_SkinnedMesh) {
    const SceneGraphHooks& graph = getSceneGraphHooks();
    QVBaseImpl* skeleton = graph.skeleton != nullptr ? graph.skeleton(this) : nullptr;
    if (skeleton != nullptr) {
      // The skeleton gets the same world time and camera as the mesh, and its validity can shorten
      // the result just like a child's.
      int32_t skeletonValidity = static_cast<SceneNodeImpl*>(skeleton)->animateLOD(worldTime, camera, resX, resY);
      if (skeletonValidity < validity) validity = skeletonValidity;
    }
  }
  return validity;
}

}  // namespace qv
