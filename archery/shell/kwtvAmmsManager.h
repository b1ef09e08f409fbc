#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_AMMSAPI.h"
#include "midp/mid_MMAPI.h"

class kwtvAmmsManager;
class kwtv_MMAPIPlayer;

// Position of a source or of the spectator.
class kwtv_AMMSAPILocationControl : public mid_AMMSAPILocationControl {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // `onChange` runs after every set (the source recomputes its gains).
  using ChangeHook = void (*)(void* owner);
  kwtv_AMMSAPILocationControl(float* position, ChangeHook onChange, void* owner)
      : m_position(position), m_onChange(onChange), m_owner(owner) {}

  void setPosition(const float position[4]) override;
  void getPosition(float position[4]) override;
  // The owner goes before a control the game may still hold.
  void unbind() { m_position = nullptr; }

 private:
  // The owner's vector; not owned.
  float* m_position;
  ChangeHook m_onChange;
  void* m_owner;
};

class kwtv_AMMSAPIOrientationControl : public mid_AMMSAPIOrientationControl {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  kwtv_AMMSAPIOrientationControl(float* front, float* above) : m_front(front), m_above(above) {}
  void setOrientation(const float front[4], const float above[4]) override;
  void getOrientation(float front[4], float above[4]) override;
  void unbind() { m_front = m_above = nullptr; }

 private:
  float* m_front;
  float* m_above;
};

// There is no Doppler effect on this platform.
class kwtv_AMMSAPIDopplerControl : public mid_AMMSAPIDopplerControl {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void setEnabled(bool /*enabled*/) override {}
  void setVelocity(const float /*velocity*/[4]) override {}
};

// Nor reverb.
class kwtv_AMMSAPIReverbControl : public mid_AMMSAPIReverbControl {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void setPreset(const mid_String* /*name*/) override {}
  void setReverbLevel(int32_t /*level*/) override {}
  int32_t getReverbLevel() override { return 0; }
};

// The global volume: a stored level that changes nothing else.
class kwtv_AMMSAPIVolumeControl : public mid_MMAPIVolumeControl {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The master volume is the TV's: a new level also sets the TV's main
  // output (clamped to 0..100), so the game's volume bar is heard.
  int32_t setLevel(int32_t level) override;
  int32_t getLevel() override { return m_level; }

 private:
  int32_t m_level = 50;
};

// The listener: at the origin, facing -z with +y above, until moved.
class kwtv_AMMSAPISpectator : public mid_Object, public mid_AMMSAPISpectator {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  kwtv_AMMSAPISpectator();
  ~kwtv_AMMSAPISpectator() override;
  void getControl(mid_Object** out, const mid_String* name) override;

  const float* position() const { return m_position; }
  const float* front() const { return m_front; }
  const float* above() const { return m_above; }

 private:
  kwtv_AMMSAPILocationControl* m_location = nullptr;
  kwtv_AMMSAPIOrientationControl* m_orientation = nullptr;
  kwtv_AMMSAPIDopplerControl* m_doppler = nullptr;
  float m_position[4] = {0, 0, 0, 1};
  float m_front[4] = {0, 0, -1, 0};
  float m_above[4] = {0, 1, 0, 0};
};

// A place sounds come from: every change of its position, and every
// manager update, sets the left and right gains of its sound-effect players
// from the distance to the spectator and the side it lies on.
class kwtv_AMMSAPISoundSource3D : public mid_Object, public mid_AMMSAPISoundSource3D {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  explicit kwtv_AMMSAPISoundSource3D(kwtvAmmsManager* manager);
  ~kwtv_AMMSAPISoundSource3D() override;

  void getControl(mid_Object** out, const mid_String* name) override;
  void addPlayer(mid_MMAPIPlayer* player) override;
  void removePlayer(mid_MMAPIPlayer* player) override;
  // Appends ", vol = <volume>, pan = <pan>" (hundredths).
  void appendDebugText(mid_String** text) override;

  void setMuteBeyondMaximum(bool mute) { m_muteBeyondMaximum = mute; }
  int32_t getLastVolume() const { return m_lastVolume; }
  int32_t getLastPan() const { return m_lastPan; }
  // Recomputes the gains of every attached player.
  void updateGains();
  // Called by the manager when it goes first.
  void detach() { m_manager = nullptr; }

 private:
  static void positionChanged(void* source);
  void setPlayerGains(kwtv_MMAPIPlayer* player);

  kwtvAmmsManager* m_manager;
  int32_t m_minimumDistance = 1000;
  int32_t m_maximumDistance = 150000;
  float m_rollOff = 0.05f;
  bool m_muteBeyondMaximum = false;
  kwtv_AMMSAPILocationControl* m_location = nullptr;
  kwtv_AMMSAPIDopplerControl* m_doppler = nullptr;
  int32_t m_lastVolume = 100;
  int32_t m_lastPan = 0;
  float m_position[4] = {0, 0, 0, 0};
  // Not counted: the game removes a player before it lets it go. (A
  // vector of plain object pointers would count them.)
  struct PlayerSlot {
    kwtv_MMAPIPlayer* player;
  };
  com_Vector<PlayerSlot> m_players;
};

// The AMMS global manager. Main thread only.
class kwtvAmmsManager : public mid_AmmsManager {
 public:
  kwtvAmmsManager();
  ~kwtvAmmsManager() override;
  kwtvAmmsManager(const kwtvAmmsManager&) = delete;
  kwtvAmmsManager& operator=(const kwtvAmmsManager&) = delete;

  void getControl(mid_Object** out, const mid_String* name) override;
  void createSoundSource3D(mid_AMMSAPISoundSource3D** out) override;
  mid_AMMSAPISpectator* getSpectator() override { return m_spectator; }
  void setVolumeChangeListener(mid_Object* /*listener*/) override {}

  // Once per main-loop step: every source against the current spectator.
  void update();

  kwtv_AMMSAPISpectator* spectator() const { return m_spectator; }
  int32_t sourceCount() const { return m_sources.size(); }
  void unregisterSource(kwtv_AMMSAPISoundSource3D* source);

 private:
  kwtv_AMMSAPIVolumeControl* m_volume = nullptr;
  kwtv_AMMSAPIReverbControl* m_reverb = nullptr;
  kwtv_AMMSAPISpectator* m_spectator = nullptr;
  // Not counted: sources unregister themselves when they go.
  struct SourceSlot {
    kwtv_AMMSAPISoundSource3D* source;
  };
  com_Vector<SourceSlot> m_sources;
};
