/*
 * Holds the blend equations and blend factors for colour and alpha. Each setter checks its whole
 * argument list first, then stores the values and moves the change counter, so a refused call
 * leaves the state as it was. The getters pick a stored value by reusing the factor constants as
 * selectors.
 */
#include "qv_Blender.h"

#include "core/qv_Throw.h"
#include "qv_StateSerial.h"

namespace qv {

namespace {
bool isEquation(int32_t equation) {
  return equation == IBlender::ADD || equation == IBlender::SUBTRACT || equation == IBlender::REVERSE_SUBTRACT;
}
}  // namespace

BlenderImpl::BlenderImpl() : m_serial(nextStateSerial()) {}

void BlenderImpl::setBlendFunctions(int32_t colorEquation, int32_t alphaEquation) {
  QV_REQUIRE(isEquation(colorEquation), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("funcColor != IBlender::ADD && funcColor != IBlender::SUBTRACT && "
                         "funcColor != IBlender::REVERSE_SUBTRACT"));
  QV_REQUIRE(isEquation(alphaEquation), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("funcAlpha != IBlender::ADD && funcAlpha != IBlender::SUBTRACT && "
                         "funcAlpha != IBlender::REVERSE_SUBTRACT"));
  m_colorEquation = colorEquation;
  m_alphaEquation = alphaEquation;
  ++m_changeCounter;
}

// SRC_COLOR and SRC_ALPHA act here as selectors for the colour and alpha equation, not as factors.
// The destination constants are refused, because an equation joins source and destination and
// exists once per channel group.
int32_t BlenderImpl::getBlendFunction(int32_t selector) const {
  if (selector == IBlender::SRC_COLOR) return m_colorEquation;
  if (selector == IBlender::SRC_ALPHA) return m_alphaEquation;
  fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
}

// One combined check covers the four factors. SRC_ALPHA_SATURATE passes for the two source factors
// but is refused for the two destination ones.
void BlenderImpl::setBlendFactors(int32_t srcColor, int32_t srcAlpha, int32_t dstColor, int32_t dstAlpha) {
  QV_REQUIRE(
      isFactor(srcColor, true) && isFactor(srcAlpha, true) && isFactor(dstColor, false) && isFactor(dstAlpha, false),
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  m_srcColor = srcColor;
  m_srcAlpha = srcAlpha;
  m_dstColor = dstColor;
  m_dstAlpha = dstAlpha;
  ++m_changeCounter;
}

int32_t BlenderImpl::getBlendFactor(int32_t selector) const {
  switch (selector) {
    case IBlender::SRC_COLOR: return m_srcColor;
    case IBlender::SRC_ALPHA: return m_srcAlpha;
    case IBlender::DST_ALPHA: return m_dstAlpha;
    case IBlender::DST_COLOR: return m_dstColor;
    default: fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
  }
}

// Accepts ZERO, ONE and two separate ranges of constants. The first range stops just before
// SRC_ALPHA_SATURATE so that the flag can decide that value alone.
bool BlenderImpl::isFactor(int32_t value, bool allowSaturate) {
  if (value == IBlender::ZERO || value == IBlender::ONE) return true;
  if (value >= IBlender::SRC_COLOR && value < IBlender::SRC_ALPHA_SATURATE) return true;
  if (value == IBlender::SRC_ALPHA_SATURATE) return allowSaturate;
  return value >= IBlender::CONSTANT_COLOR && value <= IBlender::ONE_MINUS_CONSTANT_ALPHA;
}

}  // namespace qv
