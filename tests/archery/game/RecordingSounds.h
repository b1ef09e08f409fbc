#pragma once

#include <map>
#include <string>
#include <vector>

#include "ap_SoundEmitter.h"
#include "ap_Sounds.h"
#include "ap_VibeTonz.h"
#include "common/com_ClassInfo.h"

// A sound service that plays nothing and writes down what it was asked:
// the load count of every id, each play with the id it chose (the lowest of
// the range unless told otherwise) and where, and the handles that stop.
// Handles count from 1; a range with 243 at either end or running
// backwards gives -1, as the real service does.
class RecordingSounds : public mid_Object, public ap_Sounds {
 public:
  struct Play {
    // "emitter", "loop", "position" or "plain".
    std::string how;
    int32_t id;
    int32_t handle;
    float position[3];
  };

  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<RecordingSounds, mid_Object, ap_Sounds>("RecordingSounds");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  int32_t play(int32_t first, int32_t last) override { return start("plain", pick(first, last), nullptr, nullptr); }
  int32_t playSound(int32_t id) override { return start("plain", checked(id), nullptr, nullptr); }
  int32_t playAtPosition(int32_t first, int32_t last, const float position[3]) override {
    return start("position", pick(first, last), position, nullptr);
  }
  int32_t playSoundAtPosition(int32_t id, const float position[3]) override {
    return start("position", checked(id), position, nullptr);
  }
  int32_t playAt(int32_t first, int32_t last, ap_SoundEmitter* emitter) override {
    return start("emitter", pick(first, last), nullptr, emitter);
  }
  int32_t playSoundAt(int32_t id, ap_SoundEmitter* emitter) override {
    return start("loop", checked(id), nullptr, emitter);
  }
  void stopAll() override {}
  void stop(int32_t handle) override {
    stopped.push_back(handle);
    auto at = following.find(handle);
    if (at != following.end()) {
      at->second->removeChannel(handle);
      following.erase(at);
    }
  }
  void pauseAll() override {}
  void resumeAll() override {}
  void setListenerPosition(const float* /*position*/) override {}
  void loadRange(int32_t first, int32_t last) override {
    for (int32_t id = first; id <= last && id < 243; ++id) ++loads[id];
  }
  void unloadRange(int32_t first, int32_t last) override {
    for (int32_t id = first; id <= last && id < 243; ++id) --loads[id];
  }
  void load(int32_t id) override { ++loads[id]; }
  void unload(int32_t id) override { --loads[id]; }
  void playMusic(int32_t /*track*/) override {}
  void stopMusic() override {}
  void stopEverything() override {}
  void setVolume(int32_t /*level*/) override {}
  int32_t getVolume() override { return 100; }
  void applyAudioSetting() override {}
  void setReverbPreset(int32_t /*preset*/) override {}
  void setVolumeListener(mid_VolumeChangeListener* /*listener*/) override {}
  void dumpChannels(mid_StringBuffer* /*buffer*/) override {}
  void update() override {}
  int32_t getDuration(int32_t handle) override { return handle > 0 ? duration : 0; }
  int32_t getSoundId(int32_t handle) override {
    for (const Play& p : plays)
      if (p.handle == handle) return p.id;
    return 243;
  }
  void getSoundSource(mid_AMMSAPISoundSource3D** /*out*/, int32_t /*handle*/) override {}

  // Ids still loaded (count above 0), and whether every count is 0 or more.
  int32_t loadedCount() const {
    int32_t n = 0;
    for (const auto& [id, count] : loads) n += count > 0 ? 1 : 0;
    return n;
  }
  bool balanced() const {
    for (const auto& [id, count] : loads)
      if (count != 0) return false;
    return true;
  }

  std::map<int32_t, int32_t> loads;
  std::vector<Play> plays;
  std::vector<int32_t> stopped;
  // The length every sound reports.
  int32_t duration = 800;
  // Which id of a range a play takes: offset from its first id, cut to
  // the range.
  int32_t choice = 0;

 private:
  int32_t pick(int32_t first, int32_t last) const {
    if (first < 0 || last >= 243 || first > last) return -1;
    return first + choice > last ? last : first + choice;
  }
  static int32_t checked(int32_t id) { return id >= 0 && id < 243 ? id : -1; }
  int32_t start(const char* how, int32_t id, const float* position, ap_SoundEmitter* emitter) {
    if (id < 0) return -1;
    Play p{how, id, ++m_lastHandle, {0, 0, 0}};
    if (position != nullptr)
      for (int i = 0; i < 3; ++i) p.position[i] = position[i];
    plays.push_back(p);
    if (emitter != nullptr) {
      following[p.handle] = emitter;
      emitter->addChannel(p.handle);
    }
    return p.handle;
  }

  int32_t m_lastHandle = 0;
  std::map<int32_t, ap_SoundEmitter*> following;
};

// A vibration service that writes down the patterns it is asked to play.
class RecordingVibration : public mid_Object, public ap_VibeTonz {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<RecordingVibration, mid_Object, ap_VibeTonz>("RecordingVibration");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  int32_t play(int32_t pattern) override {
    patterns.push_back(pattern);
    return 1;
  }
  void stop() override {}
  void reset() override {}
  bool isSupported() override { return true; }
  std::vector<int32_t> patterns;
};
