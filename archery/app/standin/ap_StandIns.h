#pragma once

// Stand-ins for the game services the shell calls but that are not built
// yet: the statistics and the debug tools. Each keeps the interface the
// shell uses and does the least that keeps the shell's behaviour
// observable (the statistics slot's version word). They are replaced by the
// real services when those land.
#include <cstdint>

#include "midp/mid_Object.h"

class mid_Graphics;

// The game's records (slot 2): the stand-in writes and reads the version
// word of the record only.
class ap_Statistics : public mid_Object {
 public:
  static constexpr int32_t Version = 53;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void saveState();
  void loadState();
  int32_t loadedVersion = 0;
  // Set by a reset of the records (the stand-in resets when slot 2 holds no
  // record it reads): the intro logo cannot be skipped until it was seen
  // once. Not saved: a saved record means it was cleared. The count of
  // saves shows when it was.
  bool firstRunMark = false;
  int32_t saves = 0;
};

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
