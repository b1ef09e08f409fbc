/*
 * Turns motion reports into three smoothed axis values that the game can ask for. Init reads the
 * settings and then installs feedAccelerometerSample as the sink; the game's start call switches
 * the reports on, and each report updates the shared state that the getters read. The settings are
 * plain fields read by the sink, so they must be written before it is installed.
 */
#include "runtime/input/accelerometer.h"

#include <atomic>

#include "runtime/ext/motion_remote.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

struct AccelerometerState {
  // Written on the sensor callback's thread, read by the game's queries.
  std::atomic<int32_t> x;
  std::atomic<int32_t> y;
  std::atomic<int32_t> z;
  uint8_t flipX;
  uint8_t flipY;
  uint8_t flipZ;
  int32_t damping;
  int32_t scale;
  int32_t rotation;
  std::atomic<uint8_t> started;
};

AccelerometerState accelerometer;

bool accelerometerRuns() { return isSubsystemInitialised(kSubsystemAccelerometer); }

void accelerometerError(int32_t code) { setSubsystemError(kErrorIndexAccelerometer, code, 1); }

int initPlatformAccelerometer() { return getExtension("k7rKWMRCU", nullptr, 0); }
int startPlatformAccelerometer() { return selectMrcuAccelerometer(1); }
int stopPlatformAccelerometer() { return selectMrcuAccelerometer(0); }

// The damping is the percentage kept of the previous value. With damping 80, a previous 0 and a
// sample of 500 the result is 100, then 180 for the same sample again. The division drops the
// fraction, so a value can settle just short of a steady sample: 496 stays 496.
int32_t smooth(int32_t previous, int32_t sample, int32_t damping) {
  return static_cast<int32_t>(
      (static_cast<int64_t>(damping) * previous + static_cast<int64_t>(100 - damping) * sample) / 100);
}

}  // namespace

int initAccelerometer() {
  claimStateBlock(kStateBlockAccelerometer, &accelerometer, sizeof accelerometer);
  accelerometer.flipX = getOwnConfigBool("AccelFlipX", false) ? 1 : 0;
  accelerometer.flipY = getOwnConfigBool("AccelFlipY", false) ? 1 : 0;
  accelerometer.flipZ = getOwnConfigBool("AccelFlipZ", false) ? 1 : 0;
  enterInternalUse();
  const int platform = initPlatformAccelerometer();
  leaveInternalUse();
  if (platform != 0) {
    releaseStateBlock(kStateBlockAccelerometer, &accelerometer, sizeof accelerometer);
    return 1;
  }
  int32_t damping = getOwnConfigInt("AccelDampingFactor", 0);
  // At 100 a sample would have no weight and the value would never move, so 99 is the top.
  if (damping > 99) damping = 99;
  if (damping < 0) damping = 0;
  accelerometer.damping = damping;
  accelerometer.scale = getOwnConfigInt("AccelScaleFactor", 0);
  accelerometer.rotation = getOwnConfigInt("AccelRot", 0);
  setAccelerometerSampleSink(feedAccelerometerSample);
  return 0;
}

void terminateAccelerometer() {
  // The reports are stopped and the sink is taken away before the state they write to is released.
  stopPlatformAccelerometer();
  setAccelerometerSampleSink(nullptr);
  releaseStateBlock(kStateBlockAccelerometer, &accelerometer, sizeof accelerometer);
}

int32_t getAccelerometerProperty(int32_t property) {
  if (property == 0) return accelerometerRuns() ? 1 : 0;
  accelerometerError(1);
  return -1;
}

// A stop leaves the last axis values in place; the started flag is what makes the getters answer
// 0.
int32_t getAccelerometerX() { return accelerometer.started.load() != 0 ? accelerometer.x.load() : 0; }
int32_t getAccelerometerY() { return accelerometer.started.load() != 0 ? accelerometer.y.load() : 0; }
int32_t getAccelerometerZ() { return accelerometer.started.load() != 0 ? accelerometer.z.load() : 0; }

int startAccelerometer() {
  if (!accelerometerRuns()) {
    accelerometerError(5);
    return 1;
  }
  if (accelerometer.started.load() != 0) return 0;
  // The starting values, with z at minus one g, are set before the reports are switched on.
  // Smoothing then begins from them, and they cannot overwrite a first sample.
  accelerometer.x.store(0);
  accelerometer.y.store(0);
  accelerometer.z.store(-1000);
  const int result = startPlatformAccelerometer();
  if (result == 0) accelerometer.started.store(1);
  return result;
}

void stopAccelerometer() {
  if (!accelerometerRuns()) {
    accelerometerError(5);
    return;
  }
  if (accelerometer.started.load() == 0) return;
  stopPlatformAccelerometer();
  accelerometer.started.store(0);
}

void feedAccelerometerSample(int32_t x, int32_t y, int32_t z) {
  // The mask keeps the sum within 0 to 3 for negative settings too: -1 becomes 3.
  const uint32_t turns = static_cast<uint32_t>(getDisplayRotation() + accelerometer.rotation) & 3;
  int32_t turnedX = x;
  int32_t turnedY = y;
  switch (turns) {
    // One turn takes (100, 20) to (-20, 100).
    case 1:
      turnedX = -y;
      turnedY = x;
      break;
    case 2:
      turnedX = -x;
      turnedY = -y;
      break;
    case 3:
      turnedX = y;
      turnedY = -x;
      break;
    default: break;
  }
  int32_t turnedZ = z;
  // The scale is a percentage, and 0 means unscaled: 150 turns 200 into 300. The product is formed
  // in 64 bits so that it cannot overflow before the division.
  if (const int32_t scale = accelerometer.scale; scale != 0) {
    turnedX = static_cast<int32_t>(static_cast<int64_t>(turnedX) * scale / 100);
    turnedY = static_cast<int32_t>(static_cast<int64_t>(turnedY) * scale / 100);
    turnedZ = static_cast<int32_t>(static_cast<int64_t>(turnedZ) * scale / 100);
  }
  // The flips come after the turn, so they act on the axes of the screen and not on those of the
  // remote.
  if (accelerometer.flipX != 0) turnedX = -turnedX;
  if (accelerometer.flipY != 0) turnedY = -turnedY;
  if (accelerometer.flipZ != 0) turnedZ = -turnedZ;
  const int32_t damping = accelerometer.damping;
  // Each axis is stored on its own, so a reader between two stores can see axes from different
  // samples.
  accelerometer.x.store(smooth(accelerometer.x.load(), turnedX, damping));
  accelerometer.y.store(smooth(accelerometer.y.load(), turnedY, damping));
  accelerometer.z.store(smooth(accelerometer.z.load(), turnedZ, damping));
}

}  // namespace k7r
