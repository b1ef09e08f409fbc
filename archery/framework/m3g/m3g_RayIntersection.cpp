/*
 * Keeps the nearest hit of a pick. set stores the ray and reopens the distance bound, then
 * recordHit is called for each candidate and overwrites the record only when the hit is nearer,
 * lowering the bound as it goes. copyFrom takes over a whole record, bound included.
 */
#include "m3g/m3g_RayIntersection.h"

#include <cmath>

#include "common/com_Cast.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Node.h"
#include "math/fx_Math.h"

com_ClassInfo* m3g_RayIntersection::getClassInfo() {
  return com_ClassInfo::define<m3g_RayIntersection, mid_Object>("m3g_RayIntersection");
}

com_ClassInfo* m3g_RayIntersection::getClass() const { return getClassInfo(); }

m3g_RayIntersection::~m3g_RayIntersection() {
  com_clear(&intersected);
  com_clear(&secondSource);
  com_clear(&sourceObject);
}

void m3g_RayIntersection::set(mid_Object* source, const float values[6], int32_t parameter1, int32_t parameter2,
                              mid_Object* source2) {
  com_store(&sourceObject, source);
  for (int i = 0; i < 6; ++i) ray[i] = values != nullptr ? m3g_toFixedSaturated(values[i]) : 0;
  parameters[0] = parameter1;
  parameters[1] = parameter2;
  com_store(&secondSource, source2);
  // The node and other hit fields keep their earlier values; a bound still at NoHit tells that
  // nothing has been recorded since.
  distanceBound = NoHit;
}

void m3g_RayIntersection::copyFrom(const m3g_RayIntersection* other) {
  if (other == nullptr || other == this) return;
  distanceBound = other->distanceBound;
  com_store(&sourceObject, other->sourceObject);
  for (int i = 0; i < 6; ++i) ray[i] = other->ray[i];
  parameters[0] = other->parameters[0];
  parameters[1] = other->parameters[1];
  com_store(&secondSource, other->secondSource);
  com_store(&intersected, other->intersected);
  distance = other->distance;
  submeshIndex = other->submeshIndex;
  for (int u = 0; u < Units; ++u) {
    textureS[u] = other->textureS[u];
    textureT[u] = other->textureT[u];
  }
  for (int i = 0; i < 3; ++i) normal[i] = other->normal[i];
}

void m3g_RayIntersection::recordHit(int32_t hitDistance, const int32_t* texS, const int32_t* texT, int32_t submesh,
                                    m3g_Node* node, int32_t reportedDistance, const int32_t* normalXyz) {
  // Of two hits at equal distance the first one stays. hitDistance alone decides the order;
  // reportedDistance is merely stored.
  if (hitDistance < 0 || hitDistance >= distanceBound) return;
  for (int u = 0; u < Units; ++u) {
    const bool given = texS != nullptr && texT != nullptr;
    textureS[u] = given ? texS[u] : 0;
    textureT[u] = given ? texT[u] : 0;
  }
  distance = reportedDistance;
  submeshIndex = submesh;
  com_store(&intersected, node);
  normal[0] = 0;
  normal[1] = 0;
  normal[2] = 0x10000;
  if (normalXyz != nullptr) {
    // Products are 64-bit because 16.16 squares overflow 32 bits. A normal of (3.0, 0, 4.0) sums
    // to 25.0, length 5, scale 0.2, and becomes about (0.6, 0, 0.8). Components below 256 square
    // to 0 after the shift, so a normal made only of those keeps the default.
    const int64_t squares = ((int64_t{normalXyz[0]} * normalXyz[0]) >> 16) +
                            ((int64_t{normalXyz[1]} * normalXyz[1]) >> 16) +
                            ((int64_t{normalXyz[2]} * normalXyz[2]) >> 16);
    const float length = std::sqrt(static_cast<float>(squares) / 65536.0f);
    const int32_t scale = length > 0.0f ? m3g_toFixedSaturated(1.0f / length) : 0;
    if (scale > 0) {
      for (int i = 0; i < 3; ++i) normal[i] = fx_mul(normalXyz[i], scale);
    }
  }
  distanceBound = hitDistance;
}
