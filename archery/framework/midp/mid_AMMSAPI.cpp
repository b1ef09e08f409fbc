/*
 * Gives the 3-D audio controls, the sound source and the spectator their class records for
 * run-time type checks. The controls are registered under mid_Object and answer getClass() as
 * well, while the sound source and the spectator are registered under com_Interface and have only
 * the static record. The audio work is left to subclasses; only the reverb preset name has a
 * default body here.
 */
#include "midp/mid_AMMSAPI.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_String.h"

com_ClassInfo* mid_AMMSAPILocationControl::getClassInfo() {
  return com_ClassInfo::define<mid_AMMSAPILocationControl, mid_Object>("mid_AMMSAPILocationControl");
}
com_ClassInfo* mid_AMMSAPILocationControl::getClass() const { return getClassInfo(); }

com_ClassInfo* mid_AMMSAPIOrientationControl::getClassInfo() {
  return com_ClassInfo::define<mid_AMMSAPIOrientationControl, mid_Object>("mid_AMMSAPIOrientationControl");
}
com_ClassInfo* mid_AMMSAPIOrientationControl::getClass() const { return getClassInfo(); }

com_ClassInfo* mid_AMMSAPIDopplerControl::getClassInfo() {
  return com_ClassInfo::define<mid_AMMSAPIDopplerControl, mid_Object>("mid_AMMSAPIDopplerControl");
}
com_ClassInfo* mid_AMMSAPIDopplerControl::getClass() const { return getClassInfo(); }

com_ClassInfo* mid_AMMSAPIReverbControl::getClassInfo() {
  return com_ClassInfo::define<mid_AMMSAPIReverbControl, mid_Object>("mid_AMMSAPIReverbControl");
}
com_ClassInfo* mid_AMMSAPIReverbControl::getClass() const { return getClassInfo(); }
// Goes with the default preset count of 0: no index is valid, so the output is cleared whatever
// index comes in.
void mid_AMMSAPIReverbControl::getPresetName(mid_String** out, int32_t /*index*/) { com_clear(out); }

com_ClassInfo* mid_AMMSAPISoundSource3D::getClassInfo() {
  return com_ClassInfo::define<mid_AMMSAPISoundSource3D, com_Interface>("mid_AMMSAPISoundSource3D");
}

com_ClassInfo* mid_AMMSAPISpectator::getClassInfo() {
  return com_ClassInfo::define<mid_AMMSAPISpectator, com_Interface>("mid_AMMSAPISpectator");
}
