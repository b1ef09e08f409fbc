#include "m3g/m3g_AnimationTrack.h"

#include <algorithm>

#include "common/com_Cast.h"
#include "m3g/m3g_AnimationController.h"
#include "m3g/m3g_KeyframeSequence.h"

namespace {

// Receives one track's sample; shared by every track (a sample is added to
// the accumulation before the next track samples).
float sampleBuffer[m3g_KeyframeSequence::MaxComponents];

// The validity of a track that will not change by itself: 2^31 as a float.
constexpr float NeverAsFloat = 2147483648.0f;

}  // namespace

com_ClassInfo* m3g_AnimationTrack::getClassInfo() {
  return com_ClassInfo::define<m3g_AnimationTrack, m3g_Object3D>("m3g_AnimationTrack");
}

com_ClassInfo* m3g_AnimationTrack::getClass() const { return getClassInfo(); }

m3g_AnimationTrack::~m3g_AnimationTrack() {
  com_clear(&controller);
  com_clear(&sequence);
}

void m3g_AnimationTrack::create(m3g_KeyframeSequence* keyframes, int32_t property, m3g_AnimationTrack** out) {
  m3g_AnimationTrack* track = new m3g_AnimationTrack();
  if (track == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    com_clear(out);
    return;
  }
  com_store(&track->sequence, keyframes);
  track->targetProperty = property;
  com_store(out, track);
}

void m3g_AnimationTrack::setController(m3g_AnimationController* c) { com_store(&controller, c); }

void m3g_AnimationTrack::setKeyframeSequence(m3g_KeyframeSequence* s) { com_store(&sequence, s); }

void m3g_AnimationTrack::contribute(int32_t worldTime, float* accumulation, float out[2]) {
  // Without a sequence there is nothing to sample: such a track behaves as
  // one without a controller.
  if (controller == nullptr || sequence == nullptr) {
    out[0] = 0.0f;
    out[1] = NeverAsFloat;
    return;
  }
  if (!controller->isActive(worldTime)) {
    out[0] = 0.0f;
    if (worldTime < controller->activeStart) {
      const int64_t wait = int64_t{controller->activeStart} - worldTime;
      out[1] = static_cast<float>(std::max<int64_t>(wait, 1));
    } else {
      out[1] = NeverAsFloat;
    }
    return;
  }
  const float s = controller->getSequenceTime(worldTime);
  if (sequence->duration == 0) {
    // The sample raises IllegalStateException and leaves the shared
    // buffer as the previous track left it; adding that would blend
    // another track's values into this property.
    sequence->sample(s, sampleBuffer);
    out[0] = 0.0f;
    out[1] = NeverAsFloat;
    return;
  }
  int32_t validity = sequence->sample(s, sampleBuffer);
  if (worldTime < controller->activeEnd) {
    const int64_t untilEnd = int64_t{controller->activeEnd} - worldTime;
    if (untilEnd < validity) validity = static_cast<int32_t>(untilEnd);
  }
  const float weight = controller->weight;
  // The count read once: the stores below may alias it as far as the
  // compiler knows.
  const int32_t components = sequence->componentCount;
  for (int32_t i = components - 1; i >= 0; --i) accumulation[i] += weight * sampleBuffer[i];
  out[0] = weight;
  out[1] = static_cast<float>(validity);
}

void m3g_AnimationTrack::find(int32_t id, m3g_Object3D** out) {
  findSelfOrTrack(id, out);
  if (*out != nullptr) return;
  if (sequence != nullptr && sequence->userId == id)
    com_store(out, static_cast<m3g_Object3D*>(sequence));
  else if (controller != nullptr && controller->userId == id)
    com_store(out, static_cast<m3g_Object3D*>(controller));
}

void m3g_AnimationTrack::duplicateImpl(m3g_Object3D** out) {
  // Tracks are shared between a scene and its copies.
  com_clear(out);
}
