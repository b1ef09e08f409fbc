#pragma once

#include <cstdint>

#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"

// An effect of the game (a flash, a fire) taken from one of the game's
// pools: its instance id names it in a saved game, and whoever holds it
// may move it while it is taken.
class ap_GameEffect : public jgp_PoolEntity {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameEffect(int32_t kind = 0) : m_kind(kind) {}

  void onTake() override {}
  void onRelease() override {}

  int32_t getKind() const { return m_kind; }
  int32_t getId() const { return m_id; }
  void setId(int32_t id) { m_id = id; }
  const m3g_Transform& getTransform() const { return m_transform; }
  void setTransform(const m3g_Transform& transform) { m_transform = transform; }

 private:
  int32_t m_kind;
  int32_t m_id = -1;
  m3g_Transform m_transform;
};
