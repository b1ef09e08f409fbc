#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

// Maps world time to sequence time and says when (and how strongly) the
// tracks that share it apply.
class m3g_AnimationController : public m3g_Object3D {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_AnimationController() = default;

  // start == end means always active; otherwise active for start <= t < end.
  void setActiveInterval(int32_t start, int32_t end);
  bool isActive(int32_t worldTime) const {
    return activeStart == activeEnd || (activeStart <= worldTime && worldTime < activeEnd);
  }
  void setWeight(float w) { weight = w; }
  void setSpeed(float s) { speed = s; }
  void setPosition(float sequenceTime, int32_t worldTime);
  float getSequenceTime(int32_t worldTime) const {
    return (static_cast<float>(worldTime) - static_cast<float>(referenceWorldTime)) * speed + referenceSequenceTime;
  }

  void duplicateImpl(m3g_Object3D** out) override;

  int32_t activeStart = 0;
  int32_t activeEnd = 0;
  float weight = 1.0f;
  float speed = 1.0f;
  int32_t referenceWorldTime = 0;
  float referenceSequenceTime = 0.0f;
};
