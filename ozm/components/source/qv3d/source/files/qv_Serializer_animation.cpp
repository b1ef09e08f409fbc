// Readers of the animation objects: keyframe sequences, animation tracks
// and animation controllers. Sequences and controllers come before the
// tracks that use them, and tracks before the objects they animate.
#include "core/qv_Throw.h"
#include "files/qv_Serializer_abstract.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"
#include "qv_Animator.h"
#include "qv_KeyframeChain.h"
#include "qv_Serializer.h"

namespace qv {

namespace {

bool isExtendedAnimation(int32_t version) { return version == 2; }

enum KeyframeEncoding : int32_t { kFloatValues = 0, kByteValues = 1, kShortValues = 2 };

}  // namespace

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readKeyframeSequence(InputStream* is, int32_t version) {
  Object3DData record(is, *this, version);
  const int32_t interpolation = is->read();
  const int32_t repeatMode = is->read();
  const int32_t encoding = is->read();
  const int32_t duration = is->readInt32();
  const int32_t validFirst = is->readInt32();
  const int32_t validLast = is->readInt32();
  const int32_t componentCount = is->readInt32();
  const int32_t keyframeCount = is->readInt32();
  const int32_t channelCount = isExtendedAnimation(version) ? is->readInt32() : 1;

  // A count the 16-bit keyframe store cannot hold is refused as the
  // index it is, before anything the size of it is allocated.
  QV_REQUIRE(keyframeCount <= KeyframeChainImpl::MAX_KEYFRAMES, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("first < 0 || first >= numKeyframes || last< 0 || last >= numKeyframes"));
  // Every keyframe takes at least its time and a byte per component: a
  // count the rest of the object cannot hold is refused before storage
  // for it is allocated.
  if (keyframeCount > 0 && componentCount > 0 && componentCount <= KeyframeChainImpl::MAX_COMPONENTS)
    QV_REQUIRE(int64_t(keyframeCount) * (4 + componentCount) <= int64_t(is->available()), KW_OZM_EXCEPTION_IO,
               atPlace());
  boost::intrusive_ptr<KeyframeChainImpl> sequence =
      isExtendedAnimation(version)
          ? makeObject<KeyframeChainImpl>(channelCount, keyframeCount, componentCount, interpolation)
          : makeObject<KeyframeChainImpl>(keyframeCount, componentCount, interpolation);
  record.apply(sequence);
  QV_REQUIRE(repeatMode == IKeyframeChain::LOOP || repeatMode == IKeyframeChain::CONSTANT,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("mode != IKeyframeChain::LOOP && mode != IKeyframeChain::CONSTANT"));
  sequence->setRepeatMode(repeatMode);
  sequence->setDuration(duration);
  sequence->setValidRange(validFirst, validLast);

  float bias[KeyframeChainImpl::MAX_COMPONENTS];
  float scale[KeyframeChainImpl::MAX_COMPONENTS];
  if (encoding == kByteValues || encoding == kShortValues) {
    for (int32_t c = 0; c < componentCount; ++c) bias[c] = is->readFloat32();
    for (int32_t c = 0; c < componentCount; ++c) scale[c] = is->readFloat32();
  }
  QV_REQUIRE(encoding == kFloatValues || encoding == kByteValues || encoding == kShortValues, KW_OZM_EXCEPTION_IO,
             atPlace());
  float value[KeyframeChainImpl::MAX_COMPONENTS];
  for (int32_t k = 0; k < keyframeCount; ++k) {
    const int32_t time = is->readInt32();
    for (int32_t c = 0; c < componentCount; ++c) {
      switch (encoding) {
        case kFloatValues: value[c] = is->readFloat32(); break;
        case kByteValues: value[c] = bias[c] + (float(is->read()) * scale[c]) / 255.0f; break;
        default: value[c] = bias[c] + (float(is->readUInt16()) * scale[c]) / 65535.0f; break;
      }
    }
    sequence->setKeyframe(k, time, value, componentCount);
  }
  if (isExtendedAnimation(version)) {
    const uint32_t eventCount = is->readUInt32();
    for (uint32_t e = 0; e < eventCount; ++e) {
      const int32_t time = is->readInt32();
      const uint32_t eventID = is->readUInt32();
      sequence->addEvent(time, int32_t(eventID));
    }
  }
  return sequence;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readAnimationTrack(InputStream* is, int32_t version) {
  Object3DData record(is, *this, version);
  boost::intrusive_ptr<KeyframeChainImpl> sequence = readReference<KeyframeChainImpl>(is, *this, O3D_KeyframeChain);
  boost::intrusive_ptr<AnimatorImpl> controller = readReference<AnimatorImpl>(is, *this, O3D_Animator);
  const int32_t property = isExtendedAnimation(version) ? int32_t(is->readUInt16()) : int32_t(is->readUInt32());
  boost::intrusive_ptr<AnimationTrackImpl> track = makeObject<AnimationTrackImpl>(sequence, property);
  record.apply(track);
  track->setController(controller);
  return track;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readAnimationController(InputStream* is, int32_t version) {
  boost::intrusive_ptr<AnimatorImpl> controller = makeObject<AnimatorImpl>();
  Object3DData record(is, *this, version);
  record.apply(controller);
  const float speed = is->readFloat32();
  const float weight = is->readFloat32();
  const int32_t start = is->readInt32();
  const int32_t end = is->readInt32();
  const float referenceSequenceTime = is->readFloat32();
  const int32_t referenceWorldTime = is->readInt32();
  controller->setActiveInterval(start, end);
  // The speed first: setting it moves the reference point, which the
  // file's own reference then replaces.
  controller->setSpeed(speed, referenceWorldTime);
  if (!(weight < 0)) controller->setWeight(weight);
  controller->setPosition(referenceSequenceTime, referenceWorldTime);
  controller->setWeight(weight);
  return controller;
}

}  // namespace qv
