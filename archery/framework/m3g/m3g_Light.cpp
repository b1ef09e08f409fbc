/*
 * Keeps the parameters of one light source in 16.16, apart from a float intensity, and turns them
 * into fixed-point GL light state. Setters raise an exception on values out of range and leave the
 * light as it was, while animation writes the same fields through updateProperty. The renderer's
 * table holds plain pointers to lights, so releasing and destroying a light both consult the
 * renderer first. Drawing goes through apply, which reads the fields without changing them.
 */
#include "m3g/m3g_Light.h"

#include "common/com_Cast.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Require.h"

com_ClassInfo* m3g_Light::getClassInfo() { return com_ClassInfo::define<m3g_Light, m3g_Node>("m3g_Light"); }

com_ClassInfo* m3g_Light::getClass() const { return getClassInfo(); }

// The copy starts with no pending release, because that flag records the source's own place in the
// renderer's table.
m3g_Light::m3g_Light(const m3g_Light& source)
    : m3g_Node(source),
      constantAttenuation(source.constantAttenuation),
      linearAttenuation(source.linearAttenuation),
      quadraticAttenuation(source.quadraticAttenuation),
      intensity(source.intensity),
      spotAngle(source.spotAngle),
      spotExponent(source.spotExponent),
      mode(source.mode),
      releasePending(0) {
  for (int i = 0; i < 4; ++i) color[i] = source.color[i];
}

void m3g_Light::create(m3g_Light** out) {
  // Only a failure of this construction counts, not one left pending by
  // earlier work.
  const char* mark = com_Exception::getPending();
  com_clear(out);
  m3g_Light* light = new m3g_Light();
  if (!m3g_require(light != nullptr, com_Exception::OutOfMemoryError)) return;
  com_store(out, light);
  // Construction can raise and still yield an object, so the pending exception is compared with
  // the earlier one; on a change the caller gets null.
  if (com_Exception::getPending() != mark) com_clear(out);
}

void m3g_Light::createCopy(const m3g_Light* source, m3g_Light** out) {
  const char* mark = com_Exception::getPending();
  com_clear(out);
  if (!m3g_require(source != nullptr, com_Exception::NullPointerException)) return;
  m3g_Light* light = new m3g_Light(*source);
  if (!m3g_require(light != nullptr, com_Exception::OutOfMemoryError)) return;
  com_store(out, light);
  if (com_Exception::getPending() != mark) com_clear(out);
}

m3g_Light::~m3g_Light() {
  // With no renderer instance there is no table that could still name this light.
  if (m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false)) renderer->forgetLight(this);
}

void m3g_Light::releaseOrDefer(m3g_Light* light) {
  if (light == nullptr) return;
  const m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false);
  if (renderer != nullptr && renderer->listsLight(light)) {
    // The reference is kept, not dropped, so the table's pointer stays valid; the flag records
    // that a release is still owed.
    light->releasePending = 1;
    return;
  }
  light->release();
}

void m3g_Light::setColor(int32_t argb) { m3g_argbToColor(argb, color); }

int32_t m3g_Light::getColor() const { return m3g_colorToArgb(color); }

void m3g_Light::setMode(int32_t value) {
  if (m3g_require(value >= AMBIENT && value <= SPOT, com_Exception::IllegalArgumentException))
    mode = static_cast<uint8_t>(value);
}

void m3g_Light::setAttenuation(float constant, float linear, float quadratic) {
  // Written so that NaN fails too.
  const bool nonNegative = constant >= 0.0f && linear >= 0.0f && quadratic >= 0.0f;
  // GL divides by constant + linear * d + quadratic * d * d, which would be 0 at every distance if
  // all three were 0.
  const bool someLight = constant != 0.0f || linear != 0.0f || quadratic != 0.0f;
  if (!m3g_require(nonNegative && someLight, com_Exception::IllegalArgumentException)) return;
  constantAttenuation = m3g_toFixedSaturated(constant);
  linearAttenuation = m3g_toFixedSaturated(linear);
  quadraticAttenuation = m3g_toFixedSaturated(quadratic);
}

float m3g_Light::getConstantAttenuation() const { return static_cast<float>(constantAttenuation) / 65536.0f; }

float m3g_Light::getLinearAttenuation() const { return static_cast<float>(linearAttenuation) / 65536.0f; }

float m3g_Light::getQuadraticAttenuation() const { return static_cast<float>(quadraticAttenuation) / 65536.0f; }

// NaN fails both comparisons and is refused; 45 degrees is stored as 45 * 65536 = 2949120.
void m3g_Light::setSpotAngle(float degrees) {
  if (m3g_require(degrees >= 0.0f && degrees <= 90.0f, com_Exception::IllegalArgumentException))
    spotAngle = m3g_toFixedSaturated(degrees);
}

float m3g_Light::getSpotAngle() const { return static_cast<float>(spotAngle) / 65536.0f; }

void m3g_Light::setSpotExponent(float exponent) {
  if (m3g_require(exponent >= 0.0f && exponent <= 128.0f, com_Exception::IllegalArgumentException))
    spotExponent = m3g_toFixedSaturated(exponent);
}

float m3g_Light::getSpotExponent() const { return static_cast<float>(spotExponent) / 65536.0f; }

bool m3g_Light::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_COLOR:
    case m3g_INTENSITY:
    case m3g_SPOT_ANGLE:
    case m3g_SPOT_EXPONENT: return true;
    default: return m3g_Node::isCompatible(track);
  }
}

void m3g_Light::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  *handled = 1;
  switch (property) {
    case m3g_COLOR: m3g_setRgb(color, values, componentCount); break;
    // Stored without a limit; apply caps the intensity at 16 when it is used.
    case m3g_INTENSITY: intensity = values[0]; break;
    // Animated values are clamped where the setter would raise, since a spline can overshoot its
    // keyframes: 95 becomes 90.
    case m3g_SPOT_ANGLE: spotAngle = m3g_toFixedSaturated(m3g_clamp(values[0], 0.0f, 90.0f)); break;
    case m3g_SPOT_EXPONENT: spotExponent = m3g_toFixedSaturated(m3g_clamp(values[0], 0.0f, 128.0f)); break;
    // The base class receives the same flag and can overwrite the 1 set above for a property it
    // does not know.
    default: m3g_Node::updateProperty(property, values, componentCount, handled); break;
  }
}

void m3g_Light::dump(int32_t indent, int32_t /*scopeMask*/, bool /*onlyEnabled*/) { dumpAs(indent, "O3D_LIGHT"); }

int32_t m3g_Light::getClassBits() const { return m3g_BITS_LIGHT; }

void m3g_Light::duplicateImpl(m3g_Object3D** out) { adoptCopy(new m3g_Light(*this), out); }

void m3g_Light::apply(const m3g_Light* light, uint32_t glLight) {
  const kwtvGLTable& gl = kwtvGL::gl();
  const GLenum id = static_cast<GLenum>(glLight);
  // Intensities above 16 would overflow the 16.16 colour products.
  const int32_t intensity = m3g_toFixedSaturated(light->intensity < 16.0f ? light->intensity : 16.0f);
  GLfixed c[4];
  // The product needs 64 bits: colour 0x8000 (0.5) times intensity 0x20000 (2.0) is 2^32, and the
  // shift brings it back to 0x10000 (1.0). Alpha is scaled as well.
  for (int i = 0; i < 4; ++i) c[i] = static_cast<GLfixed>((static_cast<int64_t>(light->color[i]) * intensity) >> 16);
  static constexpr GLfixed black[4] = {0, 0, 0, 0};
  static constexpr GLfixed point[4] = {0, 0, 0, 0x10000};
  static constexpr GLfixed towardsZ[4] = {0, 0, 0x10000, 0};
  static constexpr GLfixed down[3] = {0, 0, -0x10000};
  gl.glEnable(id);
  const bool ambient = light->mode == AMBIENT;
  // All three colour terms are written for every mode, black where unused, so nothing remains from
  // the light that last used this GL slot.
  gl.glLightxv(id, GL_AMBIENT, ambient ? c : black);
  gl.glLightxv(id, GL_DIFFUSE, ambient ? black : c);
  gl.glLightxv(id, GL_SPECULAR, ambient ? black : c);
  // A fourth component of 0 makes this a direction and 1 a position. The directional light lies
  // towards +Z and so shines along -Z, the same way as the spot direction below. GL transforms
  // both by the model-view matrix current at the call.
  gl.glLightxv(id, GL_POSITION, light->mode == DIRECTIONAL ? towardsZ : point);
  gl.glLightxv(id, GL_SPOT_DIRECTION, down);
  if (light->mode == SPOT) {
    gl.glLightx(id, GL_SPOT_EXPONENT, light->spotExponent);
    gl.glLightx(id, GL_SPOT_CUTOFF, light->spotAngle);
  } else {
    // A cutoff of 180 degrees switches the cone off, which also undoes the cutoff of a spot light
    // that used this slot before.
    gl.glLightx(id, GL_SPOT_CUTOFF, 180 << 16);
  }
  // Directional lights set no attenuation, because GL ignores it when the position's fourth
  // component is 0.
  if (light->mode == OMNI || light->mode == SPOT) {
    gl.glLightx(id, GL_CONSTANT_ATTENUATION, light->constantAttenuation);
    gl.glLightx(id, GL_LINEAR_ATTENUATION, light->linearAttenuation);
    gl.glLightx(id, GL_QUADRATIC_ATTENUATION, light->quadraticAttenuation);
  } else if (ambient) {
    // An ambient light is sent with a positional fourth component, so GL would attenuate it; the
    // factors 1, 0, 0 make the divisor 1 at every distance.
    gl.glLightx(id, GL_CONSTANT_ATTENUATION, 0x10000);
    gl.glLightx(id, GL_LINEAR_ATTENUATION, 0);
    gl.glLightx(id, GL_QUADRATIC_ATTENUATION, 0);
  }
}
