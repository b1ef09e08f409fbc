/*
 * Works out what a game object shows at a given time of a schedule entry: animation time, mesh,
 * position, rotation, scale and events. Entering a state fills the entry once, with the start
 * frame taken from the end of the entry before, the end time and the offsets. Frames and events
 * are then computed from the entry alone for whatever time is asked, with no step-by-step state.
 * Entries therefore have to be entered in order, each before its frames are asked for. The
 * container maps a state type to the shared object that does this.
 */
#include "ap_GOStates.h"

#include <cmath>

#include "ap_GameObject.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "math/Quaternion.h"

com_ClassInfo* ap_GOStateBase::getClassInfo() {
  return com_ClassInfo::define<ap_GOStateBase, mid_Object>("ap_GOStateBase");
}
com_ClassInfo* ap_GOStateBase::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_GOStateMOVING::getClassInfo() {
  return com_ClassInfo::define<ap_GOStateMOVING, ap_GOStateBase>("ap_GOStateMOVING");
}
com_ClassInfo* ap_GOStateMOVING::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_GOStateSHOOTING::getClassInfo() {
  return com_ClassInfo::define<ap_GOStateSHOOTING, ap_GOStateBase>("ap_GOStateSHOOTING");
}
com_ClassInfo* ap_GOStateSHOOTING::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_GOStateATTACKING::getClassInfo() {
  return com_ClassInfo::define<ap_GOStateATTACKING, ap_GOStateBase>("ap_GOStateATTACKING");
}
com_ClassInfo* ap_GOStateATTACKING::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_GOStateTERMINAL::getClassInfo() {
  return com_ClassInfo::define<ap_GOStateTERMINAL, ap_GOStateBase>("ap_GOStateTERMINAL");
}
com_ClassInfo* ap_GOStateTERMINAL::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_GOSContainer::getClassInfo() {
  return com_ClassInfo::define<ap_GOSContainer, mid_Object>("ap_GOSContainer");
}
com_ClassInfo* ap_GOSContainer::getClass() const { return getClassInfo(); }

namespace {

// A float duration in whole milliseconds; a value that is no number or
// out of range (a zero speed in the level data) counts as 0.
int32_t truncatedMs(float value) {
  // Written as a negated range because NaN fails both comparisons and so lands here too. The
  // bounds keep the cast inside int32_t, where a larger float would be undefined.
  if (!(value > -1.0e9f && value < 1.0e9f)) return 0;
  return static_cast<int32_t>(value);
}

// The rotation of a transform as a quaternion. The quaternion reads its
// matrix by columns; the transform keeps rows.
Quaternion rotationOf(const m3g_Transform& t) {
  float columns[16];
  // Row r, column c moves from r * 4 + c to c * 4 + r: the x translation goes from index 3 to 12.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) columns[c * 4 + r] = *t.get(r * 4 + c);
  Quaternion q;
  q.setFromMatrix(columns);
  return q;
}

}  // namespace

// The 1 without an object keeps the fallback lengths above zero and the attack's flight loop
// moving.
int32_t ap_GOStateBase::frameTime(ap_GameObject* object) { return object != nullptr ? object->getFrameTime() : 1; }

bool ap_GOStateBase::isLooping(const ap_RouteStepData& step) const {
  return step.getType() == ap_StepIdle && step.getRepeat() > 1;
}

// Maps a time of the entry to a time in the model's animation. With start 200, length 1000, speed
// 1 and no offset, 300 ms into the entry gives 500; played in reverse it gives 1000 - 300 - 1 =
// 699, so 899.
int32_t ap_GOStateBase::animTime(const ap_GOSEntry& e, int32_t t) const {
  const ap_AnimData anim = e.getAnim();
  const int32_t s = e.ms(anim.getStartFrame());
  if (anim.getFrames() <= 1) return s;
  const int32_t length = e.ms(anim.getFrames());
  if (length <= 0) return s;
  int32_t x = truncatedMs(static_cast<float>(e.getAnimTime(t)) * anim.getSpeed()) + e.animTmOff_;
  if (anim.isReverse()) x = length - x - 1;
  if (isLooping(e.getStep())) {
    // The remainder keeps the sign in C++, and reverse play goes negative: at 1300 ms x is -301,
    // which becomes 699.
    x %= length;
    if (x < 0) x += length;
    return s + x;
  }
  // A step that does not loop holds its first or last millisecond outside the range.
  if (x < 0) return s;
  if (x > length - 1) return s + length - 1;
  return s + x;
}

int32_t ap_GOStateBase::events(const ap_GOSEntry& e, int32_t t) const {
  const int32_t trigger = e.getAnim().getTriggerFrame();
  // The bit stays set while the animation time is at or past the trigger, not for one frame only.
  // A negative trigger frame means none.
  return trigger >= 0 && animTime(e, t) >= e.ms(trigger) ? ap_EventTrigger : 0;
}

void ap_GOStateBase::enter(ap_GameObject* object, const ap_GOSEntry* p, const ap_GOStateBase* pState,
                           ap_GOSEntry* e) const {
  const ap_AnimData anim = e->getAnim();
  if (p != nullptr && pState != nullptr) {
    // The predecessor's own state computes its last frame, so this entry starts exactly where that
    // one stops. This needs the predecessor's timeEnd_ to be set already.
    pState->computeFrame(object, *p, p->timeEnd_, &e->start);
    // Only the change from a free pose to an upright one is blended here.
    e->blend = !p->getAnim().isUpright() && anim.isUpright();
  } else {
    if (object != nullptr) object->getTransform(&e->start.transform);
    e->blend = false;
  }
  const ap_RouteStepData step = e->getStep();
  const int32_t repeat = step.getType() == ap_StepIdle ? step.getRepeat() : 1;
  const float speed = anim.getSpeed();
  // A speed of 0 divides to infinity, or NaN for no frames, and truncatedMs makes both 0. An
  // animation of 1000 ms at speed 2 takes 500, so three repeats last 1500.
  const int32_t once = truncatedMs(static_cast<float>(e->ms(anim.getFrames())) / speed);
  // Summed in 64 bits, since many repeats could overflow int32_t. An end that is not after the
  // beginning, or too far off, is replaced by two frame times, so the entry still has a length.
  const int64_t end = static_cast<int64_t>(e->timeBegin_) + static_cast<int64_t>(repeat) * once;
  if (end <= e->timeBegin_ || end >= ap_GOSEntry::NeverEnds)
    e->timeEnd_ = e->timeBegin_ + 2 * frameTime(object);
  else
    e->timeEnd_ = static_cast<int32_t>(end);
  e->animTmOff_ = 0;
}

// Sets the rotation of out only; the position is the caller's business. An upright animation keeps
// just the yaw of the source.
void ap_GOStateBase::blendRotation(const m3g_Transform& source, const ap_GOSEntry& e, int32_t t, ap_GOSFrame* out) {
  const bool upright = e.getAnim().isUpright();
  m3g_Transform yaw;
  if (upright) {
    ap_UtilsGame::getYawRotation(&source, &yaw);
  }
  if (!e.blend) {
    ap_UtilsM3G::copyRotation(upright ? &yaw : &source, &out->transform);
    return;
  }
  const int32_t blendTime = e.getAnim().getBlendTime();
  // A blend time of 0 gives NaN at the very start, taken as 0, and infinity afterwards, taken as
  // 1. With a blend time of 200, 50 ms gives 0.25.
  float f = static_cast<float>(e.getAnimTime(t)) / static_cast<float>(blendTime);
  if (!(f == f)) f = 0.0f;
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  // Towards an upright pose the blend runs from the full source rotation to its yaw; towards a
  // free pose, from the entry's start rotation to the source.
  const Quaternion from = rotationOf(upright ? source : e.start.transform);
  const Quaternion to = rotationOf(upright ? yaw : source);
  Quaternion q;
  q.slerp(f, from, to);
  // postRotateQuat multiplies onto the rotation already there, so that has to go first.
  ap_UtilsM3G::clearRotation(&out->transform);
  out->transform.postRotateQuat(q.x, q.y, q.z, q.w);
}

void ap_GOStateBase::computeFrame(ap_GameObject* /*object*/, const ap_GOSEntry& e, int32_t t, ap_GOSFrame* out) const {
  *out = e.start;
  // Overwrites parts of the copied start frame; what is not set here, such as the position, stays
  // as it was when the entry began.
  out->animTime_ = animTime(e, t);
  out->activeMesh_ = e.getActiveMesh();
  blendRotation(e.start.transform, e, t, out);
}

void ap_GOStateTERMINAL::enter(ap_GameObject* object, const ap_GOSEntry* p, const ap_GOStateBase* pState,
                               ap_GOSEntry* e) const {
  ap_GOStateBase::enter(object, p, pState, e);
  // After the base, which would otherwise put a finite end here.
  e->timeEnd_ = ap_GOSEntry::NeverEnds;
  e->animTmOff_ = 0;
}

int32_t ap_GOStateSHOOTING::events(const ap_GOSEntry& e, int32_t t) const {
  int32_t bits = ap_GOStateBase::events(e, t);
  const ap_AnimData anim = e.getAnim();
  int32_t a = animTime(e, t);
  int32_t f1 = e.ms(anim.getShotFrame(0));
  int32_t f2 = e.ms(anim.getShotFrame(1));
  // In reverse the animation time falls, so negating both sides turns "has passed" into the same
  // comparison: at 500 with a shot at 600, -500 >= -600 holds.
  if (anim.isReverse()) {
    a = -a;
    f1 = -f1;
    f2 = -f2;
  }
  if (a >= f1) bits |= ap_EventFirstShot;
  if (a >= f2) bits |= ap_EventSecondShot;
  return bits;
}

namespace {

// The first and last key time of the entry's placeholder path.
void pathRange(ap_GameObject* object, const ap_GOSEntry& e, int32_t* first, int32_t* last) {
  // Without an object or placeholder the range is 0 to 0, a path of a single key time.
  com_Ref<ap_GamePlaceholder> placeholder;
  if (object != nullptr) object->getPlaceholder(placeholder.slot(), e.placeholder);
  *first = placeholder ? placeholder->rangeMin : 0;
  *last = placeholder ? placeholder->rangeMax : 0;
}

}  // namespace

void ap_GOStateMOVING::enter(ap_GameObject* object, const ap_GOSEntry* p, const ap_GOStateBase* pState,
                             ap_GOSEntry* e) const {
  e->animTmOff_ = 0;
  e->blend = false;
  const ap_AnimData anim = e->getAnim();
  if (p == nullptr || pState == nullptr) {
    if (object != nullptr) object->getTransform(&e->start.transform);
  } else {
    pState->computeFrame(object, *p, p->timeEnd_, &e->start);
    const int32_t s = e->ms(anim.getStartFrame());
    const int32_t length = e->ms(anim.getFrames());
    const int32_t c = e->start.animTime_;
    // Carries on the animation phase when the last frame lies inside this animation. With start
    // 200, length 1000 and c 500 the offset is 300; in reverse it is 699, which animTime turns
    // back into 300 and so 500.
    if (s <= c && c < s + length) e->animTmOff_ = anim.isReverse() ? length - (c - s) - 1 : c - s;
    // Unlike the base, this blends in both directions between upright and free.
    e->blend = p->getAnim().isUpright() != anim.isUpright();
  }
  int32_t first = 0, last = 0;
  pathRange(object, *e, &first, &last);
  const int32_t forward = e->getStep().getPlaceholderDir();
  int32_t n;
  // A new path is entered at the end the direction leads away from. On the same placeholder the
  // object goes on from the key time it had reached, and only the rest counts: on 0 to 100 at 40,
  // that is 61 forward or 41 backward.
  if (p == nullptr || p->placeholder != e->placeholder) {
    e->start.phTime_ = forward == 0 ? last : first;
    n = last - first + 1;
  } else {
    n = forward == 0 ? e->start.phTime_ + 1 - first : last + 1 - e->start.phTime_;
  }
  // The half rounds the duration to the nearest millisecond when it is truncated. A path speed of
  // 0 ends up as 0 and takes the two-frame fallback.
  const float duration = static_cast<float>(n) / anim.getPathSpeed() + 0.5f;
  const int32_t ms = truncatedMs(duration);
  const int64_t end = static_cast<int64_t>(e->timeBegin_) + ms;
  e->timeEnd_ = end <= e->timeBegin_ || end >= ap_GOSEntry::NeverEnds ? e->timeBegin_ + 2 * frameTime(object)
                                                                      : static_cast<int32_t>(end);
}

void ap_GOStateMOVING::computeFrame(ap_GameObject* object, const ap_GOSEntry& e, int32_t t, ap_GOSFrame* out) const {
  *out = e.start;
  out->animTime_ = animTime(e, t);
  out->activeMesh_ = e.getActiveMesh();
  int32_t first = 0, last = 0;
  pathRange(object, e, &first, &last);
  const int32_t d = truncatedMs(static_cast<float>(e.getAnimTime(t)) * e.getAnim().getPathSpeed());
  int32_t p = e.getStep().getPlaceholderDir() != 0 ? e.start.phTime_ + d : e.start.phTime_ - d;
  // The time asked for may lie past the end of the path, where the object rests on the last key
  // time.
  if (p < first) p = first;
  if (p > last) p = last;
  out->phTime_ = p;
  // Without a placeholder (a step that lists none) the object stands where
  // the entry began.
  m3g_Transform s = e.start.transform;
  if (object != nullptr) object->getPlaceholderTransform(p, e.placeholder, &s);
  // blendRotation leaves the position alone, so the path's translation is copied separately
  // afterwards.
  blendRotation(s, e, t, out);
  ap_UtilsM3G::copyTranslation(&s, &out->transform);
}

// Straight motion in x and y, with gravity acting along z; elements 3, 7 and 11 are the
// translation. With a landing animation the time stops at landing, which holds the object at the
// end of its flight.
void ap_GOStateATTACKING::flightPosition(const ap_GOSEntry& e, int32_t t, float out[4]) {
  const ap_AnimData anim = e.getAnim();
  int32_t a = e.getAnimTime(t);
  if (anim.getLandingFrames() > 0 && a > e.landing) a = e.landing;
  const float s = static_cast<float>(a) * 0.001f;
  const float* v = e.start.velocity;
  const m3g_Transform& p0 = e.start.transform;
  out[0] = *p0.get(3) + v[0] * s;
  out[1] = *p0.get(7) + v[1] * s;
  out[2] = *p0.get(11) + v[2] * s + 0.5f * anim.getGravity() * s * s;
  out[3] = 1.0f;
}

void ap_GOStateATTACKING::enter(ap_GameObject* object, const ap_GOSEntry* p, const ap_GOStateBase* pState,
                                ap_GOSEntry* e) const {
  if (p != nullptr && pState != nullptr)
    pState->computeFrame(object, *p, p->timeEnd_, &e->start);
  else if (object != nullptr)
    object->getTransform(&e->start.transform);
  e->blend = false;
  const ap_AnimData anim = e->getAnim();
  float target[4] = {0, 0, 0, 1};
  if (object != nullptr) object->getAttackPoint(anim, target);
  for (int i = 0; i < 4; ++i) e->targetPoint[i] = target[i];
  e->targetPoint[3] = 1.0f;
  const float d[3] = {target[0] - *e->start.transform.get(3), target[1] - *e->start.transform.get(7),
                      target[2] - *e->start.transform.get(11)};
  e->flightDistance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  e->animTmOff_ = 0;
  // Flight speed counts over the ground only, so the flight time is the horizontal distance over
  // v: 10 units at speed 5 take 2 seconds.
  const float h = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  const float v = anim.getFlightSpeed();
  // A target straight above or below, or no speed, gives no flight: the
  // object stays where it is for the entry's extra time.
  const bool flies = h > 0.0f && v > 0.0f;
  const float tf = flies ? h / v : 0.0f;
  const float g = anim.getGravity();
  e->start.velocity[0] = flies ? v / h * d[0] : 0.0f;
  e->start.velocity[1] = flies ? v / h * d[1] : 0.0f;
  // Solves height = vz * tf + g * tf * tf / 2 for vz, so that the arc meets the target at tf. For
  // a level target, tf 2 and g -10, vz is 10, and 20 - 20 = 0 at the end.
  e->start.velocity[2] = flies ? d[2] / tf - 0.5f * g * tf : 0.0f;
  const int32_t flightMs = truncatedMs(tf * 1000.0f);
  const float speed = anim.getSpeed();
  int64_t end;
  if (anim.getLandingFrames() < 1) {
    e->takeOff = e->landing = e->attackEnd = 0;
    end = static_cast<int64_t>(e->timeBegin_) + flightMs + anim.getExtraTime();
  } else {
    const int32_t o = truncatedMs(static_cast<float>(e->ms(anim.getImpactFrame() - anim.getLandingStart())) * speed);
    // The landing animation starts early enough for its impact frame to fall on the touchdown: a
    // flight of 800 ms with the impact 300 ms in starts it at 500. A flight shorter than that
    // makes this negative, and the landing animation then begins partway through.
    e->takeOff = flightMs - o;
    e->landing = flightMs;
    e->attackEnd = e->takeOff + truncatedMs(static_cast<float>(e->ms(anim.getLandingFrames())) * speed);
    end = static_cast<int64_t>(e->timeBegin_) + e->attackEnd + anim.getExtraTime();
  }
  const int32_t step = frameTime(object);
  e->timeEnd_ =
      end <= e->timeBegin_ || end >= ap_GOSEntry::NeverEnds ? e->timeBegin_ + 2 * step : static_cast<int32_t>(end);
  // The flight against the level, in steps of the frame time.
  float from[4], to[4], hitPoint[4] = {0, 0, 0, 1};
  // Needs the velocity and landing set above, as flightPosition reads both from the entry.
  flightPosition(*e, e->timeBegin_, from);
  // Counts in 64 bits so that adding a step near the int32_t limit cannot wrap.
  for (int64_t t = static_cast<int64_t>(e->timeBegin_) + step; t <= e->timeEnd_; t += step) {
    flightPosition(*e, static_cast<int32_t>(t), to);
    if (object != nullptr && object->findHit(from, to, hitPoint)) {
      const float size = object->getAimSetValue(e->getActiveMesh());
      e->landingPoint[0] = hitPoint[0];
      e->landingPoint[1] = hitPoint[1] + 1.5f * size;
      e->landingPoint[2] = hitPoint[2];
      e->landingPoint[3] = 1.0f;
      // The entry ends at the step that found the hit, not at the exact moment of contact;
      // attackLanded then makes computeFrame use the landing point.
      e->timeEnd_ = static_cast<int32_t>(t);
      e->takeOff = e->landing = e->attackEnd = static_cast<int32_t>(t) + 1;
      e->attackLanded = true;
      break;
    }
    // The next segment starts where this one stopped, so the tested path has no gaps.
    for (int i = 0; i < 4; ++i) from[i] = to[i];
  }
}

// Until takeOff the flight animation runs as in the base; after it the landing animation plays
// once and holds its end. With takeOff 500 and speed 1, 800 ms gives 300 past the landing start. A
// landing start below frame 2 stays on that frame.
int32_t ap_GOStateATTACKING::animTime(const ap_GOSEntry& e, int32_t t) const {
  const ap_AnimData anim = e.getAnim();
  const int32_t a = e.getAnimTime(t);
  if (anim.getLandingFrames() == 0 || a < e.takeOff) return ap_GOStateBase::animTime(e, t);
  const int32_t b = e.ms(anim.getLandingStart());
  if (anim.getLandingStart() < 2) return b;
  const int32_t played = truncatedMs(static_cast<float>(a - e.takeOff) * anim.getSpeed());
  const int32_t length = e.ms(anim.getLandingFrames());
  return b + (played < length ? played : length);
}

int32_t ap_GOStateATTACKING::events(const ap_GOSEntry& e, int32_t t) const {
  int32_t bits = ap_GOStateBase::events(e, t);
  const ap_AnimData anim = e.getAnim();
  const int32_t a = e.getAnimTime(t);
  if (a > e.takeOff && anim.getLandingFrames() > 0) {
    // Passing attackEnd counts as impact as well, so the event still comes when the animation time
    // stands still before the impact frame.
    const bool beforeImpact = a <= e.attackEnd && animTime(e, t) < e.ms(anim.getImpactFrame());
    if (!beforeImpact) bits |= ap_EventAttackLanded;
  }
  return bits;
}

void ap_GOStateATTACKING::computeFrame(ap_GameObject* object, const ap_GOSEntry& e, int32_t t, ap_GOSFrame* out) const {
  // The base supplies animation time, mesh and rotation; its position is the entry's start and is
  // replaced below.
  ap_GOStateBase::computeFrame(object, e, t, out);
  float position[4];
  // The landing point is shown from two frame times before the end, so a frame can fall on it
  // before the entry is over.
  if (e.attackLanded && t >= e.timeEnd_ - 2 * frameTime(object)) {
    for (int i = 0; i < 4; ++i) position[i] = e.landingPoint[i];
  } else {
    flightPosition(e, t, position);
  }
  const float maxScale = e.getAnim().getMaxScale();
  const float dx = e.targetPoint[0] - position[0], dy = e.targetPoint[1] - position[1],
              dz = e.targetPoint[2] - position[2];
  const float left = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Grows from 1 at the start of the flight to maxScale at the target: with maxScale 3 and a
  // quarter of the distance left, 2 * 0.75 + 1 = 2.5.
  float scale = (maxScale - 1.0f) * (1.0f - left / e.flightDistance) + 1.0f;
  // A flight distance of 0 gives NaN or minus infinity here, and both become 1.
  if (!(scale == scale) || scale < 1.0f) scale = 1.0f;
  if (maxScale >= 1.0f && scale > maxScale) scale = maxScale;
  // A maximum below 1 switches the scaling off.
  if (maxScale < 1.0f) scale = 1.0f;
  out->renderScale_ = scale;
  *out->transform.getForWrite(3) = position[0];
  *out->transform.getForWrite(7) = position[1];
  *out->transform.getForWrite(11) = position[2];
}

// The index is the state type that getState looks up, so the order is fixed. Types 0, 4 and 5 have
// separate objects with the same base behaviour.
ap_GOSContainer::ap_GOSContainer() {
  com_store(&m_states[0], new ap_GOStateBase());
  com_store(&m_states[1], static_cast<ap_GOStateBase*>(new ap_GOStateMOVING()));
  com_store(&m_states[2], static_cast<ap_GOStateBase*>(new ap_GOStateSHOOTING()));
  com_store(&m_states[3], static_cast<ap_GOStateBase*>(new ap_GOStateATTACKING()));
  com_store(&m_states[4], new ap_GOStateBase());
  com_store(&m_states[5], new ap_GOStateBase());
  com_store(&m_states[6], static_cast<ap_GOStateBase*>(new ap_GOStateTERMINAL()));
}

ap_GOSContainer::~ap_GOSContainer() {
  for (ap_GOStateBase*& state : m_states) com_clear(&state);
}

void ap_GOSContainer::getState(ap_GOStateBase** out, int32_t type) const {
  // A type outside 0 to 6 delivers null, which callers have to expect. The objects are shared, so
  // what belongs to one game object must stay in its entries.
  com_store(out, type >= 0 && type < 7 ? m_states[type] : nullptr);
}
