#pragma once

#include <cstdint>

#include "ap_GameParts.h"

class ap_GameEffect;
class ap_GameSession;
class jgp_Pool;
class m3g_Graphics3D;
class mid_Random;

// The short visual effects of a mission: three pooled effects per type,
// the oldest recycled when a fourth starts. Each effect returns itself to
// its pool when it has played (through the game's releaseCurrentEffect,
// which lands in releaseCurrentEffect below while that effect updates).
class ap_GameEffects : public ap_GameEffectsPart {
 public:
  static constexpr int32_t EffectsPerType = 3;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Neither is counted; both must outlive the effects. A null session is
  // the running program's; without its generator the effects keep one of
  // their own.
  explicit ap_GameEffects(ap_IGame* game, ap_GameSession* session = nullptr);
  ~ap_GameEffects() override;

  // Type 10 gives nothing; a type outside 0..10 too (no pool holds it).
  void createEffect(mid_Object** out, int32_t type, const m3g_Transform* where) override;
  // Half a unit nearer the player (-Y in world space), so that a hit
  // effect sits in front of the struck point.
  void createEffectNear(mid_Object** out, int32_t type, const m3g_Transform* where) override;
  void releaseCurrentEffect() override;
  void update(int32_t dt) override;
  void render(m3g_Graphics3D* graphics) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;

  // Not counted.
  jgp_Pool* getPool(int32_t type) const { return m_pools[type]; }
  int32_t getCurrentType() const { return m_currentType; }

 private:
  ap_IGame* m_game;
  // Counted.
  mid_Random* m_random = nullptr;
  jgp_Pool* m_pools[10] = {};
  // Counted while an effect updates.
  ap_GameEffect* m_currentEffect = nullptr;
  int32_t m_currentType = 10;
  int32_t m_updateDepth = 0;
};
