#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class ap_Sounds;
class m3g_Transform;
class mid_String;

// A moving point sounds can follow. Its owner moves it with its transform
// each frame; every move sends the channels that follow it their new place
// and a velocity for the Doppler control. Main thread only.
class ap_SoundEmitter : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Plays through `sounds`, or through the MIDlet's sound service when
  // null. Not counted: the service's channels hold their emitters, and the
  // service outlives every emitter that names it.
  explicit ap_SoundEmitter(ap_Sounds* sounds = nullptr);
  ~ap_SoundEmitter() override;

  // A one-shot of an id of the range, and a loop, following the emitter.
  int32_t play(int32_t first, int32_t last);
  int32_t playSound(int32_t id);
  void stopAll();
  void setTransform(const m3g_Transform* transform);
  // Thousandths of a scene unit, w = 1.
  const float* getPosition() const { return m_current; }

  // The effects player's side: a channel that follows the emitter starts
  // or ends.
  void addChannel(int32_t handle);
  void removeChannel(int32_t handle);

  int32_t channelCount() const { return m_handles.size(); }
  int32_t channel(int32_t index) const { return m_handles[index]; }

 private:
  ap_Sounds* sounds() const;
  void updateChannel(int32_t handle);

  mid_String* m_locationName = nullptr;
  mid_String* m_dopplerName = nullptr;
  float m_previous[4] = {0, 0, 0, 1.0f};
  float m_current[4] = {0, 0, 0, 1.0f};
  com_Vector<int32_t> m_handles;
  // Not counted (see the constructor).
  ap_Sounds* m_sounds = nullptr;
};
