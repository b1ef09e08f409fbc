/*
 * Implements copying and animation for fog, and copying for the point-sprite mode. An animation
 * track reaches the fog in two steps: isCompatible accepts its target property, and updateProperty
 * later writes the sampled values. Both switches must list the same properties.
 */
#include "qv_Fog.h"

#include <cstring>

#include "qv_AnimationTrack.h"
#include "qv_PointSpriteMode.h"

namespace qv {

static const DuplicatorRegistration g_fogDuplicator(O3D_Fog, &copyObject<FogImpl>);
static const DuplicatorRegistration g_pointSpriteDuplicator(O3D_PointSpriteMode, &copyObject<PointSpriteModeImpl>);

namespace {
// NaN and values not above 0 give 0.
float clampUnit(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value >= 1.0f ? 1.0f : value;
}
}  // namespace

FogImpl::FogImpl(const FogImpl* source)
    : QVBaseImpl(source),
      m_density(source->m_density),
      m_near(source->m_near),
      m_far(source->m_far),
      m_mode(source->m_mode) {
  std::memcpy(m_color, source->m_color, sizeof m_color);
}

FogImpl::~FogImpl() = default;

// Stores the values as given, whereas animated colours are clamped to 0..1.
void FogImpl::setColor(float r, float g, float b, float a) {
  m_color[0] = r;
  m_color[1] = g;
  m_color[2] = b;
  m_color[3] = a;
}

bool FogImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::COLOR:
    case IAnimationTrack::DENSITY:
    case IAnimationTrack::FAR_DISTANCE:
    case IAnimationTrack::NEAR_DISTANCE: return true;
    default: return false;
  }
}

// Returns 1 when the property belongs to fog and was written, otherwise 0. Values must hold three
// floats for COLOR and one for the others.
int32_t FogImpl::updateProperty(int32_t property, const float* values, int32_t) {
  switch (property) {
    case IAnimationTrack::COLOR:
      // Only red, green and blue are animated; m_color[3] keeps its value.
      for (int32_t i = 0; i < 3; ++i) m_color[i] = clampUnit(values[i]);
      return 1;
    // Negative and NaN densities become 0. There is no upper limit, and the two distances below
    // are stored unclamped.
    case IAnimationTrack::DENSITY: m_density = values[0] > 0.0f ? values[0] : 0.0f; return 1;
    case IAnimationTrack::FAR_DISTANCE: m_far = values[0]; return 1;
    case IAnimationTrack::NEAR_DISTANCE: m_near = values[0]; return 1;
    default: return 0;
  }
}

PointSpriteModeImpl::PointSpriteModeImpl(const PointSpriteModeImpl* source)
    : QVBaseImpl(source),
      m_constant(source->m_constant),
      m_linear(source->m_linear),
      m_quadratic(source->m_quadratic),
      m_minSize(source->m_minSize),
      m_maxSize(source->m_maxSize),
      m_fadeThreshold(source->m_fadeThreshold) {}

PointSpriteModeImpl::~PointSpriteModeImpl() = default;

}  // namespace qv
