#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_IGameObject;
class ap_SoundEmitter;
class ap_Sounds;
class ap_VibeTonz;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Random;

// The services a game object's sounds play through. Null members are the
// MIDlet's; none is counted, as the MIDlet (or the test) outlives every
// object.
struct ap_GameSoundServices {
  ap_Sounds* sounds = nullptr;
  ap_VibeTonz* vibration = nullptr;
};

// A game object's sounds: an emitter that follows it, every sound its type
// can play loaded for its lifetime (so that starting one never reads a
// file), the sound and vibration of each animation, idle chatter, and the
// one continuous sound a saved game restarts.
class ap_GameObjectSounds : public mid_Object {
 public:
  static constexpr int32_t NoSound = 243;
  static constexpr int32_t NoVibration = 16;
  // The three freeze sounds of the sound table.
  static constexpr int32_t FreezeFirst = 112, FreezeLast = 114;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Loads every sound of the owner's type. The owner is not counted: it
  // owns its sounds. The generator is the owner's (not counted).
  ap_GameObjectSounds(ap_IGameObject* owner, const ap_GameSoundServices& services, mid_Random* random);
  // Unloads exactly what the constructor loaded.
  ~ap_GameObjectSounds() override;

  void update(int32_t dt);
  // When a schedule entry starts.
  void playAnimSound(const ap_AnimData& anim);
  void playFreezeSound();
  void playShatterSound();
  void reset();
  // Stops what plays at the emitter; the continuous sound stays recorded.
  void stopAll();
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  // After loading: plays the recorded continuous sound again.
  void restartContinuous();

  void setRandom(mid_Random* random) { m_random = random; }
  int32_t getContinuous() const { return m_continuous; }
  int32_t getIdleCountdown() const { return m_idleCountdown; }
  ap_SoundEmitter* getEmitter() const { return m_emitter; }

 private:
  ap_Sounds* sounds() const;
  ap_VibeTonz* vibration() const;
  // Every id of every range of the type, each once per range that names it.
  template <class F>
  void forEachLoadedId(F visit) const;
  int32_t randomInt(int32_t n) const;

  // Not counted.
  ap_IGameObject* m_owner;
  ap_ObjectTypeData m_type;
  // Counted.
  ap_SoundEmitter* m_emitter = nullptr;
  int32_t m_idleCountdown = 0;
  int32_t m_continuous = NoSound;
  ap_GameSoundServices m_services;
  mid_Random* m_random;
};
