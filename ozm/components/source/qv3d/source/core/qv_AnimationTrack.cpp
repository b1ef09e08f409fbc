/*
 * Ties a keyframe sequence to one animated property and, optionally, to a controller. The
 * constructors and setKeyframeSequence reject a null sequence, so the other methods use m_sequence
 * without a test, while m_controller may be null and is tested before use. Sampling checks its
 * preconditions and then leaves the calculation to KeyframeSampler. The search and reference
 * methods run the base version first and then visit the sequence and the controller, in that
 * order.
 */
#include "qv_AnimationTrack.h"
#include "core/qv_ReferenceWalk.h"

#include "core/qv_KeyframeSampling.h"
#include "core/qv_Throw.h"
#include "ozm_Cast.h"
#include "ozm_Error.h"
#include "qv_MemoryObject.h"

namespace qv {

static const DuplicatorRegistration g_trackDuplicator(O3D_AnimationTrack, &copyObject<AnimationTrackImpl>);

// The check texts name the argument as the callers see it.
static KeyframeChainImpl* checkedSequence(const boost::intrusive_ptr<KeyframeChainImpl>& chain) {
  KeyframeChainImpl* sequence = chain.get();
  QV_REQUIRE(sequence, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!sequence"));
  return sequence;
}

AnimationTrackImpl::AnimationTrackImpl(const boost::intrusive_ptr<KeyframeChainImpl>& chain, int32_t property)
    : m_property(property) {
  KeyframeChainImpl* sequence = checkedSequence(chain);
  // The range test must come first, because isValidSize throws on a property it does not list
  // instead of returning false. A COLOR track over a sequence of 4 components is refused here,
  // since COLOR takes exactly 3.
  QV_REQUIRE(property >= IAnimationTrack::ALPHA && property <= IAnimationTrack::VISIBILITY &&
                 isValidSize(property, sequence->getComponentCount()),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("property < IAnimationTrack::ALPHA || property > IAnimationTrack::VISIBILITY || "
                         "!isValidSize(property, sequence->getComponentCount())"));
  m_sequence = chain;
}

// The unnamed bool only selects this overload. Here m_property holds a shader uniform type, so it
// must not be passed to isValidSize, which expects an animation property.
AnimationTrackImpl::AnimationTrackImpl(const boost::intrusive_ptr<KeyframeChainImpl>& chain, int32_t basicType, bool)
    : m_property(basicType) {
  checkedSequence(chain);
  QV_REQUIRE(basicType >= IShaderUniforms::FLOAT && basicType <= IShaderUniforms::IVEC4,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("basicType < IShaderUniforms::FLOAT || basicType > IShaderUniforms::IVEC4"));
  m_sequence = chain;
}

// The copy shares the sequence and the controller with its source, so edits to those objects show
// in both tracks; replacing the sequence of one track leaves the other as it was.
AnimationTrackImpl::AnimationTrackImpl(const AnimationTrackImpl* source)
    : QVBaseImpl(source),
      m_sequence(source->m_sequence),
      m_controller(source->m_controller),
      m_property(source->m_property) {}

// Stricter than construction: a SCALE track built with 1 component cannot change to a sequence of
// 3, although isValidSize accepts both. A refused sequence leaves the old one in place.
void AnimationTrackImpl::setKeyframeSequence(const boost::intrusive_ptr<KeyframeChainImpl>& chain) {
  KeyframeChainImpl* sequence = checkedSequence(chain);
  // Tracks attached to objects were checked against these counts.
  QV_REQUIRE(sequence->getChannelCount() == m_sequence->getChannelCount() &&
                 sequence->getComponentCount() == m_sequence->getComponentCount(),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  m_sequence = chain;
}

bool AnimationTrackImpl::isValidSize(int32_t property, int32_t components) {
  switch (property) {
    case IAnimationTrack::ALPHA:
    case IAnimationTrack::DENSITY:
    case IAnimationTrack::FAR_DISTANCE:
    case IAnimationTrack::FIELD_OF_VIEW:
    case IAnimationTrack::INTENSITY:
    case IAnimationTrack::NEAR_DISTANCE:
    case IAnimationTrack::PICKABILITY:
    case IAnimationTrack::SHININESS:
    case IAnimationTrack::SPOT_ANGLE:
    case IAnimationTrack::SPOT_EXPONENT:
    case IAnimationTrack::VISIBILITY: return components == 1;
    case IAnimationTrack::AMBIENT_COLOR:
    case IAnimationTrack::COLOR:
    case IAnimationTrack::DIFFUSE_COLOR:
    case IAnimationTrack::EMISSIVE_COLOR:
    case IAnimationTrack::SPECULAR_COLOR:
    case IAnimationTrack::TRANSLATION: return components == 3;
    case IAnimationTrack::CROP: return components == 2 || components == 4;
    case IAnimationTrack::MORPH_WEIGHTS: return components >= 1;
    case IAnimationTrack::ORIENTATION: return components == 4;
    case IAnimationTrack::SCALE: return components == 1 || components == 3;
    default: fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
  }
}

// out needs room for two floats. The validity goes from 64-bit integer to float, so large values
// are rounded: 16777217 becomes 16777216.
void AnimationTrackImpl::getContribution(int32_t worldTime, int32_t channel, float* accumulator, int32_t count,
                                         float* out) {
  int64_t validity;
  out[0] = KeyframeSampler::contribute<false>(*this, worldTime, channel, accumulator, count, validity);
  out[1] = float(validity);
}

void AnimationTrackImpl::sample(int32_t worldTime, int32_t channel, m3g_MemBuffer<float>& values) {
  QV_REQUIRE(m_controller && m_controller->isActive(worldTime), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("!m_controller || !m_controller->isActive(worldTime)"));
  QV_REQUIRE(m_sequence->isValid(), KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!m_sequence->isValid()"));
  int32_t numComponents = m_sequence->getComponentCount();
  QV_REQUIRE(values.length() >= numComponents, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("values.length() < numComponents"));
  QV_REQUIRE(channel >= 0 && channel < m_sequence->getChannelCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("channel < 0 || channel >= m_sequence->getChannelCount()"));
  // Only the component values reach the caller; the two results in out are dropped. Elements of
  // values past numComponents lie outside the count passed on.
  float out[2];
  getContribution(worldTime, channel, values.data(), numComponents, out);
}

boost::intrusive_ptr<QVBaseImpl> AnimationTrackImpl::find(int32_t userID) {
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  // The first match wins, so if the sequence and the controller share a user ID, the sequence is
  // returned.
  if (!found) found = m_sequence->find(userID);
  if (!found && m_controller) found = m_controller->find(userID);
  return found;
}

int32_t AnimationTrackImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  QVBaseImpl* referred[2] = {m_sequence.get(), m_controller.get()};
  for (QVBaseImpl* object : referred) {
    if (object == nullptr) continue;
    ++count;
    appendReferenceTo(references, object);
  }
  return count;
}

// Returns how many objects were appended, not how many matched. If two tracks share a controller
// and are searched into the same array, the controller adds 1 for the first track and 0 for the
// second.
int32_t AnimationTrackImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  QVBaseImpl* referred[2] = {m_sequence.get(), m_controller.get()};
  for (QVBaseImpl* object : referred) {
    if (object == nullptr || !isOfClass(object->getO3DType(), typeMask) || !found.owns()) continue;
    bool present = false;
    // Searches from the newest entry backwards and compares object identity, not user IDs.
    for (int32_t i = found.length() - 1; i >= 0 && !present; --i) present = found[i].get() == object;
    if (present) continue;
    // The old length is the index of the new slot: with 5 entries the array grows to 6 and the
    // object goes to index 5.
    int32_t length = found.length();
    found.reallocate(length + 1);
    found[length] = object;
    ++added;
  }
  return added;
}

}  // namespace qv
