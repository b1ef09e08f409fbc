/*
 * Supplies the class record of ap_DebugTools, with mid_Object as its base, for instance tests and
 * casts.
 */
#include "standin/ap_StandIns.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* ap_DebugTools::getClassInfo() {
  return com_ClassInfo::define<ap_DebugTools, mid_Object>("ap_DebugTools");
}
com_ClassInfo* ap_DebugTools::getClass() const { return getClassInfo(); }
