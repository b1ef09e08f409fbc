#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class mid_VibrationDevice;

// Front of the platform's vibration device: each operation passes straight
// to the device with its arguments.
class mid_VibeTonz : public mid_Object {
 public:
  // On the platform's device (see setPlatformDevice).
  mid_VibeTonz();
  // The device is not owned: it is the platform's and outlives the front.
  explicit mid_VibeTonz(mid_VibrationDevice* device);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The platform layer names its device at start-up; until then (and on
  // the TV) it is the device that has no vibration.
  static void setPlatformDevice(mid_VibrationDevice* device);

  virtual int32_t getDeviceCount();
  virtual int32_t openDevice(int32_t index, int32_t* handle);
  virtual void closeDevice(int32_t handle);
  virtual int32_t loadEffect(const mid_String* fileName, int32_t* data);
  virtual void unloadEffect(int32_t data);
  virtual int32_t getEffectCount(int32_t data);
  virtual int32_t playEffect(int32_t handle, int32_t data, int32_t effectIndex, int32_t* playHandle, int32_t reserved);
  virtual void stopEffect(int32_t handle, int32_t playHandle);
  virtual void stopAllEffects(int32_t handle);

 private:
  mid_VibrationDevice* m_device;
};
