#pragma once

#include <cstdint>

#include "ap_MenuItems.h"
#include "midp/mid_Object.h"

class m3g_Fog;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Transform;
class m3g_World;

// The animated title logo, a 7-second scene with fog played behind a menu
// in its first-appearance state. From 6200 ms on (the final part) the two
// logo nodes stay in their pose while the rest of the scene plays on. The
// first play after the game records were reset cannot be skipped; reaching
// the final part records that it was seen.
class ap_MenuIntro : public mid_Object {
 public:
  static constexpr int32_t Length = 7000;
  static constexpr int32_t FinalPart = 6200;

  explicit ap_MenuIntro(m3g_World* world);
  ~ap_MenuIntro() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void update(int32_t dt);
  void skip();
  void paint(m3g_Graphics3D* g3d, m3g_Transform* transform);
  bool isPlaying() const { return !m_anim.finished; }

  const ap_AnimInterval& getAnim() const { return m_anim; }
  bool isFrozen() const { return m_frozen; }
  int32_t getFrozenTime() const { return m_frozenTime; }
  // Not counted.
  m3g_World* getWorld() const { return m_world; }
  m3g_Node* getLogo(bool up) const { return up ? m_upLogo : m_downLogo; }
  m3g_Fog* getFog() const { return m_fog; }

 private:
  void applyFog(m3g_Node* node, m3g_Fog* fog, int32_t noFogId);
  void setMeshBlending(const char16_t* name, int32_t blending);

  m3g_World* m_world = nullptr;
  m3g_Node* m_dummyDown = nullptr;
  m3g_Node* m_dummyUp = nullptr;
  m3g_Node* m_downLogo = nullptr;
  m3g_Node* m_upLogo = nullptr;
  m3g_Fog* m_fog = nullptr;
  ap_AnimInterval m_anim;
  bool m_frozen = false;
  int32_t m_frozenTime = 0;
};
