/*
 * Hands the kernel's subsystem registry the start and stop functions of the Surface and GL
 * subsystems, in pairs.
 */
#include "runtime/display/display_subsystems.h"

#include "runtime/display/gl_subsystem.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

void registerDisplaySubsystems() {
  setSubsystemOperations(kSubsystemSurface, {initSurface, terminateSurface});
  setSubsystemOperations(kSubsystemGL, {initGL, terminateGL});
}

}  // namespace k7r
