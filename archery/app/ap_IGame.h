#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "common/com_Interface.h"

class ap_ArrowShot;
struct ap_BowAim;
class ap_GameArrow;
class ap_GameObject;
class ap_GameObjectAim;
class ap_GameObjectsWalker;
class ap_GamePlaceholder;
class ap_GOSContainer;
class ap_GameObjectAim;
class ap_ShotFlight;

class jgp_RasterFont;
class m3g_Appearance;
class m3g_Camera;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Texture2D;
class m3g_Transform;
class mid_Graphics;
class mid_Object;
class mid_DataInputStream;
class mid_DataOutputStream;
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
  // Counted: the live object the auto-aim chooses within the cone (half
  // angle in degrees) about the view's forward axis, with its aim point;
  // null and no aim when none scores above 0.
  virtual void findAimedObject(ap_GameObject** /*out*/, const m3g_Transform& /*view*/, float /*coneDegrees*/,
                               ap_GameObjectAim** aim) {
    *aim = nullptr;
  }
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
  // The player's hurt flash left, 1.0 right after a hit down to 0.
  virtual float getPlayerHurtFlash() { return 0.0f; }
  // The running cinematic's camera transform; false when none runs.
  virtual bool getCinematicTransform(m3g_Transform* /*out*/) { return false; }
  // Where arrows leave the bow, in the player's space.
  virtual void getArrowStartTransform(m3g_Transform* /*out*/) {}
  // The HUD's hearts gauge shows that many hearts.
  virtual void setGaugeValue(int32_t /*hearts*/) {}
  virtual void applyBonus(ap_GameObject* /*object*/, const ap_AnimData& /*anim*/) {}
  virtual int32_t nextBonusSlot(ap_GameObject* /*object*/) { return -1; }
  virtual void renderBonus(mid_Graphics* /*graphics*/, int32_t /*slot*/, const m3g_Transform* /*transform*/) {}
  virtual void setBonusValue(ap_GameObject* /*object*/, int32_t /*slot*/, int32_t /*value*/) {}
  // Some arrow in flight targets the object.
  virtual bool walkArrows(ap_GameObject* /*object*/) { return false; }
  // Some arrow reports a hit it registered on the object within the next
  // `dt` ms of its flight, so within this frame (objects update first).
  virtual bool awaitsArrowHit(ap_GameObject* /*object*/, int32_t /*dt*/) { return false; }
  // The frame's update flag: object sounds are skipped while it is set.
  virtual bool getUpdateFlag() { return false; }
  // The renderer's culling test of an x/y extent {x, y, width, height}.
  virtual bool isOutsideView(const float* /*extent*/) { return false; }
  virtual void getCollisionAppearance(m3g_Appearance** /*out*/) {}
  virtual void createEffect(mid_Object** /*out*/, int32_t /*kind*/, const m3g_Transform* /*transform*/) {}
  // The effect that is updating asks to go back to its pool.
  virtual void releaseCurrentEffect() {}

  // The mission's state: 0 playing, 1 won, 2 lost, 3 and 4 a bonus stage
  // reached, 5 the in-game menu asked for, 6 paused, 7 a tutorial page.
  virtual void setGameState(int32_t /*state*/) {}
  virtual int32_t getGameState() { return 0; }
  // Counted: the level's placeholder of that name, made on first request.
  virtual void getPlaceholder(ap_GamePlaceholder** /*out*/, const char16_t* /*name*/) {}
  // The level script: a group completed, a group's camera move starts.
  virtual void onScriptItemDone(const ap_ScriptGroupData& /*group*/) {}
  virtual void startCinematic(const ap_ScriptGroupData& /*group*/) {}
  virtual int32_t getProgress() { return 0; }
  virtual int32_t getProgressMax() { return 0; }
  virtual void walkObjects(ap_GameObjectsWalker* /*walker*/) {}
  // The live objects of the types whose behaviour the walk visits.
  virtual void walkBehaviourObjects(ap_GameObjectsWalker* /*walker*/) {}
  // Counted: a new flight simulator of the arrow kind 0..4, or null.
  virtual void createShot(ap_ShotFlight** /*out*/, int32_t /*kind*/) {}
  virtual bool isCinematicActive() { return false; }
  // The camera follows an arrow or an object.
  virtual bool isCameraFollowing() { return false; }
  // Scores and rewards, each with its popup at the place given.
  virtual void addScore(const m3g_Transform* /*where*/, int32_t /*points*/) {}
  virtual void resetSuccessiveHits() {}
  virtual bool canAddHearts() { return false; }
  virtual void addHearts(const m3g_Transform* /*where*/) {}
  // No bonus mode is active on the bow.
  virtual bool canShoot() { return false; }
  virtual void applyArrowBonus(const m3g_Transform* /*where*/, int32_t /*kind*/) {}
  // The mission time shown to the player, ms.
  virtual int32_t getShownTime() { return 0; }
  // The bow's remaining bonus shots (0..5).
  virtual int32_t getBowState() { return 0; }
  // The player's sideways offset, -1..1.
  virtual void setPlayerOffset(float /*x*/) {}
  // Lets go of the bow's pointers, as if released.
  virtual void resetBowAim() {}
  // Re-evaluates whether the player may act.
  virtual void updatePlayerCanAct() {}
  // Counted: the level script's group object playing that group record.
  virtual void findScriptGroup(mid_Object** /*out*/, const ap_ScriptGroupData& /*group*/) {}

  // The arrows and the bow. A game without a collision grid predicts
  // nothing (the shot flies as the bow aimed it); one without arrows
  // launches nothing and follows no arrow.
  virtual void predictCollision(const m3g_Transform* /*start*/, ap_BowAim* /*aim*/, ap_ArrowShot* /*shot*/) {}
  // Counted: the arrow taken for the shot and launched, or null.
  virtual void launchArrow(ap_GameArrow** /*out*/, const ap_ArrowShot* /*shot*/) {}
  // The arrow the arrows' update walk is at goes back to its pool.
  virtual void releaseCurrentArrow() {}
  virtual void stopFollowingArrow(ap_GameArrow* /*arrow*/) {}
  // Counted; null when the camera follows no arrow.
  virtual void getFollowedArrow(ap_GameArrow** /*out*/) {}
  // An arrow reached its predicted hit.
  virtual void processArrowHit(ap_GameArrow* /*arrow*/, const ap_ArrowShot* /*shot*/) {}
  // Where the bow's camera stands: the arrows' base times the player's
  // transform.
  virtual void getBowCameraTransform(m3g_Transform* /*out*/) {}
  // The player's own transform (its sideways offset).
  virtual void getPlayerTransform(m3g_Transform* /*out*/) {}
  // Pointer events past the owner's first-play guard, as the player's
  // own would arrive: the tutorial's demonstration drives the bow with them.
  virtual void pointerPressed(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void pointerReleased(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void pointerDragged(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}

  // What the game's renderer walks and draws through. The level's world,
  // then (unless that walk stopped) the bow's and arrows' scenes and every
  // pooled object, each walk begun once.
  virtual void walkLevel(ap_GameObjectsWalker* /*walker*/) {}
  // Counted: the level's camera, or null.
  virtual void getCamera(m3g_Camera** /*out*/) {}
  // The drawing passes, in the renderer's order: the level view (the
  // level, objects, flocks, effects and arrows in flight, `view` taking
  // world space to the player's), the followed arrow and the bow, the
  // overlay (trails, popups; `view` the inverse camera), then the 2D
  // layer. `flag` is the owner's (its menu is drawn over the game) and
  // `extra` the transform it put in front of the camera.
  virtual void render3D(m3g_Graphics3D* /*g3d*/, const m3g_Transform* /*view*/, bool /*flag*/) {}
  virtual void renderArrows(m3g_Graphics3D* /*g3d*/, const m3g_Transform* /*view*/, bool /*flag*/,
                            const m3g_Transform* /*extra*/) {}
  virtual void renderOverlay3D(m3g_Graphics3D* /*g3d*/, const m3g_Transform* /*view*/, bool /*flag*/,
                               const m3g_Transform* /*extra*/) {}
  virtual void render2D(mid_Graphics* /*graphics*/) {}

  // What the owner of a mission (the in-game menu) calls: a frame of the
  // running game (the update flag is true on the first frame of a new
  // game), a frame while the menu is shown, the pointer events and the
  // menu key, and the saved game with its references resolved after a load.
  virtual void update(int32_t /*dt*/, bool /*updateFlag*/) {}
  virtual void updateIdle(int32_t /*dt*/) {}
  // While the owner's view moves into (aim allowed) or out of the game;
  // overlay once the move has run long enough to show the HUD.
  virtual void updateMenuTransition(int32_t /*dt*/, bool /*aimAllowed*/, bool /*overlay*/) {}
  // Draws the mission with the camera moved by `transform`; overlay while
  // the owner's menu is drawn over it.
  virtual void paint(mid_Graphics* /*graphics*/, const m3g_Transform* /*transform*/, bool /*overlay*/) {}
  virtual void handlePointerPressed(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void handlePointerReleased(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void handlePointerDragged(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void handlePointerMoved(int32_t /*x*/, int32_t /*y*/) {}
  virtual void pressMenuButton() {}
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual bool restorePointers() { return false; }
};

// Makes the game of a mission. The game lives in a layer above the app, so
// the program installs the maker at start; without one no game is made.
class ap_GameFactory {
 public:
  // Writes a counted game into the slot.
  using Maker = void (*)(ap_IGame** out, const ap_LevelData* level, bool tutorial);
  static void set(Maker maker) { slot() = maker; }
  static bool isSet() { return slot() != nullptr; }
  static void make(ap_IGame** out, const ap_LevelData* level, bool tutorial) {
    if (slot() != nullptr) slot()(out, level, tutorial);
  }

 private:
  // Out of line: the app and the game both reach it, and one slot serves
  // them.
  static Maker& slot();
};
