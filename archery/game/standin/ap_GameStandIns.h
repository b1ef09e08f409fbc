#pragma once

// The game object's companions that are not built yet: link to a parent
// and destroyer. Each keeps the operations the object calls and answers as
// an object without them would (no attachment, always shown);
// they are replaced by the real companions when those land. They save
// nothing, so a saved object holds only its own and its schedule's fields.
#include <cstdint>

#include "ap_LevelData.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class ap_GameObjectStates;
class ap_IGame;
struct ap_GOSEntry;
class m3g_Graphics3D;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;

// The link to a parent object; the stand-in is never attached.
class ap_GameObjectToParent : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool isAttached() const { return false; }
  // Places the object at its parent; false when it must go.
  bool follow(int32_t /*dt*/) { return true; }
  void clear() {}
  bool restorePointers() { return true; }
  void saveState(mid_DataOutputStream* /*out*/) {}
  void loadState(mid_DataInputStream* /*in*/) {}
};

// Ends objects. The stand-in releases an object whose destroy was
// requested at its next update, tells the game that a released object
// leaves play, and aims attacks at the player.
class ap_GameObjectDestroyer : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ap_GameObjectDestroyer(ap_IGame* game, ap_GameObject* object, ap_GameObjectStates* states)
      : m_game(game), m_object(object), m_states(states) {}
  // False when the object is released.
  bool countdown(int32_t dt);
  // True while the object's sounds are updated.
  bool stateStep(int32_t /*dt*/) { return true; }
  bool isBlinkOn() const { return true; }
  void requestDestroy() { m_destroyPending = true; }
  bool isDestroyPending() const { return m_destroyPending; }
  void attackTest(const ap_AnimData& /*anim*/) {}
  // The player's world transform applied to the anim's target offset.
  void getAttackPoint(const ap_AnimData& anim, float out[4]);
  void reset();
  bool canRestart() const { return true; }
  void saveState(mid_DataOutputStream* /*out*/) {}
  void loadState(mid_DataInputStream* /*in*/) {}

 private:
  ap_IGame* m_game;
  ap_GameObject* m_object;
  ap_GameObjectStates* m_states;
  bool m_destroyPending = false;
};
