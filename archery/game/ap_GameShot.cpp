#include "ap_GameShot.h"

#include "common/com_ClassInfo.h"

void ap_ShotRecord::reset() {
  hitsLevel = false;
  for (float& c : velocityCorrection) c = 0.0f;
  hitTarget.reset();
  homingTarget.reset();
  hitTime = 0;
  hitPoint[0] = hitPoint[1] = hitPoint[2] = 0.0f;
  hitPoint[3] = 1.0f;
  hitTransform.setIdentity();
}

void ap_ShotRecord::initFrom(const ap_ShotParams& params, const m3g_Transform& start) {
  reset();
  kind = params.kind;
  speed = params.speed;
  launchSpeed = speed * 5.5f;
  startTransform = start;
}

com_ClassInfo* ap_ChasedArrow::getClassInfo() {
  return com_ClassInfo::define<ap_ChasedArrow, mid_Object>("ap_ChasedArrow");
}
com_ClassInfo* ap_ChasedArrow::getClass() const { return getClassInfo(); }

com_ClassInfo* ap_ShotFlight::getClassInfo() {
  return com_ClassInfo::define<ap_ShotFlight, mid_Object>("ap_ShotFlight");
}
com_ClassInfo* ap_ShotFlight::getClass() const { return getClassInfo(); }
