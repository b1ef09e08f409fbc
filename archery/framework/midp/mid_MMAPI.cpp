/*
 * Supplies the class records of the volume control, based on mid_Object, and of the player, based
 * on com_Interface.
 */
#include "midp/mid_MMAPI.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* mid_MMAPIVolumeControl::getClassInfo() {
  return com_ClassInfo::define<mid_MMAPIVolumeControl, mid_Object>("mid_MMAPIVolumeControl");
}
com_ClassInfo* mid_MMAPIVolumeControl::getClass() const { return getClassInfo(); }

com_ClassInfo* mid_MMAPIPlayer::getClassInfo() {
  return com_ClassInfo::define<mid_MMAPIPlayer, com_Interface>("mid_MMAPIPlayer");
}
