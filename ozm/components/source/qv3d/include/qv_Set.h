// The group node: an ordered list of children it owns by reference, the
// checks that keep the graph a tree, propagation of world-matrix changes
// and inherited alpha, stored level-of-detail settings, and picking.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "qv_SceneNode.h"

namespace qv {

class CameraImpl;
class RayIntersectionImpl;

class SetImpl : public SceneNodeImpl {
 public:
  // A group's change reaches its children (see m_nodeOwnChange).
  SetImpl() { m_nodeOwnChange = 0; }
  // For duplicate: copies the node part and the level-of-detail settings
  // and duplicates every child.
  explicit SetImpl(const SetImpl* source);
  ~SetImpl() override;

  int32_t getO3DType() const override { return O3D_Set; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  void _findAnimationEvents(int32_t from, int32_t to, int32_t filter, AnimationEventArray* events,
                            int32_t& count) override;
  void worldMatrixChanged() override;
  void updateTotalAlphaFactor(float inherited) override;

  // Null: type 6; this group, a world, a node with another parent or an
  // ancestor of this group: type 2. A present child stays where it is.
  void addChild(const boost::intrusive_ptr<SceneNodeImpl>& child);
  // As addChild; an index past the count: type 3.
  void insertChild(const boost::intrusive_ptr<SceneNodeImpl>& child, uint32_t index);
  // A bone under a skinned mesh: type 2; a null node or a stranger: no-op.
  void removeChild(SceneNodeImpl* child);
  int32_t getChildCount() const { return m_children.size(); }
  // An index at or past the count: type 3.
  SceneNodeImpl* getChild(int32_t index) const;

  // Nearest pickable node through a viewport point (x, y in 0..1 from the
  // top left) of camera; the intersection may be null (any hit will do).
  bool pick(int32_t scope, float x, float y, CameraImpl* camera,
            const boost::intrusive_ptr<RayIntersectionImpl>& intersection);
  // Nearest pickable node along a ray in this group's space.
  bool pick(int32_t scope, float ox, float oy, float oz, float dx, float dy, float dz,
            const boost::intrusive_ptr<RayIntersectionImpl>& intersection);

  bool isLODEnabled() const { return m_lodEnabled != 0; }
  void setLODEnabled(bool enabled) { m_lodEnabled = enabled ? 1 : 0; }
  // 0..1, else type 2.
  void setHysteresis(float hysteresis);
  float getHysteresis() const { return m_hysteresis; }
  void setLODParameter(float value) { m_lodParameter = value; }
  float getLODParameter() const { return m_lodParameter; }
  int32_t getChosenChild() const { return m_chosenChild; }

  // The engine selects no child by level of detail.
  void selectLODImpl() {}

 private:
  bool pickWalk(int32_t scope, float& distance, const float* ray, RayIntersectionImpl* intersection,
                const MatrixBase* toPickSpace, float x, float y, CameraImpl* camera);
  void checkNewChild(SceneNodeImpl* child);
  void adopt(SceneNodeImpl* child);

  // One counted reference per child; no null entry, no node twice.
  ozm_Vector<boost::intrusive_ptr<SceneNodeImpl>> m_children;
  uint8_t m_lodEnabled = 0;
  float m_hysteresis = 0.0f;
  float m_lodParameter = 0.0f;
  int32_t m_chosenChild = -1;
};

}  // namespace qv
