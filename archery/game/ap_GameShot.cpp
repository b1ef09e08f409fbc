/*
 * Supplies the runtime class info for ap_ShotFlight, with mid_Object named beside it.
 */
#include "ap_GameShot.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* ap_ShotFlight::getClassInfo() {
  return com_ClassInfo::define<ap_ShotFlight, mid_Object>("ap_ShotFlight");
}
com_ClassInfo* ap_ShotFlight::getClass() const { return getClassInfo(); }
