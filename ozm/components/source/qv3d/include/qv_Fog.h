// The fog of an appearance: colour, density, near and far distance and the
// mode that selects the fog variant of the generated shaders.
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class FogImpl : public QVBaseImpl {
 public:
  enum : int32_t { EXPONENTIAL = 80, LINEAR = 81, EXPONENTIAL_SQUARED = 82 };

  FogImpl() = default;
  explicit FogImpl(const FogImpl* source);
  ~FogImpl() override;

  int32_t getO3DType() const override { return O3D_Fog; }
  // COLOR, DENSITY, FAR_DISTANCE and NEAR_DISTANCE tracks.
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;

  // Red, green, blue, alpha; drawing uses only the first three.
  const float* getColor() const { return m_color; }
  void setColor(float r, float g, float b, float a);
  float getDensity() const { return m_density; }
  void setDensity(float density) { m_density = density; }
  float getNearDistance() const { return m_near; }
  float getFarDistance() const { return m_far; }
  void setLinear(float nearDistance, float farDistance) {
    m_near = nearDistance;
    m_far = farDistance;
  }
  int32_t getMode() const { return m_mode; }
  void setMode(int32_t mode) { m_mode = mode; }

 private:
  float m_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_density = 1.0f;
  float m_near = 0.0f;
  float m_far = 1.0f;
  int32_t m_mode = LINEAR;
};

}  // namespace qv
