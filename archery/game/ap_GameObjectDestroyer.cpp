#include "ap_GameObjectDestroyer.h"

#include "ap_GameObject.h"
#include "ap_GameObjectStates.h"
#include "ap_IGame.h"
#include "ap_RMS.h"
#include "ap_UtilsM3G.h"
#include "common/com_ClassInfo.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

com_ClassInfo* ap_GameObjectDestroyer::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectDestroyer, mid_Object>("ap_GameObjectDestroyer");
}
com_ClassInfo* ap_GameObjectDestroyer::getClass() const { return getClassInfo(); }

ap_GameObjectDestroyer::ap_GameObjectDestroyer(ap_IGame* game, ap_GameObject* object, ap_GameObjectStates* states)
    : m_game(game), m_object(object), m_states(states) {}

void ap_GameObjectDestroyer::release() {
  if (m_game != nullptr) m_game->destroyObject();
}

// The shot's prediction plans the object's end from the moment its arrow
// arrives, and objects update before arrows: an end that falls in the
// frame of the hit would take the object before the arrow reports the hit
// it scores. The object waits that one frame in the state it is in.
bool ap_GameObjectDestroyer::waitsForArrow(int32_t dt) const {
  return m_game != nullptr && m_game->awaitsArrowHit(m_object, dt);
}

// Every release of an update goes through here, so no way out of play can
// pass the arrow's hit by. The steps decide that the object goes and change
// nothing before; `lastWords` tells the game what the end carries, and runs
// only when the object really goes. True when it went.
template <typename LastWords>
bool ap_GameObjectDestroyer::leavesPlay(int32_t dt, LastWords lastWords) {
  if (waitsForArrow(dt)) return false;
  lastWords();
  release();
  return true;
}

bool ap_GameObjectDestroyer::countdownStep(int32_t dt) {
  if (m_destroyPending) {
    return !leavesPlay(dt, [this] {
      if (m_game != nullptr) m_game->hitObject(m_object);
    });
  }
  switch (m_mode) {
    case Release: return !leavesPlay(dt, [] {});
    case Stay: return false;
    case Blink:
      if (m_countdown - dt < 0) return !leavesPlay(dt, [] {});
      m_countdown -= dt;
      return true;
    default: return true;
  }
}

bool ap_GameObjectDestroyer::isBlinkOn() const { return m_mode != Blink || (m_countdown / BlinkPhase) % 2 == 0; }

bool ap_GameObjectDestroyer::stateStep(int32_t dt) {
  if (m_states == nullptr) return true;
  if (m_states->hasCurrent() && m_states->getFrame().frozenBrokenOver_) {
    if (m_mode == Alive) {
      m_mode = Blink;
      m_countdown = BlinkTime;
    }
    return true;
  }
  const ap_AnimData a = m_states->getCurrentAnim();
  if (!a) return true;
  if (a.getType() == ap_StepAttacking && !a.isKeepAttacking()) {
    float position[4];
    if (!reachesPlayer(a, position)) {
      recordPosition(position);
      return true;
    }
    return !leavesPlay(dt, [this, &a, &position] {
      recordPosition(position);
      if (m_game != nullptr) m_game->hitPlayer(a, m_object);
    });
  }
  if (a.getType() == ap_StepTerminal && m_mode == Alive) {
    const int32_t mode = a.getEndMode();
    if (mode == Blink) {
      m_mode = Blink;
      m_countdown = BlinkTime;
      return true;
    }
    if (mode == Release || mode == Stay) {
      m_mode = mode;
      if (m_game != nullptr) m_game->hitObject(m_object);
      return true;
    }
    return !leavesPlay(dt, [] {});
  }
  return true;
}

bool ap_GameObjectDestroyer::reachesPlayer(const ap_AnimData& anim, float position[4]) {
  position[0] = position[1] = position[2] = 0.0f;
  position[3] = 1.0f;
  m3g_Transform t;
  if (m_object != nullptr) m_object->getTransform(&t);
  t.transform(position);
  // The first test has no path yet: it only records where the object is.
  if (!m_lastPositionSet) return false;
  float point[4];
  getAttackPoint(anim, point);
  const float distanceSq = ap_UtilsM3G::pointSegmentDistanceSq2D(m_lastPosition, position, point);
  const float radius = anim.getAttackRadius();
  return radius * radius > distanceSq;
}

void ap_GameObjectDestroyer::recordPosition(const float position[4]) {
  m_lastPositionSet = true;
  for (int i = 0; i < 4; ++i) m_lastPosition[i] = position[i];
}

bool ap_GameObjectDestroyer::attackTest(const ap_AnimData& anim) {
  float position[4];
  const bool reaches = reachesPlayer(anim, position);
  recordPosition(position);
  if (reaches && m_game != nullptr) m_game->hitPlayer(anim, m_object);
  return reaches;
}

void ap_GameObjectDestroyer::getAttackPoint(const ap_AnimData& anim, float out[4]) {
  m3g_Transform player;
  if (m_game != nullptr) m_game->getPlayerWorldTransform(&player);
  out[0] = anim.getTargetOffset(0);
  out[1] = anim.getTargetOffset(1);
  out[2] = anim.getTargetOffset(2);
  out[3] = 1.0f;
  player.transform(out);
}

void ap_GameObjectDestroyer::reset() {
  // Modes 2 and 3 told the game when their TERMINAL animation began, a
  // destroy request when it was carried out: the game hears it once.
  if (m_mode != Release && m_mode != Stay && !m_destroyPending && m_game != nullptr) m_game->hitObject(m_object);
  m_lastPosition[0] = m_lastPosition[1] = m_lastPosition[2] = 0.0f;
  m_lastPosition[3] = 1.0f;
  m_lastPositionSet = false;
  m_countdown = 0;
  m_mode = Alive;
  m_destroyPending = false;
}

void ap_GameObjectDestroyer::saveState(mid_DataOutputStream* out) {
  ap_UtilsRMS::writeVector(out, m_lastPosition);
  out->writeBoolean(m_lastPositionSet);
  out->writeInt(m_countdown);
  out->writeInt(m_mode);
  out->writeBoolean(m_destroyPending);
}

void ap_GameObjectDestroyer::loadState(mid_DataInputStream* in) {
  ap_UtilsRMS::readVector(in, m_lastPosition, 10000.0f);
  m_lastPosition[3] = 1.0f;
  m_lastPositionSet = in->readBoolean();
  m_countdown = ap_UtilsRMS::readInt(in, 0, 10000);
  m_mode = ap_UtilsRMS::readInt(in, Alive, Stay);
  m_destroyPending = in->readBoolean();
}
