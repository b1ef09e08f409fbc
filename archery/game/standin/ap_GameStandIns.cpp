#include "standin/ap_GameStandIns.h"

#include "ap_GameObject.h"
#include "ap_IGame.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"

com_ClassInfo* ap_GameObjectToParent::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectToParent, mid_Object>("ap_GameObjectToParent");
}
com_ClassInfo* ap_GameObjectToParent::getClass() const { return getClassInfo(); }

com_ClassInfo* ap_GameObjectDestroyer::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectDestroyer, mid_Object>("ap_GameObjectDestroyer");
}
com_ClassInfo* ap_GameObjectDestroyer::getClass() const { return getClassInfo(); }

bool ap_GameObjectDestroyer::countdown(int32_t /*dt*/) {
  if (!m_destroyPending) return true;
  if (m_game != nullptr) m_game->destroyObject();
  return false;
}

void ap_GameObjectDestroyer::getAttackPoint(const ap_AnimData& anim, float out[4]) {
  m3g_Transform player;
  if (m_game != nullptr) m_game->getPlayerWorldTransform(&player);
  float p[4] = {anim.getTargetOffset(0), anim.getTargetOffset(1), anim.getTargetOffset(2), 1.0f};
  player.transform(p);
  for (int i = 0; i < 4; ++i) out[i] = p[i];
}

void ap_GameObjectDestroyer::reset() {
  // A requested destroy leaves play without the game's notice.
  if (!m_destroyPending && m_game != nullptr) m_game->hitObject(m_object);
  m_destroyPending = false;
}
