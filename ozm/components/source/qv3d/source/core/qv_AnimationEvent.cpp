/*
 * Builds, copies and fills an event made of an id, an object, a time and a track, with set
 * replacing all four at once.
 */
#include "qv_AnimationEvent.h"

#include "qv_AnimationTrack.h"
#include "qv_QVBase.h"

namespace qv {

AnimationEventImpl::AnimationEventImpl() = default;

// The base is constructed afresh instead of copied, so the new event takes over only these four
// fields; a field added later must also go into operator= and set.
AnimationEventImpl::AnimationEventImpl(const AnimationEventImpl& other)
    : MemoryObject(),
      m_eventID(other.m_eventID),
      m_object(other.m_object),
      m_time(other.m_time),
      m_track(other.m_track) {}

AnimationEventImpl& AnimationEventImpl::operator=(const AnimationEventImpl& other) {
  m_eventID = other.m_eventID;
  m_object = other.m_object;
  m_time = other.m_time;
  m_track = other.m_track;
  return *this;
}

AnimationEventImpl::~AnimationEventImpl() = default;

boost::intrusive_ptr<AnimationTrackImpl> AnimationEventImpl::getEventTrack() const { return m_track; }

void AnimationEventImpl::set(int32_t eventID, QVBaseImpl* object, int32_t time, AnimationTrackImpl* track) {
  m_eventID = eventID;
  m_object = object;
  m_time = time;
  m_track = track;
}

}  // namespace qv
