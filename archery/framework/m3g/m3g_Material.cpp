/*
 * Keeps a submesh's lighting values in 16.16 and hands them to fixed-function GL through its
 * fixed-point calls. Values come in from packed ARGB through setColor or from animation tracks
 * through updateProperty, and both write the same channel arrays. They go out in two static steps:
 * apply sends everything but the diffuse colour and switches lighting, while applyDiffuse sends
 * the diffuse colour with its alpha scaled per call. Nothing is cached between the two, so a
 * change to a field reaches GL at the next call.
 */
#include "m3g/m3g_Material.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Require.h"
#include "math/fx_Math.h"

com_ClassInfo* m3g_Material::getClassInfo() {
  return com_ClassInfo::define<m3g_Material, m3g_Object3D>("m3g_Material");
}

com_ClassInfo* m3g_Material::getClass() const { return getClassInfo(); }

// The accepted properties must match the cases of updateProperty: one accepted here without a case
// there would fall through to the base class.
bool m3g_Material::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_ALPHA:
    case m3g_AMBIENT_COLOR:
    case m3g_DIFFUSE_COLOR:
    case m3g_EMISSIVE_COLOR:
    case m3g_SPECULAR_COLOR:
    case m3g_SHININESS: return true;
    default: return false;
  }
}

void m3g_Material::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  switch (property) {
    // Alpha has no field of its own: it is the fourth diffuse channel, which the colour cases
    // leave alone. An animated 1.5 is clamped to 1.0 and stored as 0x10000.
    case m3g_ALPHA: diffuse[3] = m3g_toFixedSaturated(m3g_clamp01(values[0])); break;
    case m3g_AMBIENT_COLOR: m3g_setRgb(ambient, values, componentCount); break;
    case m3g_DIFFUSE_COLOR: m3g_setRgb(diffuse, values, componentCount); break;
    case m3g_EMISSIVE_COLOR: m3g_setRgb(emissive, values, componentCount); break;
    case m3g_SPECULAR_COLOR: m3g_setRgb(specular, values, componentCount); break;
    // GL accepts a shininess from 0 to 128 only, so the clamp comes before the conversion; 200.0
    // is stored as 128.0, which is 0x800000.
    case m3g_SHININESS: shininess = m3g_toFixedSaturated(m3g_clamp(values[0], 0.0f, 128.0f)); break;
    default: m3g_Object3D::updateProperty(property, values, componentCount, handled); break;
  }
}

void m3g_Material::duplicateImpl(m3g_Object3D** out) {
  m3g_Material* copy = new m3g_Material();
  if (copy != nullptr) {
    for (int i = 0; i < 4; ++i) {
      copy->ambient[i] = ambient[i];
      copy->diffuse[i] = diffuse[i];
      copy->emissive[i] = emissive[i];
      copy->specular[i] = specular[i];
    }
    copy->shininess = shininess;
    copy->vertexColorTracking = vertexColorTracking;
  } else {
    // After the raise, control still reaches the store below, which then puts null in `out`.
    com_Exception::raise(com_Exception::OutOfMemoryError);
  }
  com_store(out, static_cast<m3g_Object3D*>(copy));
}

void m3g_Material::setColor(int32_t targets, int32_t argb) {
  int32_t value[4];
  // A full byte becomes 255 x 257 = 65535, one step below the 0x10000 that the default diffuse
  // alpha holds.
  m3g_argbToColor(argb, value);
  int32_t* colours[4] = {ambient, diffuse, emissive, specular};
  // Same order as `colours`, since one index serves both. Targets of 5120 (1024 + 4096) write the
  // ambient and emissive colours.
  const int32_t bitsOf[4] = {AMBIENT, DIFFUSE, EMISSIVE, SPECULAR};
  for (int k = 0; k < 4; ++k) {
    if ((targets & bitsOf[k]) == 0) continue;
    for (int i = 0; i < 4; ++i) colours[k][i] = value[i];
  }
}

int32_t m3g_Material::getColor(int32_t target) const {
  const int32_t* c = nullptr;
  // The match is on the whole value, so a combination that setColor takes, such as 1024 + 2048 =
  // 3072, ends in the default case.
  switch (target) {
    case AMBIENT: c = ambient; break;
    case DIFFUSE: c = diffuse; break;
    case EMISSIVE: c = emissive; break;
    case SPECULAR: c = specular; break;
    default: com_Exception::raise(com_Exception::IllegalArgumentException); return 0;
  }
  return m3g_colorToArgb(c);
}

void m3g_Material::apply(const m3g_Material* material) {
  const kwtvGLTable& gl = kwtvGL::gl();
  if (material == nullptr) {
    gl.glDisable(GL_COLOR_MATERIAL);
    gl.glDisable(GL_LIGHTING);
    return;
  }
  // While GL_COLOR_MATERIAL is on, GL takes the ambient and diffuse material from the current
  // vertex colour instead of the values sent with glMaterial.
  if (material->vertexColorTracking != 0)
    gl.glEnable(GL_COLOR_MATERIAL);
  else
    gl.glDisable(GL_COLOR_MATERIAL);
  gl.glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, material->ambient);
  gl.glMaterialxv(GL_FRONT_AND_BACK, GL_EMISSION, material->emissive);
  gl.glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, material->specular);
  gl.glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, material->shininess);
  gl.glEnable(GL_LIGHTING);
}

void m3g_Material::applyDiffuse(const m3g_Appearance* appearance, int32_t alphaFactor) {
  const m3g_Material* material = appearance != nullptr ? appearance->material : nullptr;
  if (material == nullptr) return;
  // The scaled alpha goes into a local copy, so that repeated draws do not compound the factor: an
  // alpha of 0x10000 with a factor of 0x8000 sends 0x8000 and leaves the field as it was.
  const int32_t colour[4] = {material->diffuse[0], material->diffuse[1], material->diffuse[2],
                             fx_mul(material->diffuse[3], alphaFactor)};
  kwtvGL::gl().glMaterialxv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
}
