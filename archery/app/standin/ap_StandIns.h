#pragma once

// Stand-ins for the game services the shell calls but that are not built
// yet: the resource texts, the sound and vibration objects, the statistics,
// the level files, the algorithm utilities and the debug tools. Each keeps
// the interface the shell uses and does the least that keeps the shell's
// behaviour observable (counters of the calls, the statistics slot's
// version word). They are replaced by the real services when those land.
#include <cstdint>

#include "midp/mid_Object.h"

class mid_Graphics;

// The game's sound interface as the shell drives it.
class ap_Sounds : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void pauseAll() {}
  virtual void resumeAll() {}
  virtual void stopEverything() {}
  // Every effect channel; the music plays on.
  virtual void stopAll() {}
  virtual void applyAudioSetting() {}
  // The effects player's step, once per updating tick.
  virtual void resume() {}
};

class ap_SoundImpl : public ap_Sounds {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void pauseAll() override { ++pauses; }
  void resumeAll() override { ++resumes; }
  void stopEverything() override { ++stops; }
  void stopAll() override { ++effectStops; }
  void applyAudioSetting() override { ++applies; }
  void resume() override { ++steps; }
  int32_t pauses = 0, resumes = 0, stops = 0, applies = 0, steps = 0, effectStops = 0;
};

class ap_VibeTonzImpl : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void stop() { ++stops; }
  int32_t stops = 0;
};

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
