// The animation controller: maps world time to a keyframe chain's sequence
// time and gives its tracks an active interval and a blending weight.
#pragma once

#include <cstdint>

#include "qv_QVBase.h"

namespace qv {

class AnimatorImpl : public QVBaseImpl {
 public:
  AnimatorImpl() = default;
  explicit AnimatorImpl(const AnimatorImpl* source);

  int32_t getO3DType() const override { return O3D_Animator; }

  // Start equal to end means always active; otherwise [start, end).
  void setActiveInterval(int32_t start, int32_t end);
  void setWeight(float weight);
  // The sequence is at sequenceTime at worldTime.
  void setPosition(float sequenceTime, int32_t worldTime) {
    m_refSequenceTime = sequenceTime;
    m_refWorldTime = worldTime;
    updatePositionIsElapsed();
  }
  // Changes the speed at worldTime, keeping the sequence position there.
  void setSpeed(float speed, int32_t worldTime);
  // refSequenceTime + (worldTime - refWorldTime) x speed.
  float getPosition(int32_t worldTime) const {
    // The difference in 64 bits: two far-apart int32 times must not wrap.
    return m_refSequenceTime + float(int64_t(worldTime) - int64_t(m_refWorldTime)) * m_speed;
  }
  bool isActive(int32_t worldTime) const {
    return m_activeStart == m_activeEnd || (m_activeStart <= worldTime && worldTime < m_activeEnd);
  }

  int32_t getActiveIntervalStart() const { return m_activeStart; }
  int32_t getActiveIntervalEnd() const { return m_activeEnd; }
  float getWeight() const { return m_weight; }
  float getSpeed() const { return m_speed; }
  int32_t getRefWorldTime() const { return m_refWorldTime; }
  float getRefSequenceTime() const { return m_refSequenceTime; }
  // Speed 1 from sequence time 0: getPosition is the elapsed world time
  // worldTime - refWorldTime, exactly while that stays within +-2^24.
  bool isPositionElapsedTime() const { return m_positionIsElapsed; }

 private:
  int32_t m_activeStart = 0;
  int32_t m_activeEnd = 0;
  float m_weight = 1.0f;  // never negative
  float m_speed = 1.0f;
  int32_t m_refWorldTime = 0;
  float m_refSequenceTime = 0.0f;
  // Kept by every change of the speed or the reference point.
  bool m_positionIsElapsed = true;

  void updatePositionIsElapsed() { m_positionIsElapsed = m_speed == 1.0f && m_refSequenceTime == 0.0f; }
};

}  // namespace qv
