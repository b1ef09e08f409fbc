/*
 * Plays the sounds and vibrations of one game object. The constructor loads the ids named by the
 * type's animations, aims, own range and idle range, and the destructor walks the same ranges to
 * unload them. Each update moves the emitter to the object and, while the object idles or moves on
 * its route, counts down to the next idle sound. A starting animation either cries out at a fixed
 * spot, starts a sound remembered in m_continuous, or plays once at the emitter. That remembered
 * id is all that is saved, and after loadState it sounds again only through restartContinuous.
 */
#include "ap_GameObjectSounds.h"

#include "ap_IGameObject.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_SoundEmitter.h"
#include "ap_Sounds.h"
#include "ap_Types.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

constexpr int32_t Idle = 0, Moving = 1, Dying = 5;

// A range the sound table can play: neither end is the "none" id and it
// does not run backwards.
bool playable(int32_t first, int32_t last) {
  // A single id is a range too: 40 to 40 plays, 41 to 40 does not.
  return first != ap_GameObjectSounds::NoSound && last != ap_GameObjectSounds::NoSound && last >= first;
}

}  // namespace

com_ClassInfo* ap_GameObjectSounds::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectSounds, mid_Object>("ap_GameObjectSounds");
}
com_ClassInfo* ap_GameObjectSounds::getClass() const { return getClassInfo(); }

ap_Sounds* ap_GameObjectSounds::sounds() const {
  if (m_services.sounds != nullptr) return m_services.sounds;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getSound() : nullptr;
}

ap_VibeTonz* ap_GameObjectSounds::vibration() const {
  if (m_services.vibration != nullptr) return m_services.vibration;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getVibration() : nullptr;
}

int32_t ap_GameObjectSounds::randomInt(int32_t n) const {
  mid_Random* random = m_random;
  if (random == nullptr && ap_Midlet::getInstance() != nullptr) random = ap_Midlet::getInstance()->getRandom();
  // Without a generator, or with nothing to choose from, the answer is 0, so a caller that adds it
  // to a first id gets that first id.
  return random != nullptr && n > 0 ? random->nextInt(n) : 0;
}

template <class F>
void ap_GameObjectSounds::forEachLoadedId(F visit) const {
  const auto range = [&visit](int32_t first, int32_t last) {
    if (!playable(first, last)) return;
    for (int32_t id = first; id <= last; ++id) visit(id);
  };
  for (int32_t type = 0; type < 7; ++type)
    for (int32_t i = 0; i < m_type.getNumAnims(type); ++i) {
      const ap_AnimData anim = m_type.getAnim(type, i);
      range(anim.getSoundFirst(), anim.getSoundLast());
    }
  for (int32_t i = 0; i < m_type.getNumAims(); ++i)
    range(m_type.getAim(i).getSoundFirst(), m_type.getAim(i).getSoundLast());
  range(m_type.getSoundFirst(), m_type.getSoundLast());
}

ap_GameObjectSounds::ap_GameObjectSounds(ap_IGameObject* owner, const ap_GameSoundServices& services,
                                         mid_Random* random)
    : m_owner(owner), m_type(owner->getTypeData()), m_services(services), m_random(random) {
  com_store(&m_emitter, new ap_SoundEmitter(services.sounds));
  ap_Sounds* service = sounds();
  if (service != nullptr) forEachLoadedId([service](int32_t id) { service->load(id); });
  const ap_ObjectSoundData idle = m_type.getIdleSound();
  if (idle) {
    if (service != nullptr) service->loadRange(idle.getFirst(), idle.getLast());
    const ap_IntRange pause{idle.getPauseMin(), idle.getPauseMax()};
    m_idleCountdown = pause.getRandom(m_random);
  }
}

ap_GameObjectSounds::~ap_GameObjectSounds() {
  ap_Sounds* service = sounds();
  if (service != nullptr) {
    forEachLoadedId([service](int32_t id) { service->unload(id); });
    const ap_ObjectSoundData idle = m_type.getIdleSound();
    if (idle) service->unloadRange(idle.getFirst(), idle.getLast());
  }
  com_clear(&m_emitter);
}

void ap_GameObjectSounds::update(int32_t dt) {
  m3g_Transform where;
  m_owner->getTransform(&where);
  // Before the early returns below, so the emitter follows the object even when no idle sound is
  // due.
  m_emitter->setTransform(&where);
  const ap_ObjectSoundData idle = m_type.getIdleSound();
  if (!idle || !m_owner->isOnRoute()) return;
  const int32_t type = m_owner->getCurrentAnim().getType();
  if (type != Idle && type != Moving) return;
  // The count stands still while the object does anything else. The sound starts one update after
  // the count falls below zero: with 30 left and frames of 50, this update leaves -20 and the next
  // one plays.
  if (m_idleCountdown >= 0) {
    m_idleCountdown -= dt;
    return;
  }
  const int32_t handle = m_emitter->play(idle.getFirst(), idle.getLast());
  const ap_IntRange pause{idle.getPauseMin(), idle.getPauseMax()};
  ap_Sounds* service = sounds();
  // The pause runs from the end of the sound just started: a duration of 900 and a pause of 2000
  // give 2900.
  m_idleCountdown = pause.getRandom(m_random) + (service != nullptr ? service->getDuration(handle) : 0);
}

void ap_GameObjectSounds::playAnimSound(const ap_AnimData& anim) {
  if (m_owner->getPoolKind() == 1) m_emitter->stopAll();
  if (m_continuous != NoSound) {
    m_emitter->stopAll();
    m_continuous = NoSound;
  }
  ap_Sounds* service = sounds();
  const int32_t first = anim.getSoundFirst(), last = anim.getSoundLast();
  // Stays -1 for a continuous sound, so its vibration is drawn at random below instead of being
  // paired with the sound.
  int32_t handle = -1;
  if (anim.getType() == Dying) {
    // At the spot of the fall, not at the emitter, so the cry stays there
    // while the object falls or leaves play.
    m3g_Transform where;
    m_owner->getTransform(&where);
    const float position[3] = {*where.get(3), *where.get(7), *where.get(11)};
    if (service != nullptr) handle = service->playAtPosition(first, last, position);
  } else if (anim.isContinuous()) {
    if (playable(first, last)) {
      const int32_t id = first + randomInt(last - first + 1);
      const int32_t loop = m_emitter->playSound(id);
      if (service != nullptr && loop >= 0) m_continuous = service->getSoundId(loop);
      // Keeps the recorded id within 0 to NoSound, the range loadState accepts.
      if (m_continuous < 0 || m_continuous > NoSound) m_continuous = NoSound;
    }
  } else {
    handle = m_emitter->play(first, last);
  }
  const int32_t vibeFirst = anim.getVibeFirst(), vibeLast = anim.getVibeLast();
  if (vibeFirst == NoVibration || vibeLast == NoVibration) return;
  const int32_t n = vibeLast - vibeFirst + 1;
  const int32_t played = service != nullptr && handle >= 0 ? service->getSoundId(handle) : NoSound;
  int32_t pattern = vibeFirst;
  // Ranges of equal length pair up one to one: with sounds 20 to 22 and patterns 4 to 6, sound 21
  // gives pattern 4 + (21 - 20) = 5. Otherwise the pattern is random, or the first one if the
  // range runs backwards.
  if (last - first + 1 == n && played != NoSound)
    pattern = vibeFirst + (played - first);
  else if (vibeLast >= vibeFirst)
    pattern = vibeFirst + randomInt(n);
  ap_VibeTonz* vibes = vibration();
  if (vibes != nullptr) vibes->play(pattern);
}

void ap_GameObjectSounds::playFreezeSound() { m_emitter->play(FreezeFirst, FreezeLast); }

void ap_GameObjectSounds::playShatterSound() { m_emitter->play(m_type.getSoundFirst(), m_type.getSoundLast()); }

// Unlike stopAll, this also forgets the continuous sound, so a later restartContinuous plays
// nothing.
void ap_GameObjectSounds::reset() {
  m_emitter->stopAll();
  m_continuous = NoSound;
}

void ap_GameObjectSounds::stopAll() { m_emitter->stopAll(); }

void ap_GameObjectSounds::saveState(mid_DataOutputStream* out) { out->writeInt(m_continuous); }

void ap_GameObjectSounds::loadState(mid_DataInputStream* in) { m_continuous = ap_UtilsRMS::readInt(in, 0, NoSound); }

void ap_GameObjectSounds::restartContinuous() {
  if (m_continuous == NoSound) return;
  const int32_t loop = m_emitter->playSound(m_continuous);
  ap_Sounds* service = sounds();
  // If nothing started, the recorded id stays as it was and the next save still holds it.
  if (service != nullptr && loop >= 0) m_continuous = service->getSoundId(loop);
}
