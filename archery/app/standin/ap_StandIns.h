#pragma once

// Stand-ins for the game services the shell calls but that are not built
// yet: the debug tools. Each keeps the interface the shell uses and does
// the least that keeps the shell's behaviour observable. They are replaced
// by the real services when those land. The statistics are real; their
// header comes along for the shell's files that expect them here.
#include <cstdint>

#include "ap_Statistics.h"

#include "midp/mid_Object.h"

class mid_Graphics;

// Debug tools around the frame; the canvas has none unless debug code
// makes them.
class ap_DebugTools : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void beginFrame() {}
  virtual void endFrame(mid_Graphics* /*graphics*/) {}
  virtual void update(int64_t /*time*/) {}
  // Non-zero when the tools took the event.
  virtual int32_t pointerPressed(int32_t /*x*/, int32_t /*y*/) { return 0; }
  virtual int32_t pointerReleased(int32_t /*x*/, int32_t /*y*/) { return 0; }
  virtual int32_t pointerDragged(int32_t /*x*/, int32_t /*y*/) { return 0; }
};
