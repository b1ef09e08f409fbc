/*
 * Stores the interval and the time pairing that tracks sharing the controller read when they
 * sample.
 */
#include "m3g/m3g_AnimationController.h"

#include "common/com_Cast.h"

com_ClassInfo* m3g_AnimationController::getClassInfo() {
  return com_ClassInfo::define<m3g_AnimationController, m3g_Object3D>("m3g_AnimationController");
}

com_ClassInfo* m3g_AnimationController::getClass() const { return getClassInfo(); }

void m3g_AnimationController::setActiveInterval(int32_t start, int32_t end) {
  activeStart = start;
  activeEnd = end;
}

// With setPosition(100, 2000) and speed 0.5, world time 2600 maps to 600 * 0.5 + 100 = 400.
void m3g_AnimationController::setPosition(float sequenceTime, int32_t worldTime) {
  referenceSequenceTime = sequenceTime;
  referenceWorldTime = worldTime;
}

void m3g_AnimationController::duplicateImpl(m3g_Object3D** out) {
  // Controllers are shared between a scene and its copies.
  com_clear(out);
}
