/*
 * Stores a light's mode, colour, intensity, attenuation and spot settings and lets animation
 * tracks drive part of them. The setters refuse a value out of range before writing anything,
 * while updateProperty clamps animated colour and spot values so that an overshooting curve still
 * gives a usable light. The properties accepted by isCompatible must match those handled in
 * updateProperty, and both pass the remaining ones to the scene node.
 */
#include "qv_Light.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"

namespace qv {

namespace {

DuplicatorRegistration g_lightCopy(O3D_Light, &copyObject<LightImpl>);

// Not above lo (NaN included) gives lo; above hi gives hi.
float clampRange(float value, float lo, float hi) {
  if (!(value > lo)) return lo;
  return value > hi ? hi : value;
}

}  // namespace

LightImpl::LightImpl(const LightImpl* source)
    : SceneNodeImpl(source),
      m_constantAttenuation(source->m_constantAttenuation),
      m_linearAttenuation(source->m_linearAttenuation),
      m_quadraticAttenuation(source->m_quadraticAttenuation),
      m_spotAngle(source->m_spotAngle),
      m_spotExponent(source->m_spotExponent),
      m_intensity(source->m_intensity),
      m_color{source->m_color[0], source->m_color[1], source->m_color[2]},
      m_mode(source->m_mode) {}

void LightImpl::setMode(int32_t newMode) {
  // One range test is enough only while the mode constants run without gaps from AMBIENT to SPOT
  // and fit the single byte the mode is stored in.
  QV_REQUIRE(newMode >= ILight::AMBIENT && newMode <= ILight::SPOT, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("newMode < ILight::AMBIENT || newMode > ILight::SPOT"));
  m_mode = uint8_t(newMode);
}

void LightImpl::setAttenuation(float constant, float linear, float quadratic) {
  // The three coefficients form the divisor of the light's falloff, so (0, 0, 1) is accepted but
  // (0, 0, 0), which would divide by zero at any distance, is not.
  QV_REQUIRE(
      !(constant < 0) && !(linear < 0) && !(quadratic < 0) && (constant != 0 || linear != 0 || quadratic != 0),
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
      failedCheck("constant < 0 || linear < 0 || quadratic < 0 || (constant == 0 && linear == 0 && quadratic == 0)"));
  m_constantAttenuation = constant;
  m_linearAttenuation = linear;
  m_quadraticAttenuation = quadratic;
}

void LightImpl::setSpotAngle(float angle) {
  QV_REQUIRE(!(angle < 0) && !(angle > 90), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("angle < 0 || angle > 90"));
  m_spotAngle = angle;
}

void LightImpl::setSpotExponent(float exponent) {
  QV_REQUIRE(!(exponent < 0) && !(exponent > 128), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("exponent < 0 || exponent > 128"));
  m_spotExponent = exponent;
}

bool LightImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::COLOR:
    case IAnimationTrack::INTENSITY:
    case IAnimationTrack::SPOT_ANGLE:
    case IAnimationTrack::SPOT_EXPONENT: return true;
    default: return SceneNodeImpl::isCompatible(track);
  }
}

int32_t LightImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  switch (property) {
    case IAnimationTrack::COLOR:
      // With fewer than three values only the leading components change: a count of 2 leaves the
      // third as it was. A value of 1.3 is stored as 1.
      for (int32_t i = 0; i < 3 && i < count; ++i) m_color[i] = clampRange(values[i], 0.0f, 1.0f);
      return 1;
    // Intensity is taken as given, negative values included.
    case IAnimationTrack::INTENSITY: m_intensity = values[0]; return 1;
    case IAnimationTrack::SPOT_ANGLE: m_spotAngle = clampRange(values[0], 0.0f, 90.0f); return 1;
    case IAnimationTrack::SPOT_EXPONENT: m_spotExponent = clampRange(values[0], 0.0f, 128.0f); return 1;
    default: return SceneNodeImpl::updateProperty(property, values, count);
  }
}

}  // namespace qv
