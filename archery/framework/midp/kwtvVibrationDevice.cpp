/*
 * Implements the vibration interface as a stateless stub, so callers can run their usual sequence
 * of open, load, play and stop without a special case.
 */
#include "midp/kwtvVibrationDevice.h"

// The one shared object is built on the first call and lives until the program ends.
kwtvVibrationDevice& kwtvVibrationDevice::instance() {
  static kwtvVibrationDevice device;
  return device;
}

// A count of 0 tells callers there is no index to open.
int32_t kwtvVibrationDevice::getDeviceCount() { return 0; }

int32_t kwtvVibrationDevice::openDevice(int32_t /*index*/, int32_t* /*handle*/) { return 0; }

void kwtvVibrationDevice::closeDevice(int32_t /*handle*/) {}

int32_t kwtvVibrationDevice::loadEffect(const mid_String* /*fileName*/, int32_t* /*data*/) { return 0; }

void kwtvVibrationDevice::unloadEffect(int32_t /*data*/) {}

int32_t kwtvVibrationDevice::getEffectCount(int32_t /*data*/) { return 0; }

int32_t kwtvVibrationDevice::playEffect(int32_t /*handle*/, int32_t /*data*/, int32_t /*effectIndex*/,
                                        int32_t* /*playHandle*/, int32_t /*reserved*/) {
  return 0;
}

void kwtvVibrationDevice::stopEffect(int32_t /*handle*/, int32_t /*playHandle*/) {}

void kwtvVibrationDevice::stopAllEffects(int32_t /*handle*/) {}
