#pragma once

#include <cstdint>

#include "ap_GameObjectAims.h"
#include "ap_GameShot.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_ArrowShot;
class ap_GameArrowMeshPart;
class ap_GameObject;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Random;

// The flight of one arrow: launched from a shot, stepped under gravity
// with the frame time, optionally homing on an aim point, and turned along
// its velocity. Every live arrow owns one; the collision grid keeps one
// per kind and runs whole flights ahead to predict a shot. World axes: X
// sideways, Y forward, Z up; the arrow flies along its local +Y. Single
// precision throughout, as the prediction and the flight must agree.
class ap_GameArrowPhysics : public ap_ShotFlight {
 public:
  // Units/s^2 along Z.
  static constexpr float Gravity = -4.9f;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The kind's mesh is only held (counted); the flight does not use it.
  explicit ap_GameArrowPhysics(ap_GameArrowMeshPart* mesh = nullptr);
  ~ap_GameArrowPhysics() override;

  void start(const ap_ArrowShot& shot) override;
  void update(int32_t dtMs) override;
  const m3g_Transform& getTransform() const override { return m_transform; }

  // Bends the shot onto a randomised point of the aim so that it is there
  // at the current flight time. Refused (false, shot untouched) when the
  // point needs more than 50 units/s, lies behind the launch direction,
  // needs a speed factor under 0.1 or is less than 2 ahead in Y; with the
  // limit also beyond +-4 sideways and forward or outside -4..2 up. Three
  // numbers of `random` are drawn either way.
  bool aimAt(ap_GameObject* object, ap_GameObjectAim* aim, bool limit, ap_ArrowShot* shot) override;
  // A hit on the aim at the current flight time, the point kept in the
  // aim's own space.
  bool getHitInfo(ap_GameObject* object, ap_GameObjectAim* aim, const float worldPoint[4], ap_ArrowShot* shot) override;
  bool setLevelHit(ap_ArrowShot* shot) override;

  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  int32_t getFlightTime() const override { return m_flightTime; }
  const float* getVelocity() const { return m_velocity; }
  const m3g_Transform& getPositionTransform() const { return m_positionTransform; }
  const ap_GameObjectAimRef& getHomingTarget() const { return m_homingTarget; }
  ap_GameArrowMeshPart* getMesh() const { return m_mesh; }
  // The generator aimAt draws from; null takes the MIDlet's. Not counted.
  void setRandom(mid_Random* random) { m_random = random; }

  // The rotation whose columns 0, 1, 2 are the arrow's X, Y (along the
  // velocity) and Z axes; false for a zero velocity. A vertical flight
  // takes its axes from world X.
  static bool orientAlongVelocity(m3g_Transform* out, const float velocity[4]);

 private:
  void steerToTarget(float dt);
  // The object answers the homing query: free of any parent and in a
  // state that may be aimed at.
  bool isHoming() const;
  mid_Random* random() const;

  float m_gravity = Gravity;
  // Counted.
  ap_GameArrowMeshPart* m_mesh = nullptr;
  int32_t m_flightTime = 0;
  ap_GameObjectAimRef m_homingTarget;
  // Translation only.
  m3g_Transform m_positionTransform;
  float m_velocity[4] = {0, 0, 0, 0};
  m3g_Transform m_transform;
  m3g_Transform m_startTransform;
  mid_Random* m_random = nullptr;
};
