// A Bullet collision object (its model) bound to an engine scene node, so
// that the two can be kept in step in either direction.
#pragma once

#include <string>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_MemoryObject.h"
#include "qv_SceneNode.h"
#include "qvphys_CollShape.h"
#include "qvphys_View.h"

namespace qvphys {

class CollObject : public qv::MemoryObject {
 public:
  typedef boost::intrusive_ptr<qv::SceneNodeImpl> NodePtr;

  CollObject(const NodePtr& node, btCollisionObject* model, bool ownsModel, const CollShape::Ptr& shape);
  // A QVView binds its mesh when the mesh is a scene node; a DummyView binds
  // nothing; anything else throws code 5.
  CollObject(const boost::intrusive_ptr<View>& view, btCollisionObject* model, bool ownsModel,
             const CollShape::Ptr& shape);
  ~CollObject() override;

  // true: the model's world transform goes to the node; false: the node's
  // transform goes to the model.
  virtual void sync(bool toNode);
  virtual void scale(float factor, bool flag);
  virtual bool isValid() const { return m_node != nullptr; }

  // The model's Bullet internal type.
  int type() const;
  btVector3 getDimensions() const;
  void disableDeactivation(bool disable);
  void setTranslation(const btVector3& v);
  void translate(const btVector3& d);
  const btTransform& getTransform() const;
  void setRotation(const btQuaternion& q);
  void preRotate(const btQuaternion& q);
  void postRotate(const btQuaternion& q);

  btCollisionObject* model() const { return m_model; }
  const NodePtr& node() const { return m_node; }
  const CollShape::Ptr& shape() const { return m_shape; }
  float scaleFactor() const { return m_scaleFactor; }
  bool scaleFlag() const { return m_scaleFlag; }
  int32_t id() const { return m_id; }
  void setId(int32_t id) { m_id = id; }
  const std::string& name() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }

 protected:
  void requireModel(const char* operation) const;

  NodePtr m_node;
  CollShape::Ptr m_shape;
  btCollisionObject* m_model = nullptr;
  bool m_ownsModel = false;
  float m_scaleFactor = 1.0f;
  bool m_scaleFlag = false;
  // -1 for an object made without a node, until a name or id is set.
  int32_t m_id = -1;
  std::string m_name;
};

}  // namespace qvphys
