#pragma once

#include <cstdint>

#include "ap_GameObjectsWalker.h"
#include "ap_GameParts.h"
#include "ap_LevelData.h"
#include "m3g/m3g_Transform.h"

class ap_DebugHooks;
class ap_GameArrow;
class ap_GameObject;
class ap_IGame;
class m3g_Background;
class m3g_Fog;
class m3g_Light;
class m3g_World;

// The mission's camera and its view: the player's place shaken while the
// player is hurt, a leashed chase of a followed arrow, a frozen view while
// a hit object is watched, or the cinematic's transform; the screen flash
// after a hit; and the horizontal view test the objects cull by. It draws
// a frame in a fixed order (the fill, the level view, the frame scene of
// the shooting bonus level, the arrows and the bow, the overlay, the
// flash, the 2D layer) under its one white ambient light, and gives the
// level's meshes its fog once, when it is made.
class ap_GameRenderer : public ap_GameRendererPart {
 public:
  static constexpr int32_t FlashTime = 1000;
  static constexpr int32_t GlideTime = 500;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted; it outlives its renderer.
  explicit ap_GameRenderer(ap_IGame* game);
  ~ap_GameRenderer() override;

  void render(mid_Graphics* graphics, const m3g_Transform* transform, bool flag) override;
  // Not counted; null while the level has no fog, or no frame scene.
  m3g_Fog* getFog() const { return m_fog; }
  m3g_World* getFrame() const { return m_frame; }
  m3g_Light* getLight() const { return m_light; }
  m3g_Background* getBackground() const { return m_background; }

  void update(int32_t dt) override;
  bool isFollowingArrow() override { return m_followedArrow != nullptr; }
  ap_GameObject* getFollowedObject() override { return m_followedObject; }
  void setFollowedObject(ap_GameObject* object) override;
  void setFollowedArrow(ap_GameArrow* arrow) override;
  ap_GameArrow* getFollowedArrow() override { return m_followedArrow; }
  void getViewTransform(m3g_Transform* out) override { *out = m_cameraTransform; }
  void flash(int32_t colour) override;
  bool isOutsideView(const float* box) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool restorePointers() override;

  // The eye's place and the two horizontal view slopes: the origin of the
  // camera's parent carried by `parentToLevel` and then by `camera`; with
  // `eye` 1 (left) or 2 (right) and stereo allowed the slopes are turned
  // apart by the stereo angle, else both are `slope`.
  void computeViewSlopes(const m3g_Transform& parentToLevel, const m3g_Transform& camera, float slope, int32_t eye,
                         bool stereoAllowed);
  // The flash's alpha now: 128 right after a hit down to 0.
  int32_t getFlashAlpha() const { return m_flashTime * 128 / FlashTime; }
  int32_t getFlashColour() const { return m_flashColour; }
  int64_t getFollowTime() const { return m_followTime; }
  const m3g_Transform& getPlayerTransform() const { return m_playerTransform; }
  const float* getViewPoint() const { return m_viewPoint; }
  float getRightSlope() const { return m_rightSlope; }
  float getLeftSlope() const { return m_leftSlope; }
  // The debug tools whose free camera the view follows; without them, the
  // canvas's (none outside debug configurations). Not counted.
  void setDebugTools(ap_DebugHooks* tools) { m_debugTools = tools; }
  ap_DebugHooks* getDebugTools() const;
  // The vertical offset of the hurt shake at hurt-flash value x.
  static float shakeOffset(float x);

 private:
  void chase(m3g_Transform* out);

  // All counted.
  m3g_Light* m_light = nullptr;
  m3g_Background* m_background = nullptr;
  m3g_Fog* m_fog = nullptr;
  // Not counted.
  ap_IGame* m_game;
  // Counted.
  ap_GameArrow* m_followedArrow = nullptr;
  int32_t m_savedArrowId = -1;
  int64_t m_followTime = 0;
  // Counted.
  ap_GameObject* m_followedObject = nullptr;
  int32_t m_savedObjectId = -1;
  int32_t m_flashTime = 0;
  int32_t m_flashColour = 0;
  m3g_Transform m_playerTransform;
  m3g_Transform m_cameraTransform;
  const ap_LevelData* m_level = nullptr;
  float m_viewPoint[4] = {0, 0, 0, 1};
  float m_rightSlope = 0.0f;
  float m_leftSlope = 0.0f;
  // Counted; only while the shooting bonus level is played.
  m3g_World* m_frame = nullptr;
  ap_DebugHooks* m_debugTools = nullptr;
};

// Gives the level's meshes the renderer's fog, once: every mesh's first
// appearance shares it, except below a group named "nofog", whose meshes
// get copies of its appearances without fog; objects whose type keeps
// them clear of fog are skipped whole.
class WalkSetFog : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Neither is counted: the walk is shorter than both.
  explicit WalkSetFog(m3g_Fog* fog);
  void begin() override {}
  int32_t visitNode(m3g_Node* node) override;
  int32_t visitObject(ap_GameObject* object) override;

 private:
  m3g_Fog* m_fog;
  int32_t m_noFogKey;
};
