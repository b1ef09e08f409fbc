#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class mid_MMAPIPlayer;
class mid_String;

// The advanced multimedia (AMMS) 3-D audio API as the game uses it: sound
// sources that players are attached to, and the spectator who hears them.
// Vectors are four floats (x, y, z, w).

class mid_AMMSAPILocationControl : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void setPosition(const float position[4]) = 0;
  virtual void getPosition(float position[4]) = 0;
};

class mid_AMMSAPIOrientationControl : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void setOrientation(const float front[4], const float above[4]) = 0;
  virtual void getOrientation(float front[4], float above[4]) = 0;
};

class mid_AMMSAPIDopplerControl : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void setEnabled(bool enabled) = 0;
  virtual void setVelocity(const float velocity[4]) = 0;
};

class mid_AMMSAPIReverbControl : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void setPreset(const mid_String* name) = 0;
  virtual void setReverbLevel(int32_t level) = 0;
  virtual int32_t getReverbLevel() = 0;
  // The platform's reverb presets by index; a platform without reverb has
  // none, and enabling it changes nothing there.
  virtual int32_t getPresetCount() { return 0; }
  virtual void getPresetName(mid_String** out, int32_t index);
  virtual void setEnabled(bool /*enabled*/) {}
};

// A place sounds come from. Attached players are not counted: the game
// removes a player before it lets it go.
class mid_AMMSAPISoundSource3D : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  // "LocationControl" or "DopplerControl", else null.
  virtual void getControl(mid_Object** out, const mid_String* name) = 0;
  virtual void addPlayer(mid_MMAPIPlayer* player) = 0;
  virtual void removePlayer(mid_MMAPIPlayer* player) = 0;
  // Appends what the source tells of itself to the text (none by default).
  virtual void appendDebugText(mid_String** /*text*/) {}
};

// The listener.
class mid_AMMSAPISpectator : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  // "LocationControl", "OrientationControl" or "DopplerControl", else null.
  virtual void getControl(mid_Object** out, const mid_String* name) = 0;
};

// The platform's AMMS global manager (mid_Platform::getAmmsManager).
class mid_AmmsManager {
 public:
  virtual ~mid_AmmsManager() = default;

  // "VolumeControl" or "ReverbControl", else null.
  virtual void getControl(mid_Object** out, const mid_String* name) = 0;
  virtual void createSoundSource3D(mid_AMMSAPISoundSource3D** out) = 0;
  // The platform's spectator (not counted for the caller).
  virtual mid_AMMSAPISpectator* getSpectator() = 0;
  virtual void setVolumeChangeListener(mid_Object* listener) = 0;
};
