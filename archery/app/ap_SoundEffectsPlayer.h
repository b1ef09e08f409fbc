#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class ap_Settings;
class ap_SoundEmitter;
class mid_AMMSAPILocationControl;
class mid_AMMSAPISoundSource3D;
class mid_AmmsManager;
class mid_MMAPIPlayer;
class mid_MediaManager;
class mid_Random;
class mid_String;
class mid_StringBuffer;

// One effect channel: what plays on it and the scheduler's marks. Channels
// are pooled: each makes its 3-D source once and keeps it for life.
class ap_SoundChannel : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  explicit ap_SoundChannel(mid_AmmsManager* amms = nullptr);
  ~ap_SoundChannel() override;
  void reset(bool positioned);

  int32_t id = 243;
  int32_t handle = -1;
  int64_t startTime = 0;
  bool loop = false;
  // Counted; the own source while positioned, else null.
  mid_AMMSAPISoundSource3D* source = nullptr;
  // Counted; kept until the channel is taken again.
  ap_SoundEmitter* emitter = nullptr;
  float position[4] = {0, 0, 0, 1.0f};
  bool suspended = false;
  int32_t priority = 0;
  bool taken = false;
  bool demote = false;
  // Counted.
  mid_AMMSAPISoundSource3D* ownSource = nullptr;
};

// The game's 243 sound effects over the platform's few PCM channels. Each
// frame the active channels compete by a priority that falls with their
// distance from the listener: loops that lose are suspended and come back
// when they win again, one-shots that lose are dropped. Main thread only.
class ap_SoundEffectsPlayer {
 public:
  static constexpr int32_t EffectCount = 243;
  static constexpr int32_t NoSound = 243;
  static constexpr int32_t ChannelCount = 15;
  static constexpr int32_t NoReverb = 28;
  static constexpr float MaxDistance = 110.0f;

  // Settings and generator are counted; null settings mean every flag on.
  ap_SoundEffectsPlayer(ap_Settings* settings, mid_Random* random);
  ~ap_SoundEffectsPlayer();
  ap_SoundEffectsPlayer(const ap_SoundEffectsPlayer&) = delete;
  ap_SoundEffectsPlayer& operator=(const ap_SoundEffectsPlayer&) = delete;

  // Handles, or -1 when nothing was started or queued.
  int32_t play(int32_t first, int32_t last);
  int32_t playSound(int32_t id);
  int32_t playAtPosition(int32_t first, int32_t last, const float position[3]);
  int32_t playSoundAtPosition(int32_t id, const float position[3]);
  int32_t playAt(int32_t first, int32_t last, ap_SoundEmitter* emitter);
  int32_t playSoundAt(int32_t id, ap_SoundEmitter* emitter);

  void stopAll();
  void stop(int32_t handle);
  void pauseAll();
  void resumeAll();
  void update();
  void load(int32_t id);
  void unload(int32_t id);

  int32_t getDuration(int32_t handle) const;
  int32_t getSoundId(int32_t handle) const;
  void getSoundSource(mid_AMMSAPISoundSource3D** out, int32_t handle) const;
  void setReverbPreset(int32_t preset);
  void dumpChannels(mid_StringBuffer* buffer);
  void dump();

  // The built-in effect table.
  static const char* fileName(int32_t id);
  static int32_t basePriority(int32_t id);
  static int32_t length(int32_t id);
  static int32_t volume(int32_t id);
  // Whether the environment reverb applies to the effect under the preset.
  static bool reverbApplies(int32_t preset, int32_t id);

  int32_t playingCount() const { return m_playing; }
  int32_t suspendedCount() const { return m_suspended; }
  int32_t activeCount() const { return m_active.size(); }
  int32_t freeCount() const { return m_freeCount; }
  int32_t maxPlaying() const { return m_maxPlaying; }
  int32_t loadCount(int32_t id) const { return id >= 0 && id < EffectCount ? m_loads[id] : 0; }
  mid_MMAPIPlayer* player(int32_t id) const { return id >= 0 && id < EffectCount ? m_players[id] : nullptr; }
  const ap_SoundChannel* activeChannel(int32_t index) const { return m_active[index]; }
  bool isPaused() const { return m_paused; }

 private:
  ap_SoundChannel* takeChannel(bool positioned);
  int32_t pickId(int32_t first, int32_t last) const;
  int32_t playOneShot(int32_t first, int32_t last, bool positioned, const float* position, ap_SoundEmitter* emitter);
  int32_t playLoop(int32_t id, bool positioned, const float* position, ap_SoundEmitter* emitter);
  int32_t enqueue(ap_SoundChannel* channel, const float* position, ap_SoundEmitter* emitter);
  int32_t pushToQueue(ap_SoundChannel* channel);
  int32_t priorityOf(const ap_SoundChannel* channel) const;
  void schedule();
  void sortActive();
  void placeChannel(ap_SoundChannel* channel);
  void startChannel(ap_SoundChannel* channel);
  void haltChannel(ap_SoundChannel* channel);
  void removeChannel(int32_t index);
  void releaseChannel(ap_SoundChannel* channel);
  void applyReverb(int32_t id);
  int32_t findHandle(int32_t handle) const;
  bool soundOn() const;
  bool sound3DOn() const;

  com_Vector<ap_SoundChannel*> m_active;
  ap_SoundChannel* m_free[ChannelCount] = {};
  int32_t m_freeCount = 0;
  int32_t m_playing = 0;
  int32_t m_suspended = 0;
  int32_t m_maxPlaying = 0;
  int32_t m_nextHandle = 0;
  // Counted, by id.
  mid_MMAPIPlayer* m_players[EffectCount] = {};
  mid_String* m_contentType = nullptr;
  mid_String* m_locationName = nullptr;
  mid_String* m_dopplerName = nullptr;
  mid_String* m_volumeName = nullptr;
  bool m_paused = false;
  int32_t m_reverbPreset = NoReverb;
  int32_t m_loads[EffectCount] = {};
  com_Vector<mid_String*> m_fileNames;
  ap_Settings* m_settings = nullptr;
  mid_Random* m_random = nullptr;
  mid_MediaManager* m_media = nullptr;
  mid_AmmsManager* m_amms = nullptr;
  // The spectator's location, counted; null without 3-D audio.
  mid_AMMSAPILocationControl* m_listener = nullptr;
};
