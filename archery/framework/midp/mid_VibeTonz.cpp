/*
 * Picks a vibration device when a front is built and hands each operation on to it, results
 * included. The choice is made once: a front keeps its device even if the platform or the named
 * device changes later. The last resort is an existing object, so m_device is not null and the
 * forwarding methods need no test.
 */
#include "midp/mid_VibeTonz.h"

#include "common/com_ClassInfo.h"
#include "midp/kwtvVibrationDevice.h"
#include "midp/mid_Platform.h"

namespace {
// Borrowed, not owned; null until a device is named.
mid_VibrationDevice* platformDevice = nullptr;

// The platform's own answer first; the device named at start-up while no
// platform object is set; the device without vibration otherwise.
mid_VibrationDevice* currentPlatformDevice() {
  // A platform object that delivers no device falls through as well, to the named device and then
  // to the one without vibration.
  if (mid_Platform* platform = mid_Platform::get())
    if (mid_VibrationDevice* device = platform->getVibrationDevice()) return device;
  return platformDevice != nullptr ? platformDevice : &kwtvVibrationDevice::instance();
}
}  // namespace

mid_VibeTonz::mid_VibeTonz() : m_device(currentPlatformDevice()) {}

// Null asks for the same choice as the default constructor.
mid_VibeTonz::mid_VibeTonz(mid_VibrationDevice* device)
    : m_device(device != nullptr ? device : currentPlatformDevice()) {}

com_ClassInfo* mid_VibeTonz::getClassInfo() { return com_ClassInfo::define<mid_VibeTonz, mid_Object>("mid_VibeTonz"); }

com_ClassInfo* mid_VibeTonz::getClass() const { return getClassInfo(); }

// Reaches only fronts built afterwards. Null withdraws the named device.
void mid_VibeTonz::setPlatformDevice(mid_VibrationDevice* device) { platformDevice = device; }

int32_t mid_VibeTonz::getDeviceCount() { return m_device->getDeviceCount(); }

int32_t mid_VibeTonz::openDevice(int32_t index, int32_t* handle) { return m_device->openDevice(index, handle); }

void mid_VibeTonz::closeDevice(int32_t handle) { m_device->closeDevice(handle); }

int32_t mid_VibeTonz::loadEffect(const mid_String* fileName, int32_t* data) {
  return m_device->loadEffect(fileName, data);
}

void mid_VibeTonz::unloadEffect(int32_t data) { m_device->unloadEffect(data); }

int32_t mid_VibeTonz::getEffectCount(int32_t data) { return m_device->getEffectCount(data); }

int32_t mid_VibeTonz::playEffect(int32_t handle, int32_t data, int32_t effectIndex, int32_t* playHandle,
                                 int32_t reserved) {
  return m_device->playEffect(handle, data, effectIndex, playHandle, reserved);
}

void mid_VibeTonz::stopEffect(int32_t handle, int32_t playHandle) { m_device->stopEffect(handle, playHandle); }

void mid_VibeTonz::stopAllEffects(int32_t handle) { m_device->stopAllEffects(handle); }
