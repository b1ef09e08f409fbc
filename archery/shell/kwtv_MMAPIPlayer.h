#pragma once

#include <atomic>
#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_MMAPI.h"

class kwtvMediaManager;
class kwtv_MMAPIPlayer;
class kwtv_VorbisDecoder;
struct kwtvPcmChannel;

// A player's volume control. The level is stored and read back; loudness
// comes from the 3-D audio's gains, not from here.
class kwtv_MMAPIVolumeControl : public mid_MMAPIVolumeControl {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  explicit kwtv_MMAPIVolumeControl(kwtv_MMAPIPlayer* player) : m_player(player) {}
  int32_t setLevel(int32_t level) override;
  int32_t getLevel() override;
  // The player goes before a control the game may still hold.
  void unbind() { m_player = nullptr; }

 private:
  // Not counted: the player owns the control.
  kwtv_MMAPIPlayer* m_player;
  int32_t m_level = 100;
};

// The state rules both kinds of player share; each kind supplies its
// start, stop and loop-count steps. Main thread only.
class kwtv_MMAPIPlayer : public mid_Object, public mid_MMAPIPlayer {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void getControl(mid_Object** out, const mid_String* name) override;
  void deallocate() override;
  void setLoopCount(int32_t count) override;
  void prefetch() override {}
  void start() override;
  void stop() override;
  void close() override;

  bool isStarted() const { return m_started; }
  int32_t getVolumeLevel() const { return m_volumeLevel; }
  void setVolumeLevel(int32_t level) { m_volumeLevel = level; }

 protected:
  explicit kwtv_MMAPIPlayer(kwtvMediaManager* manager);
  ~kwtv_MMAPIPlayer() override;

  virtual void doStart() = 0;
  virtual void doStop() = 0;
  virtual void doSetLoopCount(int32_t count) = 0;
  // Each kind's destructor calls this first, while its own stop step can
  // still run: a started player is stopped before its parts are freed.
  void stopForDestruction();

  kwtvMediaManager* m_manager;

 private:
  kwtv_MMAPIVolumeControl* m_volume = nullptr;
  bool m_started = false;
  // Shared by close and deallocate: set until deallocate runs, and again
  // once close has stopped and closed the player, so neither runs twice.
  bool m_releaseState = true;
  int32_t m_volumeLevel = 100;
};

// Music: the platform plays the file itself on channel 0.
class kwtv_MMAPIPlayerMusic : public kwtv_MMAPIPlayer {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  kwtv_MMAPIPlayerMusic(kwtvMediaManager* manager, const mid_String* locator);
  ~kwtv_MMAPIPlayerMusic() override;

  // The 8-bit path handed to the platform.
  const char* getPath() const { return m_path.data(); }

 private:
  void doStart() override;
  void doStop() override;
  void doSetLoopCount(int32_t count) override;

  int32_t m_loopCount = 1;
  com_Vector<char> m_path;
};

// A sound effect: its Ogg Vorbis file decoded into whichever PCM channel it
// gets, each mono sample written as two stereo frames scaled by the left
// and right gains.
class kwtv_MMAPIPlayerSound : public kwtv_MMAPIPlayer {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Decoded samples per refill: a piece of 4096 values holds each sample
  // four times (L, R, L, R).
  static constexpr int32_t SamplesPerPiece = 1024;

  kwtv_MMAPIPlayerSound(kwtvMediaManager* manager, const mid_String* locator);
  ~kwtv_MMAPIPlayerSound() override;

  // Written by the 3-D audio on the main thread, read by the fill function
  // on the media thread (a piece may mix an old and a new gain).
  // Clamped to 0 .. 1, so a scaled sample always fits 16 bits.
  void setGains(float left, float right) {
    m_leftGain.store(left > 0.0f ? (left < 1.0f ? left : 1.0f) : 0.0f, std::memory_order_relaxed);
    m_rightGain.store(right > 0.0f ? (right < 1.0f ? right : 1.0f) : 0.0f, std::memory_order_relaxed);
  }
  float getLeftGain() const { return m_leftGain.load(std::memory_order_relaxed); }
  float getRightGain() const { return m_rightGain.load(std::memory_order_relaxed); }
  bool hasDecoder() const { return m_decoder != nullptr; }
  // The platform id of the channel it plays on, -1 without one.
  int32_t getChannelId() const;

  static void fill(int16_t* buffer, int32_t count, void* player);

 private:
  void doStart() override;
  void doStop() override;
  void doSetLoopCount(int32_t count) override;
  void fillPiece(int16_t* buffer, int32_t count);

  kwtvPcmChannel* m_channel = nullptr;
  bool m_loop = false;
  kwtv_VorbisDecoder* m_decoder = nullptr;
  bool m_restart = false;
  com_Vector<int16_t> m_samples;
  std::atomic<float> m_leftGain{1.0f};
  std::atomic<float> m_rightGain{1.0f};
};
