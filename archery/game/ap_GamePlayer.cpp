/*
 * Keeps the player's hearts, the hurt flash and the rule for when a hit counts. updateCanAct notes
 * when the game takes the camera or gives it back, update runs both countdowns, and takeHit checks
 * the resulting state before it costs a heart. Hearts changed by a hit or a bonus go on to the
 * game's gauge; loadState restores them without telling it.
 */
#include "ap_GamePlayer.h"

#include <algorithm>

#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

com_ClassInfo* ap_GamePlayer::getClassInfo() {
  return com_ClassInfo::define<ap_GamePlayer, ap_GamePlayerPart>("ap_GamePlayer");
}
com_ClassInfo* ap_GamePlayer::getClass() const { return getClassInfo(); }

ap_GamePlayer::ap_GamePlayer(ap_IGame* game, const ap_GameSoundServices& services)
    : m_game(game), m_services(services) {}

void ap_GamePlayer::update(int32_t dt) {
  // The delay stands still while blocked.
  if (!m_blocked && m_canActDelay > 0) m_canActDelay = std::max(m_canActDelay - dt, 0);
  if (m_hurtFlash < 1)
    m_hurtFlash = 0;
  else
    m_hurtFlash -= dt;
}

bool ap_GamePlayer::takeHit(const ap_AnimData& /*anim*/) {
  if (m_blocked || m_canActDelay > 0) return false;
  // A hit that counts restarts the full flash. Hearts stop at 0, and a hit at 0 still returns
  // true.
  m_hurtFlash = HurtTime;
  m_hearts = std::max(m_hearts - 1, 0);
  // Sound and vibration are left out while the update flag is set; the gauge below is told either
  // way.
  if (m_game == nullptr || !m_game->getUpdateFlag()) {
    ap_Midlet* midlet = ap_Midlet::getInstance();
    ap_Sounds* sounds = m_services.sounds != nullptr ? m_services.sounds
                        : midlet != nullptr          ? midlet->getSound()
                                                     : nullptr;
    ap_VibeTonz* vibration = m_services.vibration != nullptr ? m_services.vibration
                             : midlet != nullptr             ? midlet->getVibration()
                                                             : nullptr;
    if (sounds != nullptr) sounds->play(149, 151);
    if (vibration != nullptr) vibration->play(1);
  }
  if (m_game != nullptr) m_game->setGaugeValue(m_hearts);
  return true;
}

void ap_GamePlayer::addHearts() {
  // 8 hearts become 10, the most loadState accepts; 9 would become 11, so nothing is added.
  if (m_hearts > 8) return;
  m_hearts += 2;
  if (m_game != nullptr) m_game->setGaugeValue(m_hearts);
}

void ap_GamePlayer::setOffset(float x) {
  // Starting from identity makes x absolute: repeated calls do not add up.
  m_transform.setIdentity();
  m_transform.postTranslate(x * -5.5f, 0.0f, 0.0f);
}

void ap_GamePlayer::updateCanAct() {
  const bool blocked = m_game != nullptr && (m_game->isCameraFollowing() || m_game->isCinematicActive());
  // Without this test the delay would start over at every unblocked call.
  if (blocked == m_blocked) return;
  m_blocked = blocked;
  if (!blocked) m_canActDelay = CanActDelay;
}

void ap_GamePlayer::saveState(mid_DataOutputStream* out) {
  // A flash that ran below 0 in the last update is no flash; written as
  // it is, the loader would refuse the whole game.
  out->writeInt(std::max(m_hurtFlash, 0));
  out->writeInt(m_hearts);
  ap_UtilsRMS::writeTransform(out, &m_transform);
  out->writeBoolean(m_blocked);
  out->writeInt(m_canActDelay);
}

void ap_GamePlayer::loadState(mid_DataInputStream* in) {
  m_hurtFlash = ap_UtilsRMS::readInt(in, 0, HurtTime);
  m_hearts = ap_UtilsRMS::readInt(in, 0, StartHearts);
  ap_UtilsRMS::readTransform(in, &m_transform, 10000.0f);
  m_blocked = in->readBoolean();
  m_canActDelay = ap_UtilsRMS::readInt(in, 0, CanActDelay);
}
