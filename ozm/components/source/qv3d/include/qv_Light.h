// The light node: ambient, directional, omnidirectional or spot, with a
// colour, an intensity, distance attenuation and a spot cone.
#pragma once

#include <cstdint>

#include "qv_SceneNode.h"

namespace qv {

struct ILight {
  enum : int32_t {
    AMBIENT = 128,
    DIRECTIONAL = 129,
    OMNI = 130,
    SPOT = 131,
  };
};

class LightImpl : public SceneNodeImpl {
 public:
  LightImpl() = default;
  explicit LightImpl(const LightImpl* source);

  int32_t getO3DType() const override { return O3D_Light; }
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;

  // 128..131, else type 2.
  void setMode(int32_t mode);
  int32_t getMode() const { return m_mode; }
  // None negative and not all 0, else type 2.
  void setAttenuation(float constant, float linear, float quadratic);
  float getConstantAttenuation() const { return m_constantAttenuation; }
  float getLinearAttenuation() const { return m_linearAttenuation; }
  float getQuadraticAttenuation() const { return m_quadraticAttenuation; }
  // Degrees 0..90, else type 2.
  void setSpotAngle(float angle);
  float getSpotAngle() const { return m_spotAngle; }
  // 0..128, else type 2.
  void setSpotExponent(float exponent);
  float getSpotExponent() const { return m_spotExponent; }
  void setIntensity(float intensity) { m_intensity = intensity; }
  float getIntensity() const { return m_intensity; }
  void setColor(float r, float g, float b) {
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
  }
  const float* getColor() const { return m_color; }

 private:
  float m_constantAttenuation = 1.0f;
  float m_linearAttenuation = 0.0f;
  float m_quadraticAttenuation = 0.0f;
  float m_spotAngle = 45.0f;
  float m_spotExponent = 0.0f;
  float m_intensity = 1.0f;
  float m_color[3] = {1.0f, 1.0f, 1.0f};
  uint8_t m_mode = ILight::DIRECTIONAL;
};

}  // namespace qv
