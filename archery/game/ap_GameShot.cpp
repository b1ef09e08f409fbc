#include "ap_GameShot.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* ap_ChasedArrow::getClassInfo() {
  return com_ClassInfo::define<ap_ChasedArrow, mid_Object>("ap_ChasedArrow");
}
com_ClassInfo* ap_ChasedArrow::getClass() const { return getClassInfo(); }

com_ClassInfo* ap_ShotFlight::getClassInfo() {
  return com_ClassInfo::define<ap_ShotFlight, mid_Object>("ap_ShotFlight");
}
com_ClassInfo* ap_ShotFlight::getClass() const { return getClassInfo(); }
