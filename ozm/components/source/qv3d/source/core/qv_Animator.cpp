/*
 * Holds an animator's playback state: active interval, weight, speed, and a reference pair tying a
 * world time to a sequence time.
 */
#include "qv_Animator.h"

#include "core/qv_Throw.h"
#include "ozm_Error.h"

namespace qv {

static const DuplicatorRegistration g_animatorDuplicator(O3D_Animator, &copyObject<AnimatorImpl>);

AnimatorImpl::AnimatorImpl(const AnimatorImpl* source)
    : QVBaseImpl(source),
      m_activeStart(source->m_activeStart),
      m_activeEnd(source->m_activeEnd),
      m_weight(source->m_weight),
      m_speed(source->m_speed),
      m_refWorldTime(source->m_refWorldTime),
      m_refSequenceTime(source->m_refSequenceTime),
      m_positionIsElapsed(source->m_positionIsElapsed) {}

// Equal start and end make the animator active at every world time; otherwise the end itself is
// already outside.
void AnimatorImpl::setActiveInterval(int32_t start, int32_t end) {
  QV_REQUIRE(start <= end, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("start > end"));
  m_activeStart = start;
  m_activeEnd = end;
}

void AnimatorImpl::setWeight(float weight) {
  QV_REQUIRE(!(weight < 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("weight < 0"));
  m_weight = weight;
}

void AnimatorImpl::setSpeed(float speed, int32_t worldTime) {
  // Taken before the references change, so the sequence position does not jump at worldTime.
  m_refSequenceTime = getPosition(worldTime);
  m_refWorldTime = worldTime;
  m_speed = speed;
  updatePositionIsElapsed();
}

}  // namespace qv
