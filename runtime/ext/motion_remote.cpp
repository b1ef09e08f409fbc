/*
 * Turns a motion remote's sensor reports into game events and, for the accelerometer, into calls
 * to a sink. The game and the accelerometer subsystem each keep their own sensor mask;
 * applyMasks() joins the two and registers, changes or removes the single platform callback to
 * suit. Reports then arrive in mrcuSensorCallback(), which marks whether they come from the
 * primary remote, whose id is read at the start and after a pairing change. The remaining slots
 * pass settings to the platform and turn its results into extension errors.
 */
#include "runtime/ext/motion_remote.h"

#include <atomic>
#include <cstring>

#include "runtime/ext/builtin_extensions.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/string_helpers.h"
#include "zelb.h"

namespace k7r {

namespace {

// The two request masks and the primary id are atomic because the sensor callback reads them while
// the selecting calls may be writing.
struct MrcuState {
  std::atomic<uint32_t> gameMask{0};
  std::atomic<uint32_t> accelerometerMask{0};
  uint8_t callbackRegistered = 0;
  // The mask the platform last accepted, 0 when none is in force; applyMasks() compares against it
  // to skip needless calls.
  uint32_t currentMask = 0;
  std::atomic<int32_t> primaryRemote{-1};
};

MrcuState mrcu;
std::atomic<AccelerometerSampleSink> accelerometerSink{nullptr};

uint32_t mrcuHash() {
  static const uint32_t hash = hashNameNoCase("k7rKWMRCU");
  return hash;
}

constexpr int32_t kMrcuEventIds = 4;

// 0 success; -3 error 1, -6 error 3, others error 2; an error gives 1.
int mrcuResult(int platformResult) {
  if (platformResult == 0) return 0;
  const int32_t code = platformResult == ZELB_ERR_INVALID_ARG ? 1 : platformResult == ZELB_ERR_NOT_AVAILABLE ? 3 : 2;
  extSetError(mrcuHash(), code, 1);
  return 1;
}

// Only the sensor id is kept, as sensor reports are compared with it; the mouse id is fetched
// because the call returns both. -1 means the platform gave no id.
int32_t readPrimaryRemote() {
  int32_t mouseId = -1;
  int32_t sensorId = -1;
  if (ZELB_MRCU_GetDeviceID(0, &mouseId, &sensorId) != 0) return -1;
  return sensorId;
}

void platformSensorCallback(ZELB_MRCU_SENSOR_DATA_T sample) {
  mrcuSensorCallback(sample.device, sample.kind, sample.values[0], sample.values[1], sample.values[2],
                     sample.values[3]);
}

// Applies the masks after a change; store() keeps the new one on success.
template <typename Store>
int applyMasks(uint32_t combined, Store store) {
  // The platform already delivers the right set, but the caller's own mask may still have changed:
  // if the game has the accelerometer on and the subsystem asks for it too, the union stays the
  // same while accelerometerMask must be set.
  if (combined == mrcu.currentMask) {
    store();
    return 0;
  }
  if (combined == 0) {
    const int result = ZELB_MRCU_UnregisterSensorCallback();
    // A refused removal leaves the callback registered, so the flag stays 1 and the old masks stay
    // in force; store() is not reached.
    mrcu.callbackRegistered = result != 0 ? 1 : 0;
    if (result != 0) return mrcuResult(result);
    mrcu.currentMask = 0;
    store();
    return 0;
  }
  if (mrcu.callbackRegistered) {
    const int result = ZELB_MRCU_SelectSensorData(combined);
    if (result != 0) return mrcuResult(result);
    mrcu.currentMask = combined;
    store();
    return 0;
  }
  // No callback is in place yet, so the mask goes in with the registration instead of through
  // ZELB_MRCU_SelectSensorData().
  const int result = ZELB_MRCU_RegisterSensorCallback(platformSensorCallback, combined);
  mrcu.callbackRegistered = result == 0 ? 1 : 0;
  if (result != 0) return 1;
  mrcu.currentMask = combined;
  store();
  return 0;
}

int32_t takeMrcuError() { return extTakeError(mrcuHash()); }

int registerSensorCallback(int32_t id, void* function, void* userData) {
  return extAddCallback(mrcuHash(), kMrcuEventIds, id, function, userData, false);
}
int unregisterSensorCallback(int32_t id, void* function) {
  return extRemoveCallback(mrcuHash(), kMrcuEventIds, id, function, 0);
}
int getStandbyTimer(int32_t* seconds) { return mrcuResult(ZELB_MRCU_GetTimeMrcuStandbytimer(seconds)); }
int setStandbyTimer(int32_t seconds) { return mrcuResult(ZELB_MRCU_SetTimeMrcuStandbytimer(seconds)); }
int sleepSensors() { return mrcuResult(ZELB_MRCU_SleepSensor()); }
int setSensorInterval(int32_t index) {
  // Any index outside 1 to 4 becomes 4, so both 0 and 9 select 4.
  return mrcuResult(ZELB_MRCU_SetSensorDataInterval(index >= 1 && index <= 4 ? index : 4));
}
int setMultiPairing(int32_t enabled) {
  const int result = mrcuResult(ZELB_MRCU_SetMultiPairingMode(enabled));
  // The pairing mode may change which remote is primary, so the id is read again; after a failure
  // the old one is kept.
  if (result == 0) mrcu.primaryRemote.store(readPrimaryRemote());
  return result;
}
int setAutoAlignment(int32_t enabled) { return mrcuResult(ZELB_MRCU_SetAutoAlignment(enabled)); }

// Copies the bits without converting the number, so floats can share a record of 32-bit words with
// the flag: 1.0f becomes 0x3F800000.
uint32_t floatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

int initMrcuExtension() {
  const int32_t remote = readPrimaryRemote();
  mrcu.primaryRemote.store(remote);
  return remote == -1 ? 1 : 0;
}

void terminateMrcuExtension() {
  const int result = ZELB_MRCU_UnregisterSensorCallback();
  // If the removal fails, the flag stays 1 while the masks are cleared anyway, so a later
  // selection changes the existing registration instead of adding one.
  mrcu.callbackRegistered = result != 0 ? 1 : 0;
  if (result != 0) mrcuResult(result);
  mrcu.gameMask = 0;
  mrcu.accelerometerMask = 0;
  mrcu.currentMask = 0;
  mrcu.primaryRemote.store(-1);
}

// The accelerometer's bit is added back in, so a game that selects 0 does not switch off the
// subsystem's samples.
int selectMrcuSensors(uint32_t mask) {
  return applyMasks(mask | mrcu.accelerometerMask, [mask] { mrcu.gameMask = mask; });
}

// Turning it off drops only this side's request; the sensor keeps reporting while gameMask still
// holds the bit.
int selectMrcuAccelerometer(int32_t on) {
  const uint32_t mask = on != 0 ? ZELB_MRCU_SENSOR_ACCELEROMETER : 0;
  return applyMasks(mrcu.gameMask | mask, [mask] { mrcu.accelerometerMask = mask; });
}

void setAccelerometerSampleSink(AccelerometerSampleSink sink) { accelerometerSink.store(sink); }

// The factor is -1000 / 9.80665, so 9.81 gives -1000 and 1.0 gives -101.
int32_t accelerationFromReading(float metresPerSecondSquared) {
  return static_cast<int32_t>(static_cast<double>(metresPerSecondSquared) * -101.97162129779284);
}

void mrcuSensorCallback(int32_t remoteId, int32_t kind, float a, float b, float c, float d) {
  const uint32_t flag = remoteId != mrcu.primaryRemote.load() ? 1 : 0;
  // The flag is 0 for the primary remote and 1 for any other. The byte counts below cut the record
  // to the values a kind has: 12 is the flag and two floats, 16 three, 20 all four.
  const uint32_t record[] = {flag, floatBits(a), floatBits(b), floatBits(c), floatBits(d)};
  switch (kind) {
    case ZELB_MRCU_SENSOR_TWO_VALUE: extPostEvent(mrcuHash(), 0, record, 12, 0, false, nullptr, nullptr); break;
    case ZELB_MRCU_SENSOR_GYROSCOPE: extPostEvent(mrcuHash(), 2, record, 16, 0, false, nullptr, nullptr); break;
    case ZELB_MRCU_SENSOR_ORIENTATION: extPostEvent(mrcuHash(), 3, record, 20, 0, false, nullptr, nullptr); break;
    case ZELB_MRCU_SENSOR_ACCELEROMETER: {
      // The report may have been switched on by the subsystem alone, so the game gets an event
      // only if it asked for this sensor itself.
      if ((mrcu.gameMask & ZELB_MRCU_SENSOR_ACCELEROMETER) != 0) {
        extPostEvent(mrcuHash(), 1, record, 16, 0, false, nullptr, nullptr);
      }
      // Loaded once, so the pointer tested for null is the one called even if the sink is replaced
      // meanwhile.
      const AccelerometerSampleSink sink = accelerometerSink.load();
      if ((mrcu.accelerometerMask & ZELB_MRCU_SENSOR_ACCELEROMETER) != 0 && flag == 0 && sink != nullptr) {
        sink(accelerationFromReading(a), accelerationFromReading(b), accelerationFromReading(c));
      }
      break;
    }
    default: break;
  }
}

// Slots go by position, counted from 0: selectMrcuSensors has to stay at 7.
void registerMotionRemoteExtension() {
  void* const table[] = {
      reinterpret_cast<void*>(registerSensorCallback), reinterpret_cast<void*>(unregisterSensorCallback),
      reinterpret_cast<void*>(noExtensionErrorText),   reinterpret_cast<void*>(takeMrcuError),
      reinterpret_cast<void*>(getStandbyTimer),        reinterpret_cast<void*>(setStandbyTimer),
      reinterpret_cast<void*>(sleepSensors),           reinterpret_cast<void*>(selectMrcuSensors),
      reinterpret_cast<void*>(setSensorInterval),      reinterpret_cast<void*>(setMultiPairing),
      reinterpret_cast<void*>(setAutoAlignment)};
  registerExtension("k7rKWMRCU", table, sizeof table, nullptr, initMrcuExtension, terminateMrcuExtension, 0);
}

}  // namespace k7r
