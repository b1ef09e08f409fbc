// Size attenuation of an appearance's point sprites. Stored, duplicated
// and found like any object; no drawing step reads it (point sizes come
// from the vertex buffer).
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class PointSpriteModeImpl : public QVBaseImpl {
 public:
  PointSpriteModeImpl() = default;
  explicit PointSpriteModeImpl(const PointSpriteModeImpl* source);
  ~PointSpriteModeImpl() override;

  int32_t getO3DType() const override { return O3D_PointSpriteMode; }

  void setAttenuation(float constant, float linear, float quadratic) {
    m_constant = constant;
    m_linear = linear;
    m_quadratic = quadratic;
  }
  void setSizeRange(float minimum, float maximum) {
    m_minSize = minimum;
    m_maxSize = maximum;
  }
  void setFadeThreshold(float threshold) { m_fadeThreshold = threshold; }
  float getConstantAttenuation() const { return m_constant; }
  float getLinearAttenuation() const { return m_linear; }
  float getQuadraticAttenuation() const { return m_quadratic; }
  float getMinSize() const { return m_minSize; }
  float getMaxSize() const { return m_maxSize; }
  float getFadeThreshold() const { return m_fadeThreshold; }

 private:
  float m_constant = 1.0f;
  float m_linear = 0.0f;
  float m_quadratic = 0.0f;
  float m_minSize = 0.0f;
  float m_maxSize = 1.0f;
  float m_fadeThreshold = 1.0f;
};

}  // namespace qv
