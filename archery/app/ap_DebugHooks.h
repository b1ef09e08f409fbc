#pragma once

#include <cstdint>

#include "common/com_ClassInfo.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class m3g_Graphics3D;
class mid_Graphics;

// What the canvas, its input and the menus call on the developer's debug
// tools. Every operation is defined here, doing nothing, so that a build
// without the tools (which never makes them, and links none of their code)
// still links its calls; the tools of a debug configuration override them.
class ap_DebugHooks : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<ap_DebugHooks, mid_Object>("ap_DebugHooks"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  // Once per tick with the game clock.
  virtual void update(int64_t /*time*/) {}
  virtual void beginFrame(mid_Graphics* /*graphics*/) {}
  virtual void endFrame(mid_Graphics* /*graphics*/) {}
  // Non-zero when the tools took the event (the canvas then drops it).
  virtual int32_t pointerPressed(int32_t /*x*/, int32_t /*y*/) { return 0; }
  virtual int32_t pointerDragged(int32_t /*x*/, int32_t /*y*/) { return 0; }
  virtual int32_t pointerReleased(int32_t /*x*/, int32_t /*y*/) { return 0; }

  // The menus' camera, pre-multiplied by the free camera while it is on.
  virtual void applyFreeCamera(m3g_Transform* /*transform*/) {}
  // While the free camera is on the game culls nothing by its view.
  virtual bool isFreeCamera() const { return false; }
  // The menus outline their touch areas, the labels their text boxes.
  virtual bool showsTouchAreas() const { return false; }
  virtual bool showsTextAreas() const { return false; }
  // A label's text box as a translucent quad in scene units placed by `m`.
  virtual void drawDebugBox(m3g_Graphics3D* /*graphics*/, const m3g_Transform& /*m*/, float /*x*/, float /*y*/,
                            float /*width*/, float /*height*/) {}
};
