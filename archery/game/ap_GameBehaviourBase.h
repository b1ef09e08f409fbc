#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_IGameObject;
struct ap_GOSEntry;
class m3g_Graphics3D;
class mid_DataInputStream;
class mid_DataOutputStream;

// The rules of an object type on top of its route schedule: it may veto
// routes and animations, map aims to destructible parts, keep and draw
// scene nodes of its own, react to planning and save its own state. The
// plain behaviour (type 0) keeps every default.
class ap_GameBehaviourBase : public mid_Object {
 public:
  // Behaviour types of the object type record.
  enum : int32_t { Plain = 0, Octopus = 1, Tree = 2, Marker = 3, Dragon = 4, DragonGrave = 5, MemPlate = 6 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // By the object type's behaviour type; the plain one for a type outside
  // 0..6.
  static void create(ap_GameBehaviourBase** out, ap_IGameObject* object);
  explicit ap_GameBehaviourBase(ap_IGameObject* object) : m_object(object) {}

  // -1: no part.
  virtual int32_t getPartIndex(const ap_AimData& /*aim*/, int32_t /*damage*/) { return -1; }
  // 0: damage to the part when there is one, else to the hit points; 1:
  // only to a part; 2: to the hit points even when the aim has a part.
  virtual int32_t getPartMode(int32_t /*part*/) { return 0; }
  // Whether the behaviour walk visits the type: it has ATTACKING animations.
  virtual bool isBehaviourWalked();
  virtual bool acceptAnim(const ap_GOSEntry& /*entry*/, const ap_AnimData& /*anim*/) { return true; }
  virtual bool acceptRoute(const ap_RouteData& /*route*/) { return true; }
  virtual void onRouteStarted(const ap_RouteData& /*route*/) {}
  virtual void onEntryCreated(const ap_GOSEntry* /*previous*/, ap_GOSEntry* /*entry*/) {}
  virtual void update(int32_t /*dt*/) {}
  virtual void updateIdle(int32_t /*dt*/) {}
  virtual void render(m3g_Graphics3D* /*g3d*/) {}
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual bool restorePointers() { return true; }
  // The object's visual effect is enabled while this holds.
  virtual bool isEffectEnabled() { return true; }
  virtual void setLevelObject(const ap_LevelObjectData& /*object*/) {}
  virtual void reset(float /*scale*/, int32_t /*index*/) {}

  ap_IGameObject* getObject() const { return m_object; }

 protected:
  // Not counted: the object owns its behaviour.
  ap_IGameObject* m_object;
};
