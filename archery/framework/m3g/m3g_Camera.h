#pragma once

#include <cstdint>

#include "m3g/m3g_Node.h"

// A node that carries a projection, kept as 16.16 values in the
// column-major order that glLoadMatrixx takes, beside the float parameters
// it was built from.
class m3g_Camera : public m3g_Node {
 public:
  enum : int32_t { GENERIC = 48, PARALLEL = 49, PERSPECTIVE = 50 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Camera();

  bool isCompatible(const m3g_AnimationTrack* track) const override;
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;

  void setPerspective(float fovy, float aspectRatio, float nearDistance, float farDistance);
  void setParallel(float height, float aspectRatio, float nearDistance, float farDistance);
  // From a row-major transform.
  void setGeneric(const m3g_Transform& transform);
  // The projection type; the matrix, row-major, into `out` when given.
  int32_t getProjection(m3g_Transform* out) const;
  // The projection type; fovy or height, aspect, near, far into `out`
  // unless it is null or the projection is generic.
  int32_t getProjectionParams(float* out) const;

  // Element 4 x column + row, 16.16.
  int32_t projection[16];
  float fieldOfView = 2.0f;
  float aspect = 1.0f;
  float nearPlane = -1.0f;
  float farPlane = 1.0f;
  uint8_t projectionType = GENERIC;

 protected:
  m3g_Camera(const m3g_Camera& source);
};
