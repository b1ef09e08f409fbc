#pragma once

#include <cstdint>

#include "ap_GameObjectSounds.h"
#include "ap_GameParts.h"
#include "m3g/m3g_Transform.h"

class ap_IGame;

// The archer's side of a mission: the hearts, the hurt flash after a hit,
// the player's place in the world, and the rule that hits do not count
// while the game has taken the camera and for a second after.
class ap_GamePlayer : public ap_GamePlayerPart {
 public:
  static constexpr int32_t HurtTime = 500;
  static constexpr int32_t CanActDelay = 1000;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted; it outlives its player. Null services are
  // the MIDlet's.
  explicit ap_GamePlayer(ap_IGame* game, const ap_GameSoundServices& services = ap_GameSoundServices());

  void update(int32_t dt) override;
  bool takeHit(const ap_AnimData& anim) override;
  void setDelay() override { m_hurtFlash = HurtTime; }
  void setOffset(float x) override;
  void updateCanAct() override;
  float getHurtFlash() override { return static_cast<float>(m_hurtFlash) / 500.0f; }
  // Two more hearts fit: fewer than 9.
  bool canAddHearts() { return m_hearts < 9; }
  // Two hearts more when they fit; the HUD's gauge follows.
  void addHearts();
  void getTransform(m3g_Transform* out) override { *out = m_transform; }
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;

  bool isBlocked() const { return m_blocked; }
  int32_t getCanActDelay() const { return m_canActDelay; }

 private:
  m3g_Transform m_transform;
  ap_IGame* m_game;
  int32_t m_hurtFlash = 0;
  bool m_blocked = false;
  int32_t m_canActDelay = 0;
  ap_GameSoundServices m_services;
};
