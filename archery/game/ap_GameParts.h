#pragma once

// The game root's components: the HUD, the level scene, the arrows with the
// bow, the effects, the flocks, the collision grid, the renderer's camera,
// the player, the cinematic camera and the score popups. The game holds
// each behind the class below, whose operations are the ones the game
// calls; the classes themselves do nothing and answer as a game without
// that service, which is what a test that leaves a component out gets. A
// game is given the real ones, or a test's spies, through ap_GameParts.
#include <cstdint>

#include "ap_LevelData.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_ArrowShot;
struct ap_BowAim;
class ap_GameArrow;
class ap_GameArrowPhysics;
class ap_GameObject;
class ap_GamePlaceholder;
class ap_GameTooltips;
class ap_IGame;
class ap_GameSession;
class ap_GameObjectsWalker;
class m3g_Graphics3D;
class m3g_Node;
class mid_Graphics;
class mid_DataInputStream;
class mid_DataOutputStream;

class ap_GameHUDPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void initAfterListener() {}
  virtual void update(int32_t /*dt*/) {}
  // Draws the HUD over the level.
  virtual void render(m3g_Graphics3D* /*g3d*/) {}
  // The hearts gauge is still moving towards its target.
  virtual bool isHeartsAnimating() { return false; }
  virtual void setHearts(int32_t /*hearts*/) {}
  virtual void showHearts(int32_t /*hearts*/) {}
  virtual void updateProgress() {}
  virtual void showBonusKind(int32_t /*kind*/) {}
  virtual void createTutorial() {}
  virtual bool isTutorialRunning() { return false; }
  virtual void finishTutorial() {}
  virtual void pressMenuButton() {}
  // True when the HUD took the press of pointer 0.
  virtual bool pointerPressed(int32_t /*x*/, int32_t /*y*/) { return false; }
  virtual void pointerReleased(int32_t /*x*/, int32_t /*y*/) {}
  virtual void pointerDragged(int32_t /*x*/, int32_t /*y*/) {}
  virtual void pointerMoved(int32_t /*x*/, int32_t /*y*/) {}
  virtual void pointerPressedElsewhere(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void pointerReleasedElsewhere(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void pointerDraggedElsewhere(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  // Told whether the game is playing, in its menu or paused.
  virtual void saveState(mid_DataOutputStream* /*out*/, bool /*running*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual void release() {}
};

class ap_GameLevelPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update(int32_t /*dt*/) {}
  virtual void resetEmitters() {}
  // Counted, made on the first request; null without a level scene.
  virtual void getPlaceholder(ap_GamePlaceholder** /*out*/, const char16_t* /*name*/) {}
  // Counted: the level world as a node; null without a level scene.
  virtual void getLevelRoot(m3g_Node** /*out*/) {}
  // Counted: the placeholder of that alias hash in the placeholder group
  // filed under the key, or the level's of that name hash for key 0.
  virtual void findGroupPlaceholder(ap_GamePlaceholder** /*out*/, int32_t /*aliasKey*/, int32_t /*groupKey*/) {}
  virtual void getPlaceholderTransform(ap_GamePlaceholder* /*placeholder*/, int32_t /*time*/, m3g_Transform* out) {
    out->setIdentity();
  }
  virtual void renderBoxes(m3g_Graphics3D* /*graphics*/) {}
  virtual void renderEffects(m3g_Graphics3D* /*graphics*/) {}
  virtual void renderRecordBoard(m3g_Graphics3D* /*graphics*/) {}
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
};

// The arrows and the bow that shoots them.
class ap_GameArrowsPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void updateBow(int32_t /*dt*/) {}
  virtual void update(int32_t /*dt*/) {}
  // The trail of the arrow on the bow (the only arrow work while paused).
  virtual void updateTrail(int32_t /*dt*/) {}
  virtual void updatePose(int32_t /*dt*/) {}
  virtual void setBowEnabled(bool /*enabled*/) {}
  virtual void resetBowMode() {}
  virtual void resetAim(int32_t /*pointer*/) {}
  virtual void pointerPressed(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void pointerReleased(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  virtual void pointerDragged(int32_t /*x*/, int32_t /*y*/, int32_t /*pointer*/) {}
  // No bonus mode is active on the bow.
  virtual bool hasNoBonus() { return true; }
  virtual int32_t getBonusShots() { return 0; }
  virtual void applyArrowBonus(int32_t /*kind*/) {}
  virtual bool isObjectTargeted(ap_GameObject* /*object*/) { return false; }
  virtual bool reportsHitWithin(ap_GameObject* /*object*/, int32_t /*dt*/) { return false; }
  // Counted: the arrow of the shot's kind, taken and launched; null here.
  virtual void launchArrow(ap_GameArrow** /*out*/, const ap_ArrowShot& /*shot*/) {}
  virtual void releaseCurrentArrow() {}
  // Counted: a flight of that kind for the prediction; null here.
  virtual void createPhysics(ap_GameArrowPhysics** /*out*/, int32_t /*kind*/) {}
  virtual void getBowCameraTransform(m3g_Transform* out) { out->setIdentity(); }
  virtual void getArrowStartTransform(m3g_Transform* out) { out->setIdentity(); }
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual bool restorePointers() { return true; }
  // The followed arrow, the markers and the arrows on the bow (the bow's
  // camera pre-multiplied by `extra` when `withExtra`); the trails of the
  // bow's and the followed arrow; every other arrow's trail; every other
  // arrow. `view` takes world space to the viewer's.
  virtual void renderArrows(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*view*/, bool /*withExtra*/,
                            const m3g_Transform& /*extra*/, bool /*hideDirection*/) {}
  virtual void renderOverlay(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*view*/, bool /*withExtra*/,
                             const m3g_Transform& /*extra*/) {}
  virtual void renderTrails(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*view*/) {}
  virtual void renderAll(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*view*/) {}
  // The bow's scene, then each kind's arrow node, while no walk stops:
  // false when one did.
  virtual bool walkScenes(ap_GameObjectsWalker* /*walker*/) { return true; }
};

// Effects, flocks and the collision grid: stepped every frame, saved with
// the game.
class ap_GameEffectsPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update(int32_t /*dt*/) {}
  virtual void createEffect(mid_Object** /*out*/, int32_t /*kind*/, const m3g_Transform* /*where*/) {}
  virtual void createEffectNear(mid_Object** /*out*/, int32_t /*kind*/, const m3g_Transform* /*where*/) {}
  // The effect now updating goes back to its pool.
  virtual void releaseCurrentEffect() {}
  virtual void render(m3g_Graphics3D* /*graphics*/) {}
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
};

class ap_GameFlockPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update(int32_t /*dt*/) {}
  virtual void render(m3g_Graphics3D* /*graphics*/) {}
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
};

class ap_GameGridPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update() {}
  virtual void add(ap_GameObject* /*object*/) {}
  virtual void remove(ap_GameObject* /*object*/) {}
  // The canvas frame time of this frame: the samplings step by it.
  virtual void setFrameTime(int32_t /*dt*/) {}
  // Whether the segment meets a static object; the point where it does.
  virtual bool findHit(const float* /*from*/, const float* /*to*/, float* /*out*/) { return false; }
  // What a loosed arrow will hit; without a grid the shot stays as given.
  virtual void predictCollision(const m3g_Transform& /*start*/, const ap_BowAim& /*params*/, ap_ArrowShot* /*shot*/) {}
};

// The game's camera: it follows an arrow or an object, and shakes.
class ap_GameRendererPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update(int32_t /*dt*/) {}
  virtual bool isFollowingArrow() { return false; }
  // Not counted; null when no object is followed.
  virtual ap_GameObject* getFollowedObject() { return nullptr; }
  virtual void setFollowedObject(ap_GameObject* /*object*/) {}
  virtual void getViewTransform(m3g_Transform* out) { out->setIdentity(); }
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual bool restorePointers() { return true; }
  // The arrow the camera chases, or null.
  virtual void setFollowedArrow(ap_GameArrow* /*arrow*/) {}
  // Not counted; null when no arrow is followed.
  virtual ap_GameArrow* getFollowedArrow() { return nullptr; }
  // A full-screen flash of that colour after the player is hit.
  virtual void flash(int32_t /*colour*/) {}
  // Whether a ground box {x, y, width, depth} lies outside the view.
  virtual bool isOutsideView(const float* /*box*/) { return false; }
  // Draws the frame with `transform` in front of the camera; `flag` goes
  // to the game's drawing passes unchanged.
  virtual void render(mid_Graphics* /*graphics*/, const m3g_Transform* /*transform*/, bool /*flag*/) {}
};

class ap_GamePlayerPart : public mid_Object {
 public:
  static constexpr int32_t StartHearts = 10;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update(int32_t /*dt*/) {}
  virtual int32_t getHearts() { return m_hearts; }
  virtual void setHearts(int32_t hearts) { m_hearts = hearts; }
  virtual void updateCanAct() {}
  virtual void setDelay() {}
  virtual void setOffset(float /*x*/) {}
  virtual void getTransform(m3g_Transform* out) { out->setIdentity(); }
  // An attack reached the player: true when it counted (a heart lost).
  virtual bool takeHit(const ap_AnimData& /*anim*/) { return false; }
  // The hurt flash left, 1.0 right after a hit down to 0.
  virtual float getHurtFlash() { return 0.0f; }
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}

 protected:
  int32_t m_hearts = StartHearts;
};

class ap_GameCinematicPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void update(int32_t /*dt*/) {}
  virtual bool isActive() { return false; }
  // The camera is in its following phase (a press may skip it).
  virtual bool isFollowing() { return false; }
  virtual void start(const ap_ScriptGroupData& /*group*/) {}
  // Where the camera stands while a move is active, else null.
  virtual const m3g_Transform* getCameraTransform() { return nullptr; }
  virtual void saveState(mid_DataOutputStream* /*out*/) {}
  virtual void loadState(mid_DataInputStream* /*in*/) {}
  virtual bool restorePointers() { return true; }
};

// The score popups: the app's popups when the game has a font, or nothing.
class ap_GameTooltipsPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ap_GameTooltipsPart() = default;
  // Counted; null gives the stand-in.
  explicit ap_GameTooltipsPart(ap_GameTooltips* tooltips);
  ~ap_GameTooltipsPart() override;
  virtual void update(int32_t dt);
  virtual void showAt(const m3g_Transform& where, int32_t points, int32_t multiplier);
  virtual void showAtNode(const m3g_Transform& where, int32_t points);
  virtual void showKind(const m3g_Transform& where, int32_t kind);
  // Far to near, scaled by their distance from the camera (its transform
  // to world space).
  virtual void render(m3g_Graphics3D* g3d, const m3g_Transform& camera);
  virtual void saveState(mid_DataOutputStream* out);
  virtual void loadState(mid_DataInputStream* in);

 private:
  ap_GameTooltips* m_tooltips = nullptr;
};

// Makes the components of a game. The default makes the real ones;
// each maker writes a counted component into its slot.
class ap_GameParts {
 public:
  virtual ~ap_GameParts() = default;
  // The session of the game being made (not counted), set by the game
  // before it makes its components.
  void setSession(ap_GameSession* session) { m_session = session; }
  ap_GameSession* getSession() const { return m_session; }
  virtual void makeHUD(ap_GameHUDPart** out, ap_IGame* game);
  virtual void makeLevel(ap_GameLevelPart** out, ap_IGame* game);
  virtual void makeArrows(ap_GameArrowsPart** out, ap_IGame* game);
  virtual void makeEffects(ap_GameEffectsPart** out, ap_IGame* game);
  virtual void makeFlock(ap_GameFlockPart** out, ap_IGame* game);
  virtual void makeGrid(ap_GameGridPart** out, ap_IGame* game);
  virtual void makeRenderer(ap_GameRendererPart** out, ap_IGame* game);
  virtual void makePlayer(ap_GamePlayerPart** out, ap_IGame* game);
  virtual void makeCinematic(ap_GameCinematicPart** out, ap_IGame* game);
  virtual void makeTooltips(ap_GameTooltipsPart** out, ap_IGame* game);

 private:
  ap_GameSession* m_session = nullptr;
};
