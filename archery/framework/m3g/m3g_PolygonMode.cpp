/*
 * Packs the polygon settings into one byte and turns that byte into GL state. The setters only
 * change bits; nothing reaches GL until apply, which sets the whole group on each call so that no
 * setting lingers from the previous mode.
 */
#include "m3g/m3g_PolygonMode.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"

com_ClassInfo* m3g_PolygonMode::getClassInfo() {
  return com_ClassInfo::define<m3g_PolygonMode, m3g_Object3D>("m3g_PolygonMode");
}

com_ClassInfo* m3g_PolygonMode::getClass() const { return getClassInfo(); }

void m3g_PolygonMode::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

void m3g_PolygonMode::setFlag(uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? (flags | bit) : (flags & ~bit));
}

void m3g_PolygonMode::setCulling(int32_t mode) {
  // Codes 160, 161 and 162 become 0, 1 and 2. CULL_NONE on flags 0x04 gives 0x06, with the shading
  // bit kept.
  flags = static_cast<uint8_t>((flags & ~CullingBits) | ((mode - CULL_BACK) & CullingBits));
}

void m3g_PolygonMode::setShading(int32_t mode) { setFlag(FlatShading, mode == SHADE_FLAT); }

void m3g_PolygonMode::setWinding(int32_t mode) { setFlag(ClockwiseWinding, mode == WINDING_CW); }

void m3g_PolygonMode::apply(const m3g_PolygonMode* mode) {
  const kwtvGLTable& gl = kwtvGL::gl();
  const uint8_t f = mode != nullptr ? mode->flags : 0;
  const int32_t culling = f & CullingBits;
  // Only 2 turns culling off; a stored 3 would cull front faces like 1.
  if (culling != 2) {
    gl.glCullFace(culling == 0 ? GL_BACK : GL_FRONT);
    gl.glEnable(GL_CULL_FACE);
  } else {
    gl.glDisable(GL_CULL_FACE);
  }
  gl.glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, (f & TwoSidedLighting) != 0 ? 0x10000 : 0);
  gl.glShadeModel((f & FlatShading) != 0 ? GL_FLAT : GL_SMOOTH);
  gl.glFrontFace((f & ClockwiseWinding) != 0 ? GL_CW : GL_CCW);
  gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, (f & PerspectiveCorrection) != 0 ? GL_NICEST : GL_FASTEST);
}
