// Blend state that, held by a compositing mode, replaces its blend code:
// blend colour, colour and alpha equations, and four blend factors (GL
// enumerants, handed to GL as they are).
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class BlenderImpl : public QVBaseImpl {
 public:
  BlenderImpl() = default;
  int32_t getO3DType() const override { return O3D_Blender; }

  // 0xAARRGGBB.
  int32_t getBlendColor() const { return m_blendColor; }
  void setBlendColor(int32_t argb) { m_blendColor = argb; }
  void setBlendEquation(int32_t colorEquation, int32_t alphaEquation) {
    m_colorEquation = colorEquation;
    m_alphaEquation = alphaEquation;
  }
  void setBlendFunction(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) {
    m_srcColor = srcColor;
    m_dstColor = dstColor;
    m_srcAlpha = srcAlpha;
    m_dstAlpha = dstAlpha;
  }
  int32_t getColorEquation() const { return m_colorEquation; }
  int32_t getAlphaEquation() const { return m_alphaEquation; }
  int32_t getSrcColorFactor() const { return m_srcColor; }
  int32_t getDstColorFactor() const { return m_dstColor; }
  int32_t getSrcAlphaFactor() const { return m_srcAlpha; }
  int32_t getDstAlphaFactor() const { return m_dstAlpha; }

 private:
  int32_t m_blendColor = 0;
  int32_t m_colorEquation = 0x8006;  // FUNC_ADD
  int32_t m_alphaEquation = 0x8006;
  int32_t m_srcColor = 1;  // ONE
  int32_t m_dstColor = 0;  // ZERO
  int32_t m_srcAlpha = 1;
  int32_t m_dstAlpha = 0;
};

}  // namespace qv
