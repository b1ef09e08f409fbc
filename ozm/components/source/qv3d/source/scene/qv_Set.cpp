#include "qv_Set.h"

#include "core/qv_ReferenceWalk.h"

#include <cfloat>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Camera.h"
#include "qv_DrawDataEpoch.h"
#include "qv_RayIntersection.h"
#include "qv_Scene.h"

namespace qv {

namespace {

// The child count as the index check's text names it.
typedef uint32_t ozm_size_t;

DuplicatorRegistration g_setCopy(O3D_Set, &copyObject<SetImpl>);

// The object base walks groups and fixes duplicated references through
// these; the other hooks (a skinned mesh's skeleton) are left as they are.
struct HookInstaller {
  HookInstaller() {
    SceneGraphHooks hooks = getSceneGraphHooks();
    hooks.childCount = [](QVBaseImpl* group) { return static_cast<SetImpl*>(group)->getChildCount(); };
    hooks.childAt = [](QVBaseImpl* group, int32_t index) -> QVBaseImpl* {
      return static_cast<SetImpl*>(group)->getChild(index);
    };
    hooks.retargetAlignment = [](QVBaseImpl* node) { static_cast<SceneNodeImpl*>(node)->retargetAlignment(); };
    hooks.retargetActiveCamera = [](QVBaseImpl* world) { static_cast<SceneImpl*>(world)->retargetActiveCamera(); };
    setSceneGraphHooks(hooks);
  }
} g_hookInstaller;

void transformPoint(const MatrixBase& m, float* p) {
  float w = 1.0f;
  m.transform(p[0], p[1], p[2], w);
  p[0] /= w;
  p[1] /= w;
  p[2] /= w;
}

}  // namespace

SetImpl::SetImpl(const SetImpl* source)
    : SceneNodeImpl(source),
      m_lodEnabled(source->m_lodEnabled),
      m_hysteresis(source->m_hysteresis),
      m_lodParameter(source->m_lodParameter) {
  m_nodeOwnChange = 0;
  int32_t count = source->m_children.size();
  for (int32_t i = count - 1; i >= 0; --i) {
    boost::intrusive_ptr<QVBaseImpl> copy = source->m_children[i]->duplicateInternal();
    // A node class without a copy leaves no hole: the list never holds null.
    if (!copy) continue;
    boost::intrusive_ptr<SceneNodeImpl> child(static_cast<SceneNodeImpl*>(copy.get()));
    QV_REQUIRE(m_children.insert(0, child), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
    child->m_parent = this;
    child->updateTotalAlphaFactor(m_totalAlphaFactor);
  }
}

SetImpl::~SetImpl() {
  for (int32_t i = m_children.size() - 1; i >= 0; --i) {
    SceneNodeImpl* child = m_children[i].get();
    child->m_parent = nullptr;
    child->updateTotalAlphaFactor(1.0f);
    child->worldMatrixChanged();
  }
  m_children.clear();
}

SceneNodeImpl* SetImpl::getChild(int32_t index) const {
  // Compared unsigned, so a negative index is out of range too.
  QV_REQUIRE(uint32_t(index) < ozm_size_t(m_children.size()), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= ozm_size_t(m_children.size())"));
  return m_children[index].get();
}

void SetImpl::setHysteresis(float hysteresis) {
  QV_REQUIRE(!(hysteresis < 0) && !(hysteresis > 1), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("hysteresis < 0 || hysteresis > 1"));
  m_hysteresis = hysteresis;
}

// ---- children --------------------------------------------------------------------------

void SetImpl::checkNewChild(SceneNodeImpl* pChild) {
  QV_REQUIRE(pChild != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == pChild"));
  QV_REQUIRE(pChild != this && pChild->getO3DType() != O3D_Scene, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(pChild->m_parent == nullptr || pChild->m_parent == this, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(!isChildOf(pChild), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
}

void SetImpl::adopt(SceneNodeImpl* child) {
  child->m_parent = this;
  child->updateTotalAlphaFactor(m_totalAlphaFactor);
  child->worldMatrixChanged();
  SceneImpl::bumpGlobalVersion();
}

void SetImpl::addChild(const boost::intrusive_ptr<SceneNodeImpl>& child) {
  checkNewChild(child.get());
  if (child->m_parent == this) return;
  // A list that cannot grow is reported, not ignored: the caller would
  // otherwise believe the node is in the tree.
  QV_REQUIRE(m_children.append(child), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  adopt(child.get());
}

void SetImpl::insertChild(const boost::intrusive_ptr<SceneNodeImpl>& child, uint32_t index) {
  checkNewChild(child.get());
  QV_REQUIRE(index <= uint32_t(getChildCount()), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index > getChildCount()"));
  if (child->m_parent == this) return;
  QV_REQUIRE(m_children.insert(int32_t(index), child), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  adopt(child.get());
}

void SetImpl::removeChild(SceneNodeImpl* child) {
  if (child == nullptr) return;
  for (SceneNodeImpl* tempNode = child->m_parent; tempNode != nullptr; tempNode = tempNode->m_parent)
    QV_REQUIRE(O3D_SkinnedMesh != tempNode->getO3DType(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("O3D_SkinnedMesh == tempNode->getO3DType()"));
  if (child->m_parent != this) return;
  int32_t index = m_children.size() - 1;
  while (index >= 0 && m_children[index].get() != child) --index;
  if (index < 0) return;
  // The list's reference is the last one a caller may hold: keep the node
  // alive until it is fully detached.
  boost::intrusive_ptr<SceneNodeImpl> keep(child);
  child->m_parent = nullptr;
  child->updateTotalAlphaFactor(1.0f);
  child->worldMatrixChanged();
  m_children.erase(index, 1);
  SceneImpl::bumpGlobalVersion();
}

// ---- propagation -------------------------------------------------------------------------

void SetImpl::worldMatrixChanged() {
  moveNodeEpoch();
  if (m_worldMatrixDirty) return;
  m_worldMatrixDirty = 1;
  for (int32_t i = 0; i < m_children.size(); ++i) m_children[i]->worldMatrixChanged();
}

void SetImpl::updateTotalAlphaFactor(float inherited) {
  m_totalAlphaFactor = m_alphaFactor * inherited;
  for (int32_t i = 0; i < m_children.size(); ++i) m_children[i]->updateTotalAlphaFactor(m_totalAlphaFactor);
}

// ---- object graph ------------------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> SetImpl::find(int32_t userID) {
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  for (int32_t i = m_children.size() - 1; i >= 0 && !found; --i) found = m_children[i]->find(userID);
  return found;
}

int32_t SetImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  for (int32_t i = m_children.size() - 1; i >= 0; --i) {
    SceneNodeImpl* child = m_children[i].get();
    if (isOfClass(child->getO3DType(), typeMask) && appendUnique(found, child)) ++added;
    added += child->findAll(typeMask, found);
  }
  return added;
}

int32_t SetImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  for (int32_t i = m_children.size() - 1; i >= 0; --i) {
    appendReferenceTo(references, m_children[i].get());
    ++count;
  }
  return count;
}

void SetImpl::_findAnimationEvents(int32_t from, int32_t to, int32_t filter, AnimationEventArray* events,
                                   int32_t& count) {
  QVBaseImpl::_findAnimationEvents(from, to, filter, events, count);
  for (int32_t i = m_children.size() - 1; i >= 0; --i) {
    SceneNodeImpl* child = m_children[i].get();
    if (child->isAnimationEnabled()) child->_findAnimationEvents(from, to, filter, events, count);
  }
}

// ---- picking --------------------------------------------------------------------------------

bool SetImpl::pickWalk(int32_t scope, float& distance, const float* ray, RayIntersectionImpl* intersection,
                       const MatrixBase* toPickSpace, float x, float y, CameraImpl* camera) {
  if (!isPickingEnabled()) return false;
  bool result = false;
  for (int32_t i = m_children.size() - 1; i >= 0; --i) {
    // A hit test may change the tree: the index is checked every time.
    SceneNodeImpl* child = getChild(i);
    if (!child->isPickingEnabled()) continue;
    bool hit;
    if (isOfClass(child->getO3DType(), O3D_Set))
      hit = static_cast<SetImpl*>(child)->pickWalk(scope, distance, ray, intersection, toPickSpace, x, y, camera);
    else if ((scope & child->getScope()) != 0)
      hit = child->rayIntersect(distance, ray, intersection, toPickSpace, x, y, camera);
    else
      continue;
    if (hit) {
      if (intersection == nullptr) return true;
      result = true;
    }
  }
  return result;
}

bool SetImpl::pick(int32_t scope, float x, float y, CameraImpl* camera,
                   const boost::intrusive_ptr<RayIntersectionImpl>& intersection) {
  QV_REQUIRE(camera, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!camera"));
  SceneNodeImpl* root = camera->getRoot();
  QV_REQUIRE(root == this->getRoot(), KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("root != this->getRoot()"));

  // Elements 0-2 the near point, 3-5 the far point (both in this group's
  // space), 6 and 7 their clip-space depths, which sprites read.
  float ray[8] = {2 * x - 1, 1 - 2 * y, -1, 2 * x - 1, 1 - 2 * y, 1, -1, 1};
  MatrixBase proj_trans;
  camera->getProjection(&proj_trans);
  QV_REQUIRE(proj_trans.invert(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("!proj_trans.invert()"));
  transformPoint(proj_trans, ray);
  transformPoint(proj_trans, ray + 3);
  MatrixBase toGroup;
  camera->getTransformTo(this, &toGroup);
  transformPoint(toGroup, ray);
  transformPoint(toGroup, ray + 3);

  MatrixBase toPickSpace(*getWorldMatrix(nullptr));
  QV_REQUIRE(toPickSpace.invert(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("!toPickSpace.invert()"));
  float distance = FLT_MAX;
  bool hit = pickWalk(scope, distance, ray, intersection.get(), &toPickSpace, x, y, camera);
  if (hit && intersection) {
    float direction[3] = {ray[3] - ray[0], ray[4] - ray[1], ray[5] - ray[2]};
    intersection->setRay(ray, direction);
  }
  return hit;
}

bool SetImpl::pick(int32_t scope, float ox, float oy, float oz, float dx, float dy, float dz,
                   const boost::intrusive_ptr<RayIntersectionImpl>& intersection) {
  QV_REQUIRE(dx != 0.0F || dy != 0.0F || dz != 0.0F, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("dx == 0.0F && dy == 0.0F && dz == 0.0F"));
  // A ray pick has no camera and no clip depths.
  float ray[8] = {ox, oy, oz, ox + dx, oy + dy, oz + dz, 0, 0};
  const MatrixBase& world = *getWorldMatrix(nullptr);
  transformPoint(world, ray);
  transformPoint(world, ray + 3);
  float distance = FLT_MAX;
  bool hit = pickWalk(scope, distance, ray, intersection.get(), &MatrixBase::ms_identity, 0.0f, 0.0f, nullptr);
  if (hit && intersection) {
    float direction[3] = {ray[3] - ray[0], ray[4] - ray[1], ray[5] - ray[2]};
    intersection->setRay(ray, direction);
  }
  return hit;
}

}  // namespace qv
