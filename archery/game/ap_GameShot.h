#pragma once

#include <cstdint>

#include "ap_ArrowShot.h"
#include "ap_GameObjectAims.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class ap_GameObjectAim;

// A flight simulator as the prediction drives it: started from a shot,
// stepped by frame times, and able to bend the shot onto an aim point or
// record a hit at its current flight time. The game makes one per arrow
// kind (its `createShot`).
class ap_ShotFlight : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void start(const ap_ArrowShot& shot) = 0;
  virtual void update(int32_t dt) = 0;
  virtual const m3g_Transform& getTransform() const = 0;
  virtual int32_t getFlightTime() const = 0;
  // Corrects the shot so that the arrow reaches the aim at the current
  // flight time; false (shot unchanged) when refused.
  virtual bool aimAt(ap_GameObject* object, ap_GameObjectAim* aim, bool limited, ap_ArrowShot* shot) = 0;
  // Records a hit of `aim` at the world point and the current flight time.
  virtual bool getHitInfo(ap_GameObject* object, ap_GameObjectAim* aim, const float point[4], ap_ArrowShot* shot) = 0;
  virtual bool setLevelHit(ap_ArrowShot* shot) = 0;
};
