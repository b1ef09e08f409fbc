#pragma once

// The game object's companions that are not built yet: behaviour, sounds
// and visual effect. Each keeps the
// operations the object calls and answers as the plain behaviour does (every
// route and animation accepted, no parts, no attachment, always shown);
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

class ap_GameBehaviourBase : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The plain behaviour for every behaviour type.
  static void create(ap_GameBehaviourBase** out, ap_GameObject* object);
  explicit ap_GameBehaviourBase(ap_GameObject* object) : m_object(object) {}

  virtual bool acceptRoute(const ap_RouteData& /*route*/) { return true; }
  virtual bool acceptAnim(const ap_GOSEntry& /*entry*/, const ap_AnimData& /*anim*/) { return true; }
  virtual void onEntryCreated(const ap_GOSEntry* /*previous*/, ap_GOSEntry* /*entry*/) {}
  virtual void onRouteStarted(const ap_RouteData& /*route*/) {}
  virtual int32_t getPartIndex(const ap_AimData& /*aim*/, int32_t /*damage*/) { return -1; }
  virtual int32_t getPartMode(int32_t /*part*/) { return 0; }
  virtual void setLevelObject(const ap_LevelObjectData& /*object*/) {}
  virtual void update(int32_t /*dt*/) {}
  virtual void updateIdle(int32_t /*dt*/) {}
  virtual void render(m3g_Graphics3D* /*g3d*/) {}
  virtual bool isEffectEnabled() { return true; }
  virtual void reset(float /*scale*/, int32_t /*value*/) {}
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual bool restorePointers() { return true; }
  // Whether the behaviour walk visits the type: it has ATTACKING animations.
  virtual bool isBehaviourWalked();

 protected:
  // Not counted: the object owns its behaviour.
  ap_GameObject* m_object;
};

// The object's sounds; the stand-in counts what it is asked to play.
class ap_GameObjectSounds : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void playAnim(const ap_AnimData& /*anim*/) { ++animSounds; }
  void playRange(int32_t /*first*/, int32_t /*last*/) { ++rangeSounds; }
  void stopAll() {}
  void update(int32_t /*dt*/) {}
  void saveState(mid_DataOutputStream* /*out*/) {}
  void loadState(mid_DataInputStream* /*in*/) {}
  int32_t animSounds = 0, rangeSounds = 0;
};

class ap_VisEffBase : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  static void create(ap_VisEffBase** out, int32_t type);
  void attach(m3g_Node* /*node*/) {}
  void update(int32_t /*dt*/, bool /*enabled*/) {}
  void apply() {}
  void saveState(mid_DataOutputStream* /*out*/) {}
  void loadState(mid_DataInputStream* /*in*/) {}
};
