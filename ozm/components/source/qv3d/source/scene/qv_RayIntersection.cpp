/*
 * Holds the outcome of one ray pick: the node and submesh hit, the distance, texture coordinates,
 * surface normal and the ray itself. fill writes the hit and setRay the ray, so the two can be
 * called in either order, and both copy their arrays.
 */
#include "qv_RayIntersection.h"

#include <cmath>

#include "qv_SceneNode.h"

namespace qv {

RayIntersectionImpl::RayIntersectionImpl() = default;

RayIntersectionImpl::~RayIntersectionImpl() = default;

// The unnamed first argument is ignored, and storedDistance is the distance kept.
void RayIntersectionImpl::fill(float, const float* s, const float* t, int32_t submeshIndex, SceneNodeImpl* node,
                               float storedDistance, const float* normal) {
  m_distance = storedDistance;
  // When either array is missing, both coordinates become 0 in each unit, so nothing from an
  // earlier hit remains.
  for (int32_t i = 0; i < NUM_TEXTURE_UNITS_FIXED; ++i) {
    bool both = s != nullptr && t != nullptr;
    m_s[i] = both ? s[i] : 0.0f;
    m_t[i] = both ? t[i] : 0.0f;
  }
  m_submeshIndex = submeshIndex;
  m_node = node;
  // The normal is scaled to unit length: (0, 3, 4) has length 5 and is stored as (0, 0.6, 0.8).
  float length =
      normal != nullptr ? std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) : 0.0f;
  // A degenerate normal would divide by zero: it is reported as the
  // default normal, as when none is given.
  if (length > 0.0f) {
    m_normal[0] = normal[0] / length;
    m_normal[1] = normal[1] / length;
    m_normal[2] = normal[2] / length;
  } else {
    m_normal[0] = 0.0f;
    m_normal[1] = 0.0f;
    m_normal[2] = 1.0f;
  }
}

void RayIntersectionImpl::setRay(const float* origin, const float* direction) {
  for (int32_t i = 0; i < 3; ++i) {
    m_origin[i] = origin[i];
    m_direction[i] = direction[i];
  }
}

}  // namespace qv
