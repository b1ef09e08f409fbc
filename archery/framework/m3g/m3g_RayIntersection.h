#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class m3g_Node;

// What a pick found: the nearest hit of a ray segment, with the node, its
// distance along the segment (0 at the first point, 65536 at the second),
// the submesh, texture coordinates of two units and the surface normal, all
// 16.16. A record is reused: its distance bound only falls while a pick
// runs, so each mesh test records only hits nearer than those before.
class m3g_RayIntersection : public mid_Object {
 public:
  static constexpr int32_t Units = 2;
  // 32767.0: farther than any hit.
  static constexpr int32_t NoHit = 0x7FFF0000;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_RayIntersection() = default;
  ~m3g_RayIntersection() override;

  // Stores the references (counted), the ray (origin, direction) in 16.16,
  // the two parameters, and restores the distance bound.
  void set(mid_Object* source, const float ray[6], int32_t parameter1, int32_t parameter2, mid_Object* source2);
  // Every field; references counted.
  void copyFrom(const m3g_RayIntersection* other);
  // Records a hit at `distance` unless it is negative or not nearer than
  // the bound: texture coordinates of both units (all 0 without arrays),
  // the reported distance, submesh, node (counted) and the normal, made
  // unit length ((0, 0, 1.0) without one or for a zero normal). The bound
  // becomes `distance`.
  void recordHit(int32_t distance, const int32_t* texS, const int32_t* texT, int32_t submesh, m3g_Node* node,
                 int32_t reportedDistance, const int32_t* normalXyz);

  int32_t distanceBound = NoHit;
  // Counted; not read by anything of the scene graph.
  mid_Object* sourceObject = nullptr;
  int32_t ray[6] = {0, 0, 0, 0, 0, 0x10000};
  int32_t parameters[2] = {0, 0};
  mid_Object* secondSource = nullptr;
  // Counted.
  m3g_Node* intersected = nullptr;
  int32_t distance = 0;
  int32_t submeshIndex = 0;
  int32_t textureS[Units] = {0, 0};
  int32_t textureT[Units] = {0, 0};
  int32_t normal[3] = {0, 0, 0x10000};
};
