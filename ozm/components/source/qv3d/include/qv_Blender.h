// Blend state that, held by a compositing mode, replaces its blend code:
// blend colour, colour and alpha equations, and four blend factors (GL
// enumerants, handed to GL as they are).
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

struct IBlender {
  enum : int32_t {
    ADD = 0x8006,
    SUBTRACT = 0x800A,
    REVERSE_SUBTRACT = 0x800B,
    ZERO = 0,
    ONE = 1,
    SRC_COLOR = 0x0300,
    SRC_ALPHA = 0x0302,
    DST_ALPHA = 0x0304,
    DST_COLOR = 0x0306,
    SRC_ALPHA_SATURATE = 0x0308,
    CONSTANT_COLOR = 0x8001,
    ONE_MINUS_CONSTANT_ALPHA = 0x8004,
  };
};

class BlenderImpl : public QVBaseImpl {
 public:
  BlenderImpl();
  int32_t getO3DType() const override { return O3D_Blender; }

  // 0xAARRGGBB.
  int32_t getBlendColor() const { return m_blendColor; }
  void setBlendColor(int32_t argb) {
    m_blendColor = argb;
    ++m_changeCounter;
  }
  // Each ADD, SUBTRACT or REVERSE_SUBTRACT, else type 2 (the colour
  // equation checked first); nothing is stored on failure.
  void setBlendFunctions(int32_t colorEquation, int32_t alphaEquation);
  // SRC_COLOR selects the colour equation, SRC_ALPHA the alpha one; any
  // other selector is type 2.
  int32_t getBlendFunction(int32_t selector) const;
  // Every factor must pass isFactor (saturate for the sources only), else
  // type 2 and nothing is stored.
  void setBlendFactors(int32_t srcColor, int32_t srcAlpha, int32_t dstColor, int32_t dstAlpha);
  // SRC_COLOR, SRC_ALPHA, DST_ALPHA and DST_COLOR select the source colour,
  // source alpha, destination alpha and destination colour factor; any
  // other selector is type 2.
  int32_t getBlendFactor(int32_t selector) const;
  static bool isFactor(int32_t value, bool allowSaturate);

  // Unchecked setters for code that already holds valid enumerants.
  void setBlendEquation(int32_t colorEquation, int32_t alphaEquation) {
    m_colorEquation = colorEquation;
    m_alphaEquation = alphaEquation;
    ++m_changeCounter;
  }
  void setBlendFunction(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) {
    m_srcColor = srcColor;
    m_dstColor = dstColor;
    m_srcAlpha = srcAlpha;
    m_dstAlpha = dstAlpha;
    ++m_changeCounter;
  }
  int32_t getColorEquation() const { return m_colorEquation; }
  int32_t getAlphaEquation() const { return m_alphaEquation; }
  int32_t getSrcColorFactor() const { return m_srcColor; }
  int32_t getDstColorFactor() const { return m_dstColor; }
  int32_t getSrcAlphaFactor() const { return m_srcAlpha; }
  int32_t getDstAlphaFactor() const { return m_dstAlpha; }

  // The renderer's state cache knows a blender by this number, never
  // reused by another object (an address is, once the object is freed).
  uint32_t getSerial() const { return m_serial; }
  // Moves with every change, so an applied blender changed in place is
  // applied again.
  int32_t getChangeCounter() const { return m_changeCounter; }

 private:
  int32_t m_blendColor = 0;
  int32_t m_colorEquation = IBlender::ADD;
  int32_t m_alphaEquation = IBlender::ADD;
  // In the argument order of glBlendFuncSeparate.
  int32_t m_srcColor = IBlender::ONE;
  int32_t m_dstColor = IBlender::ZERO;
  int32_t m_srcAlpha = IBlender::ONE;
  int32_t m_dstAlpha = IBlender::ZERO;
  uint32_t m_serial;
  int32_t m_changeCounter = 0;
};

}  // namespace qv
