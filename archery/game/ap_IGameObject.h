/*
 * Declares a purely abstract view of a game object, so callers use one without knowing its
 * concrete class. Counted results such as nodes, textures and loaded images are stored in a slot
 * the caller passes, transforms are written into a matrix the caller owns, and small records for
 * animations, aims and routes come back by value. The lookups feed the other calls: the aim record
 * that findAim returns is the kind that getAimTrans and getPartIndex take.
 */
#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "common/com_Interface.h"

// Where these types appear below, it is only as pointers or references, so forward declarations
// are enough and users of the interface are spared the graphics and MIDP headers.
class ap_GameObject;
class ap_GOSContainer;
struct ap_GOSEntry;
class m3g_Appearance;
class m3g_Node;
class m3g_Texture2D;
class m3g_Transform;
class mid_Graphics;
class mid_Object;
class mid_String;

// A game object as its companions, the arrows, the bow, the markers and the
// HUD reach it. Nodes and loads come back counted in the caller's slot.
class ap_IGameObject : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  virtual void getTransform(m3g_Transform* out) = 0;
  virtual ap_ObjectTypeData getTypeData() = 0;
  virtual void getAnimNode(m3g_Node** out, int32_t index) = 0;
  virtual void loadImg(mid_Object** out, const mid_String* name) = 0;
  virtual void loadTex(m3g_Texture2D** out, const mid_String* name) = 0;
  virtual void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture, const mid_String* extra) = 0;
  // Logged and null when missing.
  virtual void findNode(m3g_Node** out, int32_t index, const mid_String* name) = 0;
  virtual void createEffect(mid_Object** out, const m3g_Transform* position, int32_t kind) = 0;
  // Names compare without regard to ASCII case; null (logged) when none.
  virtual ap_AnimData findAnim(int32_t list, const mid_String* name) = 0;
  virtual ap_AimData findAim(const mid_String* name) = 0;
  // Unlike the rest of the interface this hands out the concrete ap_GameObject, so a caller that
  // uses the result needs that class's own header.
  virtual void findObject(ap_GameObject** out, const ap_LevelObjectData& object) = 0;
  virtual void getAimTrans(int32_t index, const ap_AimData& aim, m3g_Transform* out) = 0;
  virtual void getNodeTransform(m3g_Node* node, m3g_Transform* out) = 0;
  virtual int32_t getActiveMesh() = 0;
  virtual int32_t getPoolKind() = 0;
  virtual void getCollisionAppearance(m3g_Appearance** out) = 0;
  virtual bool isOnRoute() = 0;
  virtual ap_AnimData getCurrentAnim() = 0;
  virtual ap_RouteData getCurrentRoute() = 0;
  virtual int32_t getAnimFrame() = 0;
  virtual int32_t findFlag(const mid_String* name) = 0;
  virtual bool isFlagSet(int32_t flag) = 0;
  virtual int32_t getPartIndex(const ap_AimData& aim, int32_t damage) = 0;
  virtual bool isEntryPartOn(const ap_GOSEntry& entry, int32_t part) = 0;
  virtual bool isPartOn(int32_t part) = 0;
  virtual int32_t getPartMode(int32_t part) = 0;
  virtual void advanceProgress(int32_t amount) = 0;
  virtual void getPlayerWorldTransform(m3g_Transform* out) = 0;
  virtual int32_t nextBonusSlot() = 0;
  virtual void renderBonus(mid_Graphics* graphics, int32_t slot, const m3g_Transform* transform) = 0;
  virtual void setBonusValue(int32_t slot, int32_t value) = 0;
  virtual int32_t getScheduleEnd() = 0;
  virtual void addScheduleEntry(const ap_RouteData& route, int32_t step, int32_t end) = 0;
};
