// A media layer that records what the game asks of it: players that keep
// their state and count their calls (and the calls the real players would
// refuse), 3-D sources and a spectator whose controls keep the last values
// set, and a vibration device that can be told how many devices it has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_AMMSAPI.h"
#include "midp/mid_MMAPI.h"
#include "midp/mid_String.h"
#include "midp/mid_VibrationDevice.h"

namespace fake_media {

// Keeps the low byte of each character, which is enough for the ASCII names compared here; other
// text comes out changed. Null gives an empty string, so a null name matches no control.
inline std::string narrow(const mid_String* text) {
  std::string out;
  if (text == nullptr) return out;
  for (int32_t i = 0; i < text->length(); ++i) out += static_cast<char>(text->chars()[i]);
  return out;
}

// A volume control that stores the level as given, without clamping, so a test sees exactly what
// was asked for. Setting the same level again still raises the count.
class Volume : public mid_MMAPIVolumeControl {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<Volume, mid_MMAPIVolumeControl>("FakeVolume"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  int32_t setLevel(int32_t l) override {
    ++sets;
    return level = l;
  }
  int32_t getLevel() override { return level; }
  int32_t level = 100;
  int32_t sets = 0;
};

// A player that is either started or not. The two counters behind its pointers belong to the Media
// that made it and are shared by all its players, so they must outlive the player.
class Player : public mid_Object, public mid_MMAPIPlayer {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Player, mid_Object, mid_MMAPIPlayer>("FakePlayer");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  Player(std::string name, std::string type, int32_t* startedNow, int32_t* mostStarted)
      : name(std::move(name)), type(std::move(type)), m_startedNow(startedNow), m_mostStarted(mostStarted) {
    // The player holds its own reference to the control and gives it back in the destructor, so
    // the pointer stays valid for the player's whole life.
    volume = new Volume();
    volume->addRef();
  }
  ~Player() override {
    // A player destroyed while started never reached stop, so it takes itself out of the shared
    // count here.
    if (started) --*m_startedNow;
    volume->release();
  }
  void getControl(mid_Object** out, const mid_String* n) override {
    if (narrow(n) == "VolumeControl")
      com_store(out, static_cast<mid_Object*>(volume));
    else
      com_clear(out);
  }
  void deallocate() override {}
  void setLoopCount(int32_t count) override {
    // Counted as misuse, but the new count is stored all the same, unlike a repeated start or
    // stop, which changes nothing else.
    if (started) ++misuse;
    loopCount = count;
  }
  void prefetch() override { ++prefetches; }
  void start() override {
    // A second start returns before the counters, so one player never counts twice in the shared
    // total.
    if (started) {
      ++misuse;
      return;
    }
    started = true;
    ++starts;
    ++*m_startedNow;
    // Keeps the highest number started at once. Starting A and B, stopping A and starting C takes
    // the running count through 1, 2, 1, 2, and the peak stays 2.
    if (*m_startedNow > *m_mostStarted) *m_mostStarted = *m_startedNow;
  }
  void stop() override {
    // Without this return, stopping an idle player would push the shared count below the number
    // really started.
    if (!started) {
      ++misuse;
      return;
    }
    started = false;
    ++stops;
    --*m_startedNow;
  }
  // Only counted: a player closed while started stays in the shared count until it is stopped or
  // destroyed.
  void close() override { ++closes; }
  void setReverbEnabled(bool on) override { reverb = on ? 1 : 0; }

  std::string name;
  std::string type;
  Volume* volume;
  bool started = false;
  int32_t loopCount = 1;
  int32_t starts = 0, stops = 0, prefetches = 0, closes = 0, misuse = 0;
  // -1 until told.
  int32_t reverb = -1;

 private:
  int32_t* m_startedNow;
  int32_t* m_mostStarted;
};

// Seven channels, as on the TV.
class Media : public mid_MediaManager {
 public:
  // The list's references go back in the destructor body, while startedNow still exists for the
  // destructor of a player that is still started.
  ~Media() override {
    for (Player* p : players) p->release();
  }
  void createPlayer(mid_MMAPIPlayer** out, const mid_String* locator, const mid_String* contentType) override {
    const std::string type = narrow(contentType);
    // The match is exact, case included. Any other type yields null and leaves no entry in the
    // list.
    if (type != "audio/X-wav" && type != "audio/midi") {
      com_clear(out);
      return;
    }
    Player* p = new Player(narrow(locator), type, &startedNow, &mostStarted);
    // This reference belongs to the list, so a test can still read a player's counts after the
    // game has let go of it.
    p->addRef();
    players.push_back(p);
    com_store(out, static_cast<mid_MMAPIPlayer*>(p));
  }
  // Only reported, not enforced: an eighth player can start, and mostStarted then shows 8.
  int32_t getChannelCount() override { return 7; }
  void setChannelSwap(bool on) override { swaps.push_back(on); }

  // The last player made for the name, or null.
  Player* find(const std::string& name) const {
    // Searches from the newest back, because the game may create several players for one name and
    // the older ones stay in the list.
    for (auto it = players.rbegin(); it != players.rend(); ++it)
      if ((*it)->name == name) return *it;
    return nullptr;
  }
  // Sums over every player in the list, including those the game has already dropped. Misuse
  // counted by a Source is separate.
  int32_t misuse() const {
    int32_t n = 0;
    for (Player* p : players) n += p->misuse;
    return n;
  }

  std::vector<Player*> players;
  std::vector<bool> swaps;
  int32_t startedNow = 0;
  int32_t mostStarted = 0;
};

// Keeps the last position as four floats, starting at the origin with a fourth component of 1.
// Only setting raises the count; reading does not.
class Location : public mid_AMMSAPILocationControl {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Location, mid_AMMSAPILocationControl>("FakeLocation");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void setPosition(const float p[4]) override {
    for (int i = 0; i < 4; ++i) position[i] = p[i];
    ++sets;
  }
  void getPosition(float p[4]) override {
    for (int i = 0; i < 4; ++i) p[i] = position[i];
  }
  float position[4] = {0, 0, 0, 1.0f};
  int32_t sets = 0;
};

// Stores both vectors as given, without normalising them. They start as all zeros, so a direction
// that was never set can be told from a real one.
class Orientation : public mid_AMMSAPIOrientationControl {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Orientation, mid_AMMSAPIOrientationControl>("FakeOrientation");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void setOrientation(const float f[4], const float a[4]) override {
    for (int i = 0; i < 4; ++i) front[i] = f[i], above[i] = a[i];
    ++sets;
  }
  void getOrientation(float f[4], float a[4]) override {
    for (int i = 0; i < 4; ++i) f[i] = front[i], a[i] = above[i];
  }
  float front[4] = {};
  float above[4] = {};
  int32_t sets = 0;
};

// The velocity starts at -1 in each component, so a velocity of zero that was set differs from one
// never set. Switching the effect on or off does not raise the count.
class Doppler : public mid_AMMSAPIDopplerControl {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Doppler, mid_AMMSAPIDopplerControl>("FakeDoppler");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void setEnabled(bool on) override { enabled = on; }
  void setVelocity(const float v[4]) override {
    for (int i = 0; i < 4; ++i) velocity[i] = v[i];
    ++sets;
  }
  bool enabled = false;
  float velocity[4] = {-1, -1, -1, -1};
  int32_t sets = 0;
};

// The preset list is empty until a test fills it. A chosen preset is recorded without checking it
// against that list, and levels are ignored. The enabled field is -1 until the first call, then 0
// or 1.
class Reverb : public mid_AMMSAPIReverbControl {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<Reverb, mid_AMMSAPIReverbControl>("FakeReverb"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void setPreset(const mid_String* name) override { preset = narrow(name); }
  void setReverbLevel(int32_t) override {}
  int32_t getReverbLevel() override { return 0; }
  int32_t getPresetCount() override { return static_cast<int32_t>(presets.size()); }
  void getPresetName(mid_String** out, int32_t index) override {
    // An index outside the list throws from at(); a negative one does too, as the cast turns it
    // into a huge value.
    mid_String::create(out, presets.at(static_cast<std::size_t>(index)).c_str());
  }
  void setEnabled(bool on) override { enabled = on ? 1 : 0; }
  std::vector<std::string> presets;
  std::string preset;
  int32_t enabled = -1;
};

// Hands out its controls by name, as the platform's holders do.
template <class Self>
void controlByName(Self* self, mid_Object** out, const mid_String* name) {
  // Self must have location and doppler members. A template serves here because Spectator and
  // Source share no base class that holds them.
  const std::string n = narrow(name);
  if (n == "LocationControl")
    com_store(out, static_cast<mid_Object*>(self->location.get()));
  else if (n == "DopplerControl")
    com_store(out, static_cast<mid_Object*>(self->doppler.get()));
  else
    com_clear(out);
}

class Spectator : public mid_Object, public mid_AMMSAPISpectator {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Spectator, mid_Object, mid_AMMSAPISpectator>("FakeSpectator");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void getControl(mid_Object** out, const mid_String* name) override {
    // Orientation is the one control a spectator has beyond those of a source, so it is tested
    // first and the rest goes to the shared look-up.
    if (narrow(name) == "OrientationControl")
      com_store(out, static_cast<mid_Object*>(orientation.get()));
    else
      controlByName(this, out, name);
  }
  com_Ref<Location> location{new Location()};
  com_Ref<Orientation> orientation{new Orientation()};
  com_Ref<Doppler> doppler{new Doppler()};
};

class Source : public mid_Object, public mid_AMMSAPISoundSource3D {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<Source, mid_Object, mid_AMMSAPISoundSource3D>("FakeSource");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void getControl(mid_Object** out, const mid_String* name) override { controlByName(this, out, name); }
  // Stores the bare pointer without taking a reference; the list is only compared against. Adding
  // a player twice lists it twice.
  void addPlayer(mid_MMAPIPlayer* p) override { players.push_back(p); }
  void removePlayer(mid_MMAPIPlayer* p) override {
    for (auto it = players.begin(); it != players.end(); ++it)
      if (*it == p) {
        // Takes out the first match only and returns at once, since erasing invalidates the
        // iterator. Falling out of the loop means the player was not attached, which counts as
        // misuse.
        players.erase(it);
        return;
      }
    ++misuse;
  }
  void appendDebugText(mid_String** text) override {
    // Copies the old text before it is replaced. The cast drops the fraction, so an x of 12.7
    // appends ", at 12".
    std::string s = narrow(*text) + ", at " + std::to_string(static_cast<int>(location->position[0]));
    mid_String::create(text, s.c_str());
  }
  com_Ref<Location> location{new Location()};
  com_Ref<Doppler> doppler{new Doppler()};
  std::vector<mid_MMAPIPlayer*> players;
  int32_t misuse = 0;
};

class Amms : public mid_AmmsManager {
 public:
  Amms() { spectator = new Spectator(); }
  ~Amms() override {
    for (Source* s : sources) s->release();
    spectator->release();
  }
  // Answers for the controls that apply to all sound. Location and Doppler are had from a source
  // or the spectator, and asking for them here gives null.
  void getControl(mid_Object** out, const mid_String* name) override {
    const std::string n = narrow(name);
    if (n == "VolumeControl")
      com_store(out, static_cast<mid_Object*>(volume.get()));
    else if (n == "ReverbControl")
      com_store(out, static_cast<mid_Object*>(reverb.get()));
    else
      com_clear(out);
  }
  void createSoundSource3D(mid_AMMSAPISoundSource3D** out) override {
    Source* s = new Source();
    // The list's own reference keeps the source readable for the test after the game drops it; the
    // destructor returns it.
    s->addRef();
    sources.push_back(s);
    com_store(out, static_cast<mid_AMMSAPISoundSource3D*>(s));
  }
  mid_AMMSAPISpectator* getSpectator() override { return spectator; }
  // Keeps the last listener as a bare pointer for tests to look at; nothing in this class calls
  // it.
  void setVolumeChangeListener(mid_Object* l) override { listener = l; }

  // The source a player is attached to, or null.
  Source* sourceOf(mid_MMAPIPlayer* p) const {
    // Goes through the sources in the order they were made, so a player attached to two is
    // reported at the earlier one.
    for (Source* s : sources)
      for (mid_MMAPIPlayer* q : s->players)
        if (q == p) return s;
    return nullptr;
  }

  Spectator* spectator;
  com_Ref<Volume> volume{new Volume()};
  com_Ref<Reverb> reverb{new Reverb()};
  std::vector<Source*> sources;
  mid_Object* listener = nullptr;
};

// A vibration device with `count` devices that records its calls.
class Vibration : public mid_VibrationDevice {
 public:
  // The test sets this number; zero stands for a platform without vibration.
  int32_t getDeviceCount() override { return count; }
  int32_t openDevice(int32_t, int32_t* handle) override {
    calls.push_back("open");
    *handle = 5;
    // The handle is written and the call recorded whatever status the test has chosen, so a failed
    // open also shows up as "open".
    return openStatus;
  }
  void closeDevice(int32_t) override { calls.push_back("close"); }
  int32_t loadEffect(const mid_String* name, int32_t* data) override {
    // Data numbers follow the load order: the first effect gets 10, the second 20, so "play 20"
    // names the second entry. Unloading leaves the entry in place, so a number is not used again.
    loaded.push_back(narrow(name));
    *data = static_cast<int32_t>(loaded.size()) * 10;
    return 0;
  }
  void unloadEffect(int32_t data) override { calls.push_back("unload " + std::to_string(data)); }
  int32_t getEffectCount(int32_t) override { return 1; }
  int32_t playEffect(int32_t, int32_t data, int32_t, int32_t* playHandle, int32_t) override {
    // The log shows the data number, while the caller gets a play handle counting up from 1. A
    // later "stop 1" therefore refers to the first play, not to an effect.
    calls.push_back("play " + std::to_string(data));
    *playHandle = ++lastHandle;
    return 0;
  }
  void stopEffect(int32_t, int32_t playHandle) override { calls.push_back("stop " + std::to_string(playHandle)); }
  void stopAllEffects(int32_t) override { calls.push_back("stopAll"); }

  int32_t count = 1;
  int32_t openStatus = 0;
  int32_t lastHandle = 0;
  // Loads are listed here and not in calls, so their order relative to plays and stops is not
  // recorded.
  std::vector<std::string> loaded;
  std::vector<std::string> calls;
};

}  // namespace fake_media
