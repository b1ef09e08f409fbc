/*
 * Stores four material colours as floats and converts them to and from packed ARGB integers.
 * Direct setters refuse bad arguments, while values from animation tracks are clamped instead.
 * Alpha has meaning for the diffuse colour only; setColor writes 0 as the alpha of the other
 * three.
 */
#include "qv_Material.h"

#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"

namespace qv {

static const DuplicatorRegistration g_materialDuplicator(O3D_Material, &copyObject<MaterialImpl>);

namespace {
constexpr float ZUNFIXED_0 = 0.0f;
constexpr float ZUNFIXED_128 = 128.0f;

// NaN gives the lower bound.
float clampTo(float value, float high) {
  if (!(value > 0.0f)) return 0.0f;
  return value > high ? high : value;
}

// Maps 0..1 to 0..255, rounding to nearest by adding 0.5 before the cast. NaN and negative values
// give 0. A channel set from byte 128 is 128/255, which gives 128.5 here and truncates back to
// 128.
int32_t packChannel(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return int32_t(0.5f + value * 255.0f);
}
}  // namespace

MaterialImpl::MaterialImpl(const MaterialImpl* source)
    : QVBaseImpl(source), m_shininess(source->m_shininess), m_vertexColorTracking(source->m_vertexColorTracking) {
  std::memcpy(m_ambient, source->m_ambient, sizeof m_ambient);
  std::memcpy(m_diffuse, source->m_diffuse, sizeof m_diffuse);
  std::memcpy(m_emissive, source->m_emissive, sizeof m_emissive);
  std::memcpy(m_specular, source->m_specular, sizeof m_specular);
}

MaterialImpl::~MaterialImpl() = default;

// Takes exactly one target bit. A combination such as AMBIENT | DIFFUSE gives null, so setColor
// calls it bit by bit.
float* MaterialImpl::colorOf(int32_t target) {
  switch (target) {
    case AMBIENT: return m_ambient;
    case DIFFUSE: return m_diffuse;
    case EMISSIVE: return m_emissive;
    case SPECULAR: return m_specular;
    default: return nullptr;
  }
}

// The pointer leads into this object and lives no longer than it does. It is null unless target is
// a single known colour.
const float* MaterialImpl::getColorValues(int32_t target) const {
  return const_cast<MaterialImpl*>(this)->colorOf(target);
}

void MaterialImpl::setColor(int32_t target, int32_t argb) {
  // The first half refuses unknown bits, the second refuses an empty target.
  QV_REQUIRE((target | ALL_TARGET_MASK) == ALL_TARGET_MASK && (target & ALL_TARGET_MASK) != 0,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("(target | ALL_TARGET_MASK) != ALL_TARGET_MASK || (target & ALL_TARGET_MASK) == 0"));
  uint32_t c = uint32_t(argb);
  for (int32_t bit : {int32_t(AMBIENT), int32_t(DIFFUSE), int32_t(EMISSIVE), int32_t(SPECULAR)}) {
    if ((target & bit) == 0) continue;
    float* color = colorOf(bit);
    color[0] = float((c >> 16) & 0xFF) / 255.0f;
    color[1] = float((c >> 8) & 0xFF) / 255.0f;
    color[2] = float(c & 0xFF) / 255.0f;
    // For AMBIENT | DIFFUSE with 0x80FF0000, both get red 1.0, but only diffuse gets alpha
    // 128/255; ambient gets 0.
    color[3] = bit == DIFFUSE ? float(c >> 24) / 255.0f : 0.0f;
  }
}

// Reads one colour at a time, unlike setColor, which accepts several targets. Continuing that
// example, DIFFUSE gives 0x80FF0000 and AMBIENT gives 0x00FF0000.
int32_t MaterialImpl::getColor(int32_t target) const {
  const float* color = getColorValues(target);
  QV_REQUIRE(color != nullptr, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  uint32_t packed =
      uint32_t(packChannel(color[0])) << 16 | uint32_t(packChannel(color[1])) << 8 | uint32_t(packChannel(color[2]));
  if (target == DIFFUSE) packed |= uint32_t(packChannel(color[3])) << 24;
  return int32_t(packed);
}

void MaterialImpl::setShininess(float shininess) {
  QV_REQUIRE(shininess >= ZUNFIXED_0 && shininess <= ZUNFIXED_128, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("shininess < ZUNFIXED_0 || shininess > ZUNFIXED_128"));
  m_shininess = shininess;
}

bool MaterialImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::ALPHA:
    case IAnimationTrack::AMBIENT_COLOR:
    case IAnimationTrack::DIFFUSE_COLOR:
    case IAnimationTrack::EMISSIVE_COLOR:
    case IAnimationTrack::SHININESS:
    case IAnimationTrack::SPECULAR_COLOR: return true;
    default: return false;
  }
}

int32_t MaterialImpl::updateProperty(int32_t property, const float* values, int32_t) {
  float* color = nullptr;
  switch (property) {
    // ALPHA and DIFFUSE_COLOR share m_diffuse without overlapping: this writes element 3, the
    // colour loop below writes elements 0 to 2. The two can be animated by separate tracks.
    case IAnimationTrack::ALPHA: m_diffuse[3] = clampTo(values[0], 1.0f); return 1;
    case IAnimationTrack::SHININESS: m_shininess = clampTo(values[0], 128.0f); return 1;
    case IAnimationTrack::AMBIENT_COLOR: color = m_ambient; break;
    case IAnimationTrack::DIFFUSE_COLOR: color = m_diffuse; break;
    case IAnimationTrack::EMISSIVE_COLOR: color = m_emissive; break;
    case IAnimationTrack::SPECULAR_COLOR: color = m_specular; break;
    default: return 0;
  }
  for (int32_t i = 0; i < 3; ++i) color[i] = clampTo(values[i], 1.0f);
  return 1;
}

}  // namespace qv
