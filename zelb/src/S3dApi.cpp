// ZELB_S3D_ functions: the TV's stereo display modes, kept as recorded
// state (the stand-in's window shows whatever the program draws).

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace {

// 0 2D, 1 side by side, 2 top and bottom.
bool validGraphicMode(int32_t mode) { return mode >= 0 && mode <= 2; }

}  // namespace

extern "C" {

// A forced result returns before any check and leaves the recorded state as it was. Otherwise the
// mode is checked before the started state, so mode 3 gives ZELB_ERR_INVALID_ARG even before
// initialization. param is stored unchecked, and videoFormat keeps its value.
int ZELB_S3D_SetAllMode(int32_t mode, int32_t param) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, mode, param);
  if (!validGraphicMode(mode)) return p.record(__func__, ZELB_ERR_INVALID_ARG, mode, param);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_NOT_AVAILABLE, mode, param);
    p.graphicMode = mode;
    p.graphicParam = param;
    // Setting every plane's mode also sets the video plane.
    p.videoOn = mode != 0;
  }
  return p.record(__func__, ZELB_OK, mode, param);
}

int ZELB_S3D_GetGraphicMode(int32_t* mode, int32_t* param) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, mode, param);
  if (!mode) return p.record(__func__, ZELB_ERR_INVALID_ARG, mode, param);
  // Copied under the lock, so that on success the caller's memory is written and the call
  // journalled after its release.
  int32_t m, q;
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_NOT_AVAILABLE, mode, param);
    m = p.graphicMode;
    q = p.graphicParam;
  }
  *mode = m;
  if (param) *param = q;
  // Success journals the values read, while the failure paths journal the pointers.
  return p.record(__func__, ZELB_OK, m, q);
}

// Changes the video plane alone: after ZELB_S3D_SetAllMode(1, 0), a call with (0, 0) clears
// videoOn while graphicMode stays 1.
int ZELB_S3D_SetVideoModeOnly(int32_t on, int32_t format) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, on, format);
  if ((on != 0 && on != 1) || (format != 0 && format != 1)) return p.record(__func__, ZELB_ERR_INVALID_ARG, on, format);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_NOT_AVAILABLE, on, format);
    p.videoOn = on;
    p.videoFormat = format;
  }
  return p.record(__func__, ZELB_OK, on, format);
}

int ZELB_S3D_GetVideoMode(int32_t* on, int32_t* format) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, on, format);
  // Unlike ZELB_S3D_GetGraphicMode, both outputs are required; neither is written unless the call
  // succeeds.
  if (!on || !format) return p.record(__func__, ZELB_ERR_INVALID_ARG, on, format);
  int32_t o, fm;
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_NOT_AVAILABLE, on, format);
    o = p.videoOn;
    fm = p.videoFormat;
  }
  *on = o;
  *format = fm;
  return p.record(__func__, ZELB_OK, o, fm);
}

}  // extern "C"
