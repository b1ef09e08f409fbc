#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_StringBuffer;

// Hangs a game object on a gun node of another (a projectile on its
// shooter) so that it follows the node and plays its attach clip: forwards
// while the parent keeps the animation it had when the object was
// attached, backwards after the parent changed it (when the parent's type
// drops on a change), until the object is let go at the clip's start.
class ap_GameObjectToParent : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Not counted: the owner owns its link.
  explicit ap_GameObjectToParent(ap_GameObject* owner);
  ~ap_GameObjectToParent() override;

  // Attaches to the parent's gun of that name and places the owner once;
  // the answer of that first follow. A parent that hangs on the owner,
  // directly or through others, is refused.
  bool attach(ap_GameObject* parent, const char16_t* gunName);
  bool isAttached() const { return m_parent != nullptr; }
  // Counted.
  void getParent(ap_GameObject** out) const;
  void getParentNode(m3g_Node** out) const;
  void detach();
  // Places the owner at the gun and steps its attach clip; false when the
  // owner must be released.
  bool follow(int32_t dt);
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  // After every object was loaded: finds the saved parent, its gun and
  // the animation it had; false when one of them is gone.
  bool restorePointers();
  void describe(mid_StringBuffer* text);
  int32_t getCounter() const { return m_counter; }

 private:
  ap_GameObject* m_owner;
  // Both counted.
  ap_GameObject* m_parent = nullptr;
  m3g_Node* m_gunNode = nullptr;
  ap_AnimData m_attachAnim;
  int32_t m_savedParentId = -1;
  int32_t m_savedGunKey = 0;
  int32_t m_savedAnimList = -1;
  int32_t m_savedAnimIndex = -1;
  // Milliseconds played of the attach clip.
  int32_t m_counter = 0;
};
