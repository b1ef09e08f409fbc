// The record a pick fills: the ray in the space of the pick, the node hit,
// the distance along the ray, and the hit's submesh, texture coordinates
// and normal.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_MemoryObjectBase.h"

namespace qv {

class SceneNodeImpl;

class RayIntersectionImpl : public MemoryObject {
 public:
  static constexpr int32_t NUM_TEXTURE_UNITS_FIXED = 8;

  RayIntersectionImpl();
  ~RayIntersectionImpl() override;

  // Called by the nodes' rayIntersect. The stored distance is the second
  // one (callers pass the same value twice). s and t are copied only when
  // both are given (else all sixteen are 0); the normal is normalised, or
  // (0, 0, 1) without one.
  void fill(float distance, const float* s, const float* t, int32_t submeshIndex, SceneNodeImpl* node,
            float storedDistance, const float* normal);
  void setRay(const float* origin, const float* direction);

  const float* getRayOrigin() const { return m_origin; }
  const float* getRayDirection() const { return m_direction; }
  SceneNodeImpl* getIntersected() const { return m_node.get(); }
  float getDistance() const { return m_distance; }
  int32_t getSubmeshIndex() const { return m_submeshIndex; }
  float getTextureS(int32_t unit) const { return m_s[unit]; }
  float getTextureT(int32_t unit) const { return m_t[unit]; }
  const float* getNormal() const { return m_normal; }

 private:
  float m_origin[3] = {0.0f, 0.0f, 0.0f};
  // Not normalised when filled by a pick.
  float m_direction[3] = {0.0f, 0.0f, 1.0f};
  boost::intrusive_ptr<SceneNodeImpl> m_node;
  float m_distance = 0.0f;
  int32_t m_submeshIndex = 0;
  float m_s[NUM_TEXTURE_UNITS_FIXED] = {};
  float m_t[NUM_TEXTURE_UNITS_FIXED] = {};
  float m_normal[3] = {0.0f, 0.0f, 1.0f};
};

}  // namespace qv
