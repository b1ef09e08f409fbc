#pragma once

#include "midp/mid_VibrationDevice.h"

// The TV has no vibration: no devices, every status 0, nothing moves. Out
// parameters are left as the caller set them.
class kwtvVibrationDevice : public mid_VibrationDevice {
 public:
  static kwtvVibrationDevice& instance();

  int32_t getDeviceCount() override;
  int32_t openDevice(int32_t index, int32_t* handle) override;
  void closeDevice(int32_t handle) override;
  int32_t loadEffect(const mid_String* fileName, int32_t* data) override;
  void unloadEffect(int32_t data) override;
  int32_t getEffectCount(int32_t data) override;
  int32_t playEffect(int32_t handle, int32_t data, int32_t effectIndex, int32_t* playHandle, int32_t reserved) override;
  void stopEffect(int32_t handle, int32_t playHandle) override;
  void stopAllEffects(int32_t handle) override;
};
