#pragma once

#include <cstdint>

#include "ap_GameObjectAims.h"
#include "m3g/m3g_Transform.h"

class mid_DataInputStream;
class mid_DataOutputStream;

// What the bow hands to the prediction for its next arrow: the target the
// marker bonus chose (empty without it), the draw speed and the arrow kind.
struct ap_BowAim {
  ap_GameObjectAimRef target;
  float speed = 0.0f;
  int32_t kind = 0;
};

// One shot and its predicted outcome, a plain value. The bow fills one per
// arrow, the collision grid writes the prediction into it, and every arrow
// keeps a copy to know when and where it hits.
class ap_ArrowShot {
 public:
  // A speed of 1.0 (the weakest shot) leaves the bow at 5.5 units/s.
  static constexpr float LaunchFactor = 5.5f;
  static float toLaunchSpeed(float speed) { return speed * LaunchFactor; }

  ap_ArrowShot();
  ap_ArrowShot(const ap_ArrowShot& other);
  ap_ArrowShot& operator=(const ap_ArrowShot& other);
  ~ap_ArrowShot();

  // Forgets the prediction; speed, launch speed, kind and start transform
  // stay.
  void reset();
  void initFromBow(const ap_BowAim& aim, const m3g_Transform& transform);
  void copyFrom(const ap_ArrowShot& other);

  // A registration of the prediction: the object and aim it struck and the
  // damage its states took (0 or negative).
  void addExtraTarget(ap_GameObject* object, ap_GameObjectAim* aim, int32_t value);
  int32_t getExtraTargetCount() const { return m_extraCount; }
  const ap_GameObjectAimRef& getExtraTarget(int32_t i) const { return m_extraTargets[i]; }
  int32_t getExtraValue(int32_t i) const { return m_extraValues[i]; }

  // The struck part of the target is gone (or the target itself).
  bool isTargetPartGone() const;
  // The camera may ride with this arrow: outside the shooting range and
  // the bonus game, a plain or iron arrow whose one registered hit ends
  // its target on a primary aim.
  bool wantsFollowCamera(int32_t gameMode) const;
  // Whether the hits registered on the object so far end it: its schedule
  // has run out of hit points (a lethal aim, enough damage, or a freeze
  // that shatters). The prediction registers a shot's hit at the launch,
  // so this already answers for an arrow still in the air.
  static bool endsObject(ap_GameObject* object);

  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  bool hitsLevel = false;
  ap_GameObjectAimRef hitTarget;
  ap_GameObjectAimRef homingTarget;
  // The arrow leaves along its local +Y.
  m3g_Transform startTransform;
  m3g_Transform hitTransform;
  float speed = 0.0f;
  float launchSpeed = 0.0f;
  float velocityCorrection[4] = {0, 0, 0, 0};
  // In the struck aim's local space.
  float hitPoint[4] = {0, 0, 0, 1.0f};
  int32_t hitTime = 0;
  int32_t kind = 0;

 private:
  void clearExtraTargets();
  void reserveExtraTargets(int32_t needed);

  // Both arrays are new[]-allocated with m_extraCapacity entries; the first
  // m_extraCount are in use.
  ap_GameObjectAimRef* m_extraTargets = nullptr;
  int32_t* m_extraValues = nullptr;
  int32_t m_extraCount = 0;
  int32_t m_extraCapacity = 0;
};
