#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "common/com_Interface.h"

class ap_GameObject;
class ap_GameObjectsWalker;
class ap_GamePlaceholder;
class ap_GOSContainer;
class jgp_RasterFont;
class m3g_Appearance;
class m3g_Node;
class m3g_Texture2D;
class m3g_Transform;
class mid_Graphics;
class mid_Object;
class mid_String;

// The running game as its score popups and game objects reach it. The
// game objects live above the app; the game root implements this.
//
// The operations after the first three answer, by default, as a game
// without the service would: nothing found or loaded (the caller's empty
// slot stays empty), no hit, the condition holds. A game root overrides
// what it has.
class ap_IGame : public com_Interface {
 public:
  // A cached scene of the game's resource cache, or null.
  virtual void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
                       const mid_String* texture2) = 0;
  // The font of the score popups, or null.
  virtual void getAuxObject(jgp_RasterFont** out) = 0;
  // True only while level 14 is being played.
  virtual bool getCurLevel() = 0;

  // Not counted: the canvas owns the level.
  virtual const ap_LevelData* getLevelData() { return nullptr; }
  virtual void getLevelRoot(m3g_Node** /*out*/) {}
  // A cached texture or image of the resource cache, or null.
  virtual void loadTex(m3g_Texture2D** /*out*/, const mid_String* /*name*/) {}
  virtual void loadImg(mid_Object** /*out*/, const mid_String* /*name*/) {}
  // The placeholder's transform at that time of its animation.
  virtual void getPlaceholderTransform(ap_GamePlaceholder* /*placeholder*/, int32_t /*time*/, m3g_Transform* /*out*/) {}
  // Counted; the placeholder of that name within the entity's group (the
  // level's when the entity is null), or null.
  virtual void findGroupPlaceholder(ap_GamePlaceholder** /*out*/, int32_t /*nameHash*/,
                                    const ap_ScriptEntityData& /*entity*/) {}
  // The player's transform times the camera's.
  virtual void getPlayerWorldTransform(m3g_Transform* /*out*/) {}
  // Whether the segment meets the level; the point where it does.
  virtual bool findHit(const float* /*from*/, const float* /*to*/, float* /*hitPoint*/) { return false; }
  // All required flags set and no forbidden one.
  virtual bool checkFlagCondition(const ap_FlagConditionData& /*condition*/) { return true; }
  virtual int32_t findFlag(const mid_String* /*name*/) { return -1; }
  virtual bool isFlagSet(int32_t /*flag*/) { return false; }
  virtual void advanceProgress(int32_t /*amount*/) {}

  // The live objects: made for a level object (null when none is free),
  // the population's object under visit released, the live object played
  // by a level object.
  virtual void createObject(ap_GameObject** /*out*/, const ap_LevelObjectData& /*object*/,
                            const ap_ScriptEntityData& /*entity*/) {}
  virtual void destroyObject() {}
  virtual void findObject(ap_GameObject** /*out*/, const ap_LevelObjectData& /*object*/) {}
  // Counted: the population's shared state objects.
  virtual void getCurrentObject(ap_GOSContainer** /*out*/) {}
  virtual void objectStarted(ap_GameObject* /*object*/) {}
  // The object leaves play.
  virtual void hitObject(ap_GameObject* /*object*/) {}
  virtual void createBullet(ap_GameObject* /*shooter*/, const ap_AnimData& /*anim*/) {}
  virtual void spawnEntityObject(ap_GameObject* /*shooter*/, const ap_AnimData& /*anim*/) {}
  virtual void setPlayerDelay() {}
  // An attack reached the player.
  virtual void hitPlayer(const ap_AnimData& /*anim*/, ap_GameObject* /*object*/) {}
  virtual void applyBonus(ap_GameObject* /*object*/, const ap_AnimData& /*anim*/) {}
  virtual int32_t nextBonusSlot(ap_GameObject* /*object*/) { return -1; }
  virtual void renderBonus(mid_Graphics* /*graphics*/, int32_t /*slot*/, const m3g_Transform* /*transform*/) {}
  virtual void setBonusValue(ap_GameObject* /*object*/, int32_t /*slot*/, int32_t /*value*/) {}
  // Some arrow in flight targets the object.
  virtual bool walkArrows(ap_GameObject* /*object*/) { return false; }
  // The frame's update flag: object sounds are skipped while it is set.
  virtual bool getUpdateFlag() { return false; }
  // The renderer's culling test of an x/y extent {x, y, width, height}.
  virtual bool isOutsideView(const float* /*extent*/) { return false; }
  virtual void getCollisionAppearance(m3g_Appearance** /*out*/) {}
  virtual void createEffect(mid_Object** /*out*/, int32_t /*kind*/, const m3g_Transform* /*transform*/) {}
};
