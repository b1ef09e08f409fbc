// Lighting colours, shininess and vertex colour tracking of an appearance.
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class MaterialImpl : public QVBaseImpl {
 public:
  enum : int32_t {
    AMBIENT = 1024,
    DIFFUSE = 2048,
    EMISSIVE = 4096,
    SPECULAR = 8192,
    ALL_TARGET_MASK = 0x3C00,
  };

  MaterialImpl() = default;
  explicit MaterialImpl(const MaterialImpl* source);
  ~MaterialImpl() override;

  int32_t getO3DType() const override { return O3D_Material; }
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;

  // For every target bit: red, green, blue from 0xAARRGGBB; the alpha byte
  // goes to the diffuse colour only, the others get alpha 0.
  void setColor(int32_t target, int32_t argb);
  // Exactly one target; bits 24-31 carry the alpha for DIFFUSE only.
  int32_t getColor(int32_t target) const;
  void setShininess(float shininess);
  float getShininess() const { return m_shininess; }
  void setVertexColorTrackingEnable(bool enable) { m_vertexColorTracking = enable ? 1 : 0; }
  bool isVertexColorTrackingEnabled() const { return m_vertexColorTracking != 0; }
  // (red, green, blue, alpha) in 0..1 of one target.
  const float* getColorValues(int32_t target) const;

 private:
  float* colorOf(int32_t target);

  float m_ambient[4] = {0.2f, 0.2f, 0.2f, 0.0f};
  float m_diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float m_emissive[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_shininess = 0.0f;
  uint8_t m_vertexColorTracking = 0;
};

}  // namespace qv
