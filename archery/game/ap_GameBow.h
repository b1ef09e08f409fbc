#pragma once

#include <cstdint>

#include "ap_ArrowShot.h"
#include "ap_GameArrowParts.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_IGame;
class m3g_Graphics3D;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_String;

// The optional direction marker in front of the bow: a looping scene.
class ap_GameMarkerDir : public mid_Object {
 public:
  static constexpr int32_t Loop = 1200;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameMarkerDir(ap_IGame* game);
  ~ap_GameMarkerDir() override;
  void update(int32_t dt);
  void render(m3g_Graphics3D* g3d, const m3g_Transform& transform, bool extra);
  int32_t getTime() const { return m_time; }

 private:
  // Counted; null when the scene did not load.
  m3g_Node* m_scene = nullptr;
  int32_t m_time = 0;
};

// The marker that shows the target the marker bonus chose, or a small
// arrow where the shot will go: it appears, loops and hides again when
// what it shows changes.
class ap_GameMarkerTarget : public mid_Object {
 public:
  enum Phase : int32_t { Appearing = 0, Hiding = 1, Looping = 2 };
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The bow's aim is read, not owned; it outlives the marker.
  ap_GameMarkerTarget(ap_IGame* game, const ap_BowAim* bowAim);
  ~ap_GameMarkerTarget() override;
  void update(int32_t dt, bool show);
  void render(m3g_Graphics3D* g3d, const m3g_Transform& transform, const m3g_Transform& view);
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  bool restorePointers() { return m_target.restorePointers(); }

  int32_t getPhase() const { return m_phase; }
  int32_t getTime() const { return m_time; }
  bool isVisible() const { return m_visible; }
  bool hasTarget() const { return m_hasTarget; }
  // Where the marker sits over its target (w 1).
  const float* getTargetPosition() const { return m_targetPosition; }

 private:
  // All counted; null when missing.
  m3g_Node* m_scene = nullptr;
  m3g_Node* m_arrowMarker = nullptr;
  m3g_Node* m_targetMarker = nullptr;
  int32_t m_time = 0;
  bool m_visible = false;
  bool m_hasTarget = false;
  ap_GameObjectAimRef m_target;
  float m_targetPosition[4] = {0, 0, 0, 1.0f};
  const ap_BowAim* m_bowAim;
  int32_t m_phase = Appearing;
};

// The player's bow: turned by the pointer's x, drawn while the pointer is
// pressed and released to shoot. It turns the draw into a shot speed, has
// the game predict and launch each arrow, and carries the bonus modes
// (arrow kind, triple shot, aim marker) for five shots. Its scene is
// animated by time: the draw and release run along 0..1000, the raise
// and lowering of the pose along 1300..2700.
class ap_GameBow : public mid_Object {
 public:
  enum State : int32_t { Idle = 0, Aiming = 1, Releasing = 2 };
  static constexpr float MinTension = 75.0f;
  static constexpr float FullTension = 300.0f;
  static constexpr int32_t BonusShots = 5;
  static constexpr int32_t LoopSound = 73;
  static constexpr int32_t NoSound = 243;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted: it owns the arrows, which own the bow.
  ap_GameBow(ap_IGame* game, const ap_GameArrowServices& services);
  ~ap_GameBow() override;

  void update(int32_t dt);
  void pointerPressed(int32_t x);
  void pointerDragged(int32_t x);
  void pointerReleased(int32_t x);
  // A draw in progress is cancelled.
  void resetAim();
  // Back to idle with an arrow on the string (a loaded game in play).
  void resetMode() { setState(Idle); }
  void setArrowKind(int32_t kind);
  void setTriple();
  void setMarker();
  int32_t getBonusShots() const { return m_bonusShots; }
  // Slot 0 the string, 1 and 2 the triple shot's side arrows.
  void getArrowTransform(int32_t slot, m3g_Transform* out);
  void setRaised(bool raised);
  void setRaisedAtOnce(bool raised);
  void updatePose(int32_t dt);
  void updateTrail(int32_t dt);
  void renderArrowsOnBow(m3g_Graphics3D* g3d, const m3g_Transform& transform);
  void renderTrail(m3g_Graphics3D* g3d, const m3g_Transform& transform);
  void renderMarkerDir(m3g_Graphics3D* g3d, bool extra);
  void renderMarkerTarget(m3g_Graphics3D* g3d, const m3g_Transform& view, bool extra);
  // Counted, one per kind (null entries allowed).
  void setMeshes(ap_GameArrowMeshPart* const meshes[5]);
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  // Not counted; null when the scene did not load.
  m3g_Node* getScene() const { return m_scene; }
  m3g_Node* getArrowNode() const { return m_slotNodes[0]; }
  int32_t getState() const { return m_state; }
  float getTension() const { return m_tension; }
  float getAimAngle() const { return m_aimAngle; }
  // Where the scene's draw/release time line stands.
  int32_t getAnimTime() const { return m_animTime; }
  const ap_BowAim& getAim() const { return m_aim; }
  int32_t getArrowKind() const { return m_aim.kind; }
  bool isTriple() const { return m_triple; }
  bool isMarker() const { return m_marker; }
  bool isReady() const { return m_ready; }
  bool isRaised() const { return m_raised; }
  int32_t getPoseTime() const { return m_poseTime; }
  int32_t getLoopSoundId() const { return m_loopSoundId; }
  int32_t getLoopSoundHandle() const { return m_loopSoundHandle; }
  ap_GameArrowTrailPart* getTrail() const { return m_trail; }
  ap_GameMarkerTarget* getMarkerTarget() const { return m_markerTarget; }

 private:
  void findNode(m3g_Node** out, const char16_t* name);
  void setState(int32_t state);
  void fire();
  void drawStep();
  void setAngle(float degrees);
  void animateTo(float tension);
  void animatePose();
  void updateLoopSound();
  void updateMarkerBonus(int32_t dt);
  float shotSpeed() const;
  bool directionMarkerOn() const;
  void restartTrail();

  ap_IGame* m_game;
  ap_GameArrowServices m_services;
  // All counted; null when missing from the scene.
  m3g_Node* m_scene = nullptr;
  ap_GameArrowMeshPart* m_meshes[5] = {};
  m3g_Node* m_bowDummy = nullptr;
  m3g_Node* m_arrowDummy = nullptr;
  m3g_Node* m_slotNodes[3] = {};
  m3g_Transform m_tipOffset;
  int32_t m_state = Idle;
  m3g_Transform m_baseTransform;
  float m_aimAngle = 0.0f;
  float m_tension = 0.0f;
  int32_t m_animTime = 0;
  ap_BowAim m_aim;
  ap_GameMarkerDir* m_markerDir = nullptr;
  int32_t m_markerTimer = 0;
  ap_GameMarkerTarget* m_markerTarget = nullptr;
  // x in pixels; y 1.0 while pressed.
  float m_pointer[2] = {0, 0};
  float m_drawStartTension = 0.0f;
  float m_targetAngle = 0.0f;
  int32_t m_reserved = 0;
  bool m_ready = true;
  int32_t m_bonusShots = 0;
  bool m_triple = false;
  bool m_marker = false;
  int64_t m_lastInputTime = 0;
  int32_t m_poseTime = 2100;
  bool m_raised = true;
  int32_t m_loopSoundId = NoSound;
  int32_t m_loopSoundHandle = -1;
  ap_GameArrowTrailPart* m_trail = nullptr;
  ap_ArrowShot m_shot;
};
