#pragma once

#include <cstdint>

#include "ap_GameObjectAims.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class ap_GameObjectAim;

// What the bow hands over when an arrow leaves it: the object and aim the
// player aimed at (or none), the draw speed and the arrow kind 0..4.
struct ap_ShotParams {
  ap_GameObjectAimRef aim;
  float speed = 0.0f;
  int32_t kind = 0;
};

// One shot and its predicted outcome, filled by the collision grid's
// prediction before the arrow flies a single frame.
struct ap_ShotRecord {
  // The flight ends on the level (ground), not on an object, at hitTime.
  bool hitsLevel = false;
  ap_GameObjectAimRef hitTarget;
  ap_GameObjectAimRef homingTarget;
  m3g_Transform startTransform;
  // The arrow at the predicted hit or closest approach.
  m3g_Transform hitTransform;
  float speed = 0.0f;
  float launchSpeed = 0.0f;
  float velocityCorrection[4] = {0, 0, 0, 0};
  // In the hit aim's local space.
  float hitPoint[4] = {0, 0, 0, 1};
  int32_t hitTime = 0;
  int32_t kind = 0;

  // Forgets the outcome; speed, launch speed, kind and start stay.
  void reset();
  // A fresh shot of the bow's parameters from `start`.
  void initFrom(const ap_ShotParams& params, const m3g_Transform& start);
};

// An arrow in flight as the renderer's chase camera follows it: where it
// is, the shot it carries (with its predicted hit) and its instance id.
class ap_ChasedArrow : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void getArrowTransform(m3g_Transform* out) = 0;
  virtual const ap_ShotRecord& getShot() const = 0;
  virtual int32_t getArrowId() const = 0;
};

// A flight simulator as the prediction drives it: started from a shot,
// stepped by frame times, and able to bend the shot onto an aim point or
// record a hit at its current flight time. The game makes one per arrow
// kind (its `createShot`).
class ap_ShotFlight : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void start(const ap_ShotRecord& shot) = 0;
  virtual void update(int32_t dt) = 0;
  virtual const m3g_Transform& getTransform() const = 0;
  virtual int32_t getFlightTime() const = 0;
  // Corrects the shot so that the arrow reaches the aim at the current
  // flight time; false (shot unchanged) when refused.
  virtual bool aimAt(ap_GameObject* object, ap_GameObjectAim* aim, bool limited, ap_ShotRecord* shot) = 0;
  // Records a hit of `aim` at the world point and the current flight time.
  virtual bool getHitInfo(ap_GameObject* object, ap_GameObjectAim* aim, const float point[4], ap_ShotRecord* shot) = 0;
  virtual bool setLevelHit(ap_ShotRecord* shot) = 0;
};
