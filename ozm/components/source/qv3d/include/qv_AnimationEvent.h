// The record through which an event search reports one keyframe-chain event.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "qv_MemoryObjectBase.h"

namespace qv {

class AnimationTrackImpl;
class QVBaseImpl;

class AnimationEventImpl : public MemoryObject {
 public:
  AnimationEventImpl();
  AnimationEventImpl(const AnimationEventImpl& other);
  AnimationEventImpl& operator=(const AnimationEventImpl& other);
  ~AnimationEventImpl() override;

  int32_t getEventID() const { return m_eventID; }
  // The ordering key: the event's sequence time (looping chain) or the
  // world time it falls on (non-looping chain).
  int32_t getTime() const { return m_time; }
  const boost::intrusive_ptr<QVBaseImpl>& getObject() const { return m_object; }
  boost::intrusive_ptr<AnimationTrackImpl> getEventTrack() const;

  void set(int32_t eventID, QVBaseImpl* object, int32_t time, AnimationTrackImpl* track);

 private:
  int32_t m_eventID = 0;
  boost::intrusive_ptr<QVBaseImpl> m_object;
  int32_t m_time = -1;
  boost::intrusive_ptr<AnimationTrackImpl> m_track;
};

}  // namespace qv
