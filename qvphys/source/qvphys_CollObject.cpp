/*
 * Ties a Bullet collision object to an optional scene node and keeps the two placed alike. Methods
 * that use the Bullet object first go through requireModel, so a missing model is reported instead
 * of dereferenced, while a missing node is an error only in sync. Moves and rotations are written
 * to the model first and then to the node. scale keeps a running factor, which setTranslation and
 * translate use to convert between unscaled and scaled units.
 */
#include "qvphys_CollObject.h"

#include <string>

#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

namespace {

// A DummyView, or a mesh that is not a scene node, gives null, so the object then lives without a
// node. A view of another kind is refused.
CollObject::NodePtr nodeOfView(const boost::intrusive_ptr<View>& view) {
  QVPHYS_REQUIRE(view, Exception::INVALID_ARGUMENT, "incorrect view provided");
  if (const QVView* qvView = dynamic_cast<const QVView*>(view.get())) {
    qv::MeshImpl* mesh = qvView->mesh().get();
    return isSceneNode(mesh) ? CollObject::NodePtr(mesh) : nullptr;
  }
  QVPHYS_REQUIRE(dynamic_cast<const DummyView*>(view.get()) != nullptr, Exception::INVALID_ARGUMENT,
                 "incorrect view provided");
  return nullptr;
}

}  // namespace

CollObject::CollObject(const NodePtr& node, btCollisionObject* model, bool ownsModel, const CollShape::Ptr& shape)
    : m_node(node), m_shape(shape), m_model(model), m_ownsModel(ownsModel) {
  if (m_node) m_id = m_node->getUserID();
}

CollObject::CollObject(const boost::intrusive_ptr<View>& view, btCollisionObject* model, bool ownsModel,
                       const CollShape::Ptr& shape)
    : m_node(nodeOfView(view)), m_shape(shape), m_model(model), m_ownsModel(ownsModel) {
  if (m_node) m_id = m_node->getUserID();
}

CollObject::~CollObject() {
  if (m_ownsModel) delete m_model;
  m_model = nullptr;
}

void CollObject::requireModel(const char* operation) const {
  QVPHYS_REQUIRE(m_model, Exception::NULL_MODEL, std::string(operation) + "(): null model pointer");
}

int CollObject::type() const {
  requireModel("type");
  return m_model->getInternalType();
}

void CollObject::sync(bool toNode) {
  requireModel("sync");
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "sync(): null view pointer");
  QVPHYS_REQUIRE(isValid(), Exception::INVALID_STATE, "sync(): collision object is not valid");
  if (toNode) {
    const btTransform& t = m_model->getWorldTransform();
    setTransform(m_node.get(), t.getOrigin(), t.getRotation());
  } else {
    btTransform t;
    qvphys::getTransform(m_node, t);
    m_model->setWorldTransform(t);
  }
}

void CollObject::scale(float factor, bool flag) {
  requireModel("scale");
  m_scaleFlag = flag;
  m_scaleFactor *= factor;
  if (m_shape) m_shape->scale(btVector3(factor, factor, factor));
  btTransform& t = m_model->getWorldTransform();
  btVector3 origin = t.getOrigin() * factor;
  origin[3] = 0.0f;
  t.setOrigin(origin);
  btVector3 velocity = m_model->getInterpolationLinearVelocity() * factor;
  velocity[3] = 0.0f;
  m_model->setInterpolationLinearVelocity(velocity);
}

btVector3 CollObject::getDimensions() const {
  requireModel("getDimensions");
  // Negative sizes mark a missing shape. Real sizes come from the world-aligned box, so turning an
  // object can change them.
  if (!m_shape || m_shape->shape() == nullptr) return btVector3(-1.0f, -1.0f, -1.0f);
  btVector3 lo, hi;
  m_shape->shape()->getAabb(m_model->getWorldTransform(), lo, hi);
  btVector3 d = hi - lo;
  d[3] = 0.0f;
  return d;
}

void CollObject::disableDeactivation(bool disable) {
  requireModel("disableDeactivation");
  m_model->setActivationState(disable ? DISABLE_DEACTIVATION : 0);
}

void CollObject::setTranslation(const btVector3& v) {
  requireModel("setTranslation");
  // With the flag set and a factor of 2, a v.x of 3 places both model and node at 6.
  const btVector3 origin = m_scaleFlag ? v * m_scaleFactor : v;
  m_model->getWorldTransform().setOrigin(origin);
  if (m_node) setTransform(m_node.get(), origin, m_model->getWorldTransform().getRotation());
}

void CollObject::translate(const btVector3& d) {
  btVector3 current = getTransform().getOrigin();
  // setTranslation multiplies by the factor again, so the origin first goes back to unscaled
  // units: factor 2, origin 10 and d 1 give 5 + 1 = 6, stored as 12.
  if (m_scaleFlag) current /= m_scaleFactor;
  setTranslation(current + d);
}

const btTransform& CollObject::getTransform() const {
  requireModel("getTransform");
  return m_model->getWorldTransform();
}

void CollObject::setRotation(const btQuaternion& q) {
  requireModel("setRotation");
  m_model->getWorldTransform().setRotation(q);
  if (m_node) {
    btTransform nodeTransform;
    // The node keeps its own origin here; only its rotation is taken from q.
    qvphys::getTransform(m_node, nodeTransform);
    setTransform(m_node.get(), nodeTransform.getOrigin(), q);
  }
}

// q acts before the current rotation, so it turns the object about its own axes, while postRotate
// turns it about the world axes.
void CollObject::preRotate(const btQuaternion& q) { setRotation(getTransform().getRotation() * q); }

void CollObject::postRotate(const btQuaternion& q) { setRotation(q * getTransform().getRotation()); }

}  // namespace qvphys
