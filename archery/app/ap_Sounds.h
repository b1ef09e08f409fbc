/*
 * Declares the sound service as an abstract interface plus the one class here that implements it.
 * A play call returns a handle, and stop, getDuration, getSoundId and getSoundSource take that
 * handle rather than the effect id. The implementation holds the effects player and the music
 * record by value and reaches the platform's volume, reverb and listener controls through
 * pointers. It is a volume listener itself and also has a slot for one further listener. The owner
 * has to call update once per frame.
 */
#pragma once

#include <cstdint>

#include "ap_SoundEffectsPlayer.h"
#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class ap_SoundEmitter;
class mid_AMMSAPIDopplerControl;
class mid_AMMSAPILocationControl;
class mid_AMMSAPIReverbControl;
class mid_AMMSAPISoundSource3D;
class mid_MMAPIPlayer;
class mid_MMAPIVolumeControl;
class mid_StringBuffer;

// Told when the platform's master volume changes.
class mid_VolumeChangeListener : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void onVolumeChanged() = 0;
};

// The one way the game makes sound: effects (plain, at a place, following
// an emitter), music, master volume, reverb and the listener's place.
// Effect ids run 0 to 242; 243 is no sound. Handles are -1 when nothing
// started. Positions are in scene units.
class ap_Sounds : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  virtual int32_t play(int32_t first, int32_t last) = 0;
  virtual int32_t playSound(int32_t id) = 0;
  // The array bound is not enforced, because the parameter decays to a pointer; the caller must
  // pass three readable floats.
  virtual int32_t playAtPosition(int32_t first, int32_t last, const float position[3]) = 0;
  virtual int32_t playSoundAtPosition(int32_t id, const float position[3]) = 0;
  virtual int32_t playAt(int32_t first, int32_t last, ap_SoundEmitter* emitter) = 0;
  virtual int32_t playSoundAt(int32_t id, ap_SoundEmitter* emitter) = 0;
  virtual void stopAll() = 0;
  virtual void stop(int32_t handle) = 0;
  virtual void pauseAll() = 0;
  virtual void resumeAll() = 0;
  virtual void setListenerPosition(const float position[3]) = 0;
  virtual void loadRange(int32_t first, int32_t last) = 0;
  virtual void unloadRange(int32_t first, int32_t last) = 0;
  virtual void load(int32_t id) = 0;
  virtual void unload(int32_t id) = 0;
  virtual void playMusic(int32_t track) = 0;
  virtual void stopMusic() = 0;
  virtual void stopEverything() = 0;
  virtual void setVolume(int32_t level) = 0;
  virtual int32_t getVolume() = 0;
  virtual void applyAudioSetting() = 0;
  virtual void setReverbPreset(int32_t preset) = 0;
  virtual void setVolumeListener(mid_VolumeChangeListener* listener) = 0;
  virtual void dumpChannels(mid_StringBuffer* buffer) = 0;
  // The effects' per-frame step.
  virtual void update() = 0;
  virtual int32_t getDuration(int32_t handle) = 0;
  virtual int32_t getSoundId(int32_t handle) = 0;
  virtual void getSoundSource(mid_AMMSAPISoundSource3D** out, int32_t handle) = 0;
};

// The 13 music tracks, one platform player each.
struct ap_MusicPlayer {
  static constexpr int32_t TrackCount = 13;
  // Counted; null for a track whose player could not be made.
  mid_MMAPIPlayer* tracks[TrackCount] = {};
  // Starts one past the last index, 13 against valid indices 0 to 12, so the initial value names
  // no track. Compare it with TrackCount before using it as an index.
  int32_t playing = TrackCount;
};

// The sound service over the platform's media manager and 3-D audio.
class ap_SoundImpl : public mid_Object, public ap_Sounds, public mid_VolumeChangeListener {
 public:
  // Both interface bases derive from com_Interface separately, so a direct conversion of this
  // class to com_Interface is ambiguous; convert to one of the two interfaces first. Declaring
  // getClassInfo here hides the versions inherited from the bases.
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Settings and generator are counted; null settings mean every flag on.
  explicit ap_SoundImpl(ap_Settings* settings = nullptr, mid_Random* random = nullptr);
  ~ap_SoundImpl() override;

  int32_t play(int32_t first, int32_t last) override;
  int32_t playSound(int32_t id) override;
  int32_t playAtPosition(int32_t first, int32_t last, const float position[3]) override;
  int32_t playSoundAtPosition(int32_t id, const float position[3]) override;
  int32_t playAt(int32_t first, int32_t last, ap_SoundEmitter* emitter) override;
  int32_t playSoundAt(int32_t id, ap_SoundEmitter* emitter) override;
  void stopAll() override;
  void stop(int32_t handle) override;
  void pauseAll() override;
  void resumeAll() override;
  void setListenerPosition(const float position[3]) override;
  void loadRange(int32_t first, int32_t last) override;
  void unloadRange(int32_t first, int32_t last) override;
  void load(int32_t id) override;
  void unload(int32_t id) override;
  void playMusic(int32_t track) override;
  void stopMusic() override;
  void stopEverything() override;
  void setVolume(int32_t level) override;
  int32_t getVolume() override;
  void applyAudioSetting() override;
  void setReverbPreset(int32_t preset) override;
  void setVolumeListener(mid_VolumeChangeListener* listener) override;
  void dumpChannels(mid_StringBuffer* buffer) override;
  void update() override;
  int32_t getDuration(int32_t handle) override;
  int32_t getSoundId(int32_t handle) override;
  void getSoundSource(mid_AMMSAPISoundSource3D** out, int32_t handle) override;
  // Comes from mid_VolumeChangeListener, not from ap_Sounds, so holders of the service interface
  // cannot call it.
  void onVolumeChanged() override;

  // Refers to a member, so the reference must not outlive the service.
  ap_SoundEffectsPlayer& effects() { return m_effects; }
  int32_t playingTrack() const { return m_music.playing; }
  // Does no range check: index must be 0 to 12, so a playingTrack() result of 13 has to be ruled
  // out first. The pointer is handed out without a counted reference and can be null.
  mid_MMAPIPlayer* track(int32_t index) const { return m_music.tracks[index]; }

 private:
  ap_MusicPlayer m_music;
  // Members are destroyed in reverse order of declaration, so the effects player goes before the
  // music record.
  ap_SoundEffectsPlayer m_effects;
  mid_MMAPIVolumeControl* m_volumeControl = nullptr;
  int32_t m_volume = -1;
  mid_AMMSAPIReverbControl* m_reverb = nullptr;
  mid_AMMSAPILocationControl* m_listenerLocation = nullptr;
  mid_AMMSAPIDopplerControl* m_listenerDoppler = nullptr;
  mid_String* m_locationName = nullptr;
  mid_String* m_orientationName = nullptr;
  mid_String* m_dopplerName = nullptr;
  // Starts as 0, 0, 0, 1, the homogeneous form of the origin. The interface's positions have three
  // floats, so the fourth has no counterpart there.
  float m_previous[4] = {0, 0, 0, 1.0f};
  mid_VolumeChangeListener* m_volumeListener = nullptr;
  ap_Settings* m_settings = nullptr;
};
