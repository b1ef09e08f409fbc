/*
 * Packs blending, depth, colour and alpha switches into one flag word and turns them into GL state
 * before a draw. The setters only change the object; apply reads it and issues the calls. Apply
 * sets or disables each state it covers, also when there is no mode, so nothing carries over from
 * the previous draw.
 */
#include "m3g/m3g_CompositingMode.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_RenderQueue.h"

com_ClassInfo* m3g_CompositingMode::getClassInfo() {
  return com_ClassInfo::define<m3g_CompositingMode, m3g_Object3D>("m3g_CompositingMode");
}

com_ClassInfo* m3g_CompositingMode::getClass() const { return getClassInfo(); }

void m3g_CompositingMode::duplicateImpl(m3g_Object3D** out) {
  m3g_CompositingMode* copy = new m3g_CompositingMode();
  // When allocation fails the exception is raised and the null copy is stored in out, which
  // releases what out held.
  if (copy != nullptr) {
    copy->alphaThreshold = alphaThreshold;
    copy->depthOffsetFactor = depthOffsetFactor;
    copy->depthOffsetUnits = depthOffsetUnits;
    copy->flags = flags;
  } else {
    com_Exception::raise(com_Exception::OutOfMemoryError);
  }
  com_store(out, static_cast<m3g_Object3D*>(copy));
}

void m3g_CompositingMode::setBlending(int32_t mode) {
  // The low bits hold 0 for replace and 1 to 4 for ALPHA to MODULATE_X2, so ALPHA gives 1. A mode
  // outside that range becomes replace. getBlending and apply depend on this numbering.
  const int32_t bits = mode >= ALPHA && mode <= MODULATE_X2 ? mode - ALPHA + 1 : 0;
  flags = (flags & ~BlendingBits) | bits;
  m3g_RenderQueue::invalidateAll();
}

int32_t m3g_CompositingMode::getBlending() const {
  switch (flags & BlendingBits) {
    case 0: return REPLACE;
    case 1: return ALPHA;
    case 2: return ALPHA_ADD;
    case 3: return MODULATE;
    default: return MODULATE_X2;
  }
}

void m3g_CompositingMode::setAlphaThreshold(int32_t threshold) {
  alphaThreshold = threshold;
  setFlag(AlphaTestOn, threshold != 0);
}

// Converts to 16.16 first, so 0.5 is stored as 0x8000; a threshold too small for that format
// becomes 0 and turns the test off.
void m3g_CompositingMode::setAlphaThreshold(float threshold) { setAlphaThreshold(m3g_toFixedSaturated(threshold)); }

float m3g_CompositingMode::getAlphaThreshold() const { return static_cast<float>(alphaThreshold) / 65536.0f; }

void m3g_CompositingMode::setDepthOffset(float factor, float units) {
  depthOffsetFactor = factor;
  depthOffsetUnits = units;
  setFlag(DepthOffsetOn, factor != 0.0f || units != 0.0f);
}

void m3g_CompositingMode::setFlag(int32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// The flag bits for depth and write masks mean off, hence the negation: a clear bit leaves the
// feature enabled.
void m3g_CompositingMode::setDepthTestEnable(bool enable) { setFlag(DepthTestOff, !enable); }

void m3g_CompositingMode::setDepthWriteEnable(bool enable) { setFlag(DepthWriteOff, !enable); }

void m3g_CompositingMode::setColorWriteEnable(bool enable) { setFlag(ColorWriteOff, !enable); }

void m3g_CompositingMode::setAlphaWriteEnable(bool enable) { setFlag(AlphaWriteOff, !enable); }

void m3g_CompositingMode::apply(const m3g_Appearance* appearance) {
  const kwtvGLTable& gl = kwtvGL::gl();
  const m3g_CompositingMode* mode = appearance != nullptr ? appearance->compositingMode : nullptr;
  // The defaults for an appearance without a mode: depth tested and written, colour written but
  // alpha not, and no alpha test, blending or offset.
  if (mode == nullptr) {
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(GL_TRUE);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl.glAlphaFuncx(GL_GEQUAL, 0);
    gl.glDisable(GL_ALPHA_TEST);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_POLYGON_OFFSET_FILL);
    return;
  }
  gl.glDepthMask(mode->isDepthWriteEnabled() ? GL_TRUE : GL_FALSE);
  // GL stops writing depth when its depth test is disabled. Using GL_ALWAYS instead lets every
  // fragment pass and keeps the depth mask in effect.
  gl.glDepthFunc(mode->isDepthTestEnabled() ? GL_LEQUAL : GL_ALWAYS);
  const GLboolean c = mode->isColorWriteEnabled() ? GL_TRUE : GL_FALSE;
  gl.glColorMask(c, c, c, mode->isAlphaWriteEnabled() ? GL_TRUE : GL_FALSE);
  gl.glAlphaFuncx(GL_GEQUAL, mode->alphaThreshold);
  if (mode->alphaThreshold != 0)
    gl.glEnable(GL_ALPHA_TEST);
  else
    gl.glDisable(GL_ALPHA_TEST);
  const int32_t blending = mode->flags & BlendingBits;
  switch (blending) {
    // The blend function can stay as it is, since blending is disabled below.
    case 0: break;
    case 1: gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 2: gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    case 3: gl.glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
    // Adds source * destination twice, so 0.5 over 0.5 gives 0.5 where plain modulation gives
    // 0.25.
    case 4: gl.glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); break;
    default: gl.glBlendFunc(GL_ONE, GL_ZERO); break;
  }
  if (blending == 0)
    gl.glDisable(GL_BLEND);
  else
    gl.glEnable(GL_BLEND);
  // Either value alone is enough to need the offset, matching the test in setDepthOffset.
  if (mode->depthOffsetFactor != 0.0f || mode->depthOffsetUnits != 0.0f) {
    gl.glEnable(GL_POLYGON_OFFSET_FILL);
    gl.glPolygonOffset(mode->depthOffsetFactor, mode->depthOffsetUnits);
  } else {
    gl.glDisable(GL_POLYGON_OFFSET_FILL);
  }
}
