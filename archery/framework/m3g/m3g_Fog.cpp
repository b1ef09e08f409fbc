/*
 * Holds fog settings that animation tracks may change and writes them into GL's fog state for an
 * appearance. updateProperty only stores values in the fields; apply reads them through the
 * appearance and sends them anew, so an animated value shows at the next apply.
 */
#include "m3g/m3g_Fog.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Fixed.h"

com_ClassInfo* m3g_Fog::getClassInfo() { return com_ClassInfo::define<m3g_Fog, m3g_Object3D>("m3g_Fog"); }

com_ClassInfo* m3g_Fog::getClass() const { return getClassInfo(); }

bool m3g_Fog::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_COLOR:
    case m3g_DENSITY:
    case m3g_FAR_DISTANCE:
    case m3g_NEAR_DISTANCE: return true;
    default: return false;
  }
}

void m3g_Fog::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  switch (property) {
    // At most three channels are written, so color[3], the alpha, keeps its value.
    case m3g_COLOR: m3g_setRgb(color, values, componentCount); break;
    // NaN fails the comparison too and becomes 0.
    case m3g_DENSITY: density = values[0] >= 0.0f ? values[0] : 0.0f; break;
    case m3g_FAR_DISTANCE: farDistance = values[0]; break;
    case m3g_NEAR_DISTANCE: nearDistance = values[0]; break;
    default: m3g_Object3D::updateProperty(property, values, componentCount, handled); break;
  }
}

void m3g_Fog::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

void m3g_Fog::apply(const m3g_Appearance* appearance) {
  const kwtvGLTable& gl = kwtvGL::gl();
  const m3g_Fog* fog = appearance != nullptr ? appearance->fog : nullptr;
  if (fog == nullptr) {
    gl.glDisable(GL_FOG);
    return;
  }
  gl.glEnable(GL_FOG);
  if (fog->mode == EXPONENTIAL) {
    gl.glFogx(GL_FOG_MODE, GL_EXP);
    gl.glFogf(GL_FOG_DENSITY, fog->density);
  } else if (fog->mode == LINEAR) {
    gl.glFogx(GL_FOG_MODE, GL_LINEAR);
    gl.glFogf(GL_FOG_START, fog->nearDistance);
    gl.glFogf(GL_FOG_END, fog->farDistance);
  }
  // Each channel is rounded to a byte first: 0x8000 (0.5) gives 128 and reaches GL as 0x8000
  // again.
  const GLfixed colour[4] = {m3g_channelByte(fog->color[0]) << 8, m3g_channelByte(fog->color[1]) << 8,
                             m3g_channelByte(fog->color[2]) << 8, m3g_channelByte(fog->color[3]) << 8};
  gl.glFogxv(GL_FOG_COLOR, colour);
}
