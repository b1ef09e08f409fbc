#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class mid_String;

// The MIDP media API as the game uses it: players made by the platform's
// media manager, with a volume control each.

// A player's volume. The level is kept for the game to read back; what is
// heard is the platform's business.
class mid_MMAPIVolumeControl : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Returns the level now in force.
  virtual int32_t setLevel(int32_t level) = 0;
  virtual int32_t getLevel() = 0;
};

// One sound. Failures record a pending exception (IllegalStateException for
// an operation in the wrong state, IllegalArgumentException for a loop
// count the player does not support).
class mid_MMAPIPlayer : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  // Delivers the control named `name` ("VolumeControl"), or null.
  virtual void getControl(mid_Object** out, const mid_String* name) = 0;
  virtual void deallocate() = 0;
  // -1 plays endlessly.
  virtual void setLoopCount(int32_t count) = 0;
  virtual void prefetch() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
  // Whether the environment reverb applies to this player; players of a
  // platform without reverb ignore it.
  virtual void setReverbEnabled(bool /*enabled*/) {}
};

// The platform's media manager (mid_Platform::getMediaManager).
class mid_MediaManager {
 public:
  virtual ~mid_MediaManager() = default;

  // Delivers a counted player for the locator, or null with a pending
  // MediaException when the content type is not one the platform plays.
  virtual void createPlayer(mid_MMAPIPlayer** out, const mid_String* locator, const mid_String* contentType) = 0;
  virtual int32_t getChannelCount() = 0;
  virtual void setChannelSwap(bool swap) = 0;
};
