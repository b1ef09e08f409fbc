#pragma once

#include <cstdint>

class mid_String;

// The platform's vibration device behind mid_VibeTonz. Statuses below 0 are
// failures; handles and effect data are the device's own numbers.
class mid_VibrationDevice {
 public:
  virtual ~mid_VibrationDevice() = default;

  virtual int32_t getDeviceCount() = 0;
  virtual int32_t openDevice(int32_t index, int32_t* handle) = 0;
  virtual void closeDevice(int32_t handle) = 0;
  virtual int32_t loadEffect(const mid_String* fileName, int32_t* data) = 0;
  virtual void unloadEffect(int32_t data) = 0;
  virtual int32_t getEffectCount(int32_t data) = 0;
  virtual int32_t playEffect(int32_t handle, int32_t data, int32_t effectIndex, int32_t* playHandle,
                             int32_t reserved) = 0;
  virtual void stopEffect(int32_t handle, int32_t playHandle) = 0;
  virtual void stopAllEffects(int32_t handle) = 0;
};
