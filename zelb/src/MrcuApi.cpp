// ZELB_MRCU_ functions: the motion remote. Samples come from the script;
// these calls decide which reach the program.

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace {

bool validMask(uint32_t mask) { return mask != 0 && (mask & ~static_cast<uint32_t>(ZELB_MRCU_SENSOR_ALL)) == 0; }

// The remote's one-value settings: a forced result wins, then the argument
// check, then `store` runs under the platform mutex once the platform is
// initialised. The journal shows the value as passed in every case.
template <class Store>
int setRemoteValue(std::string_view call, int32_t value, bool valid, Store store) {
  auto& p = platform();
  if (auto f = p.forced(call)) return p.record(call, *f, value);
  if (!valid) return p.record(call, ZELB_ERR_INVALID_ARG, value);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(call, ZELB_ERR_FAILED, value);
    store(p);
  }
  return p.record(call, ZELB_OK, value);
}

}  // namespace

extern "C" {

int ZELB_MRCU_RegisterSensorCallback(ZELB_MRCU_SENSOR_CB_T callback, uint32_t mask) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, reinterpret_cast<void*>(callback), mask);
  if (!callback || !validMask(mask))
    return p.record(__func__, ZELB_ERR_INVALID_ARG, reinterpret_cast<void*>(callback), mask);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_FAILED, reinterpret_cast<void*>(callback), mask);
    p.sensorCallback = callback;
    p.sensorMask = mask;
  }
  // Recorded first, so the journal shows the call before what it released.
  int result = p.record(__func__, ZELB_OK, reinterpret_cast<void*>(callback), mask);
  p.reachMilestone(zelb::kMilestoneSensors);
  return result;
}

int ZELB_MRCU_UnregisterSensorCallback(void) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f);
  {
    std::lock_guard lock(p.mutex);
    p.sensorCallback = nullptr;
    p.sensorMask = 0;
  }
  // A sample being delivered right now may have taken the old callback
  // before it was cleared; once it returns, none can run.
  p.waitForRunningCallback();
  return p.record(__func__, ZELB_OK);
}

int ZELB_MRCU_SelectSensorData(uint32_t mask) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, mask);
  if (!validMask(mask)) return p.record(__func__, ZELB_ERR_INVALID_ARG, mask);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized || !p.sensorCallback) return p.record(__func__, ZELB_ERR_FAILED, mask);
    p.sensorMask = mask;
  }
  return p.record(__func__, ZELB_OK, mask);
}

int ZELB_MRCU_GetDeviceID(int32_t index, int32_t* mouseId, int32_t* sensorId) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, index, mouseId, sensorId);
  if (!mouseId || !sensorId) return p.record(__func__, ZELB_ERR_INVALID_ARG, index, mouseId, sensorId);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_FAILED, index, mouseId, sensorId);
  }
  if (index < 0 || index > 1) return p.record(__func__, ZELB_ERR_INVALID_ARG, index, mouseId, sensorId);
  if (index == 1) {
    // Only one remote is paired.
    *mouseId = -1;
    *sensorId = -1;
    return p.record(__func__, ZELB_ERR_NOT_AVAILABLE, index, -1, -1);
  }
  *mouseId = zelb::kRemoteMouseId;
  *sensorId = zelb::kRemoteSensorId;
  return p.record(__func__, ZELB_OK, index, *mouseId, *sensorId);
}

int ZELB_MRCU_SleepSensor(void) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_FAILED);
    p.sensorsAsleep = true;
  }
  return p.record(__func__, ZELB_OK);
}

int ZELB_MRCU_SetSensorDataInterval(int32_t index) {
  return setRemoteValue(__func__, index, index >= 1 && index <= 4,
                        [&](zelb::Platform& p) { p.sensorInterval = index; });
}

int ZELB_MRCU_GetTimeMrcuStandbytimer(int32_t* seconds) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, seconds);
  if (!seconds) return p.record(__func__, ZELB_ERR_INVALID_ARG, seconds);
  int32_t value;
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_FAILED, seconds);
    value = p.standbySeconds;
  }
  *seconds = value;
  return p.record(__func__, ZELB_OK, value);
}

int ZELB_MRCU_SetTimeMrcuStandbytimer(int32_t seconds) {
  return setRemoteValue(__func__, seconds, seconds >= 0, [&](zelb::Platform& p) { p.standbySeconds = seconds; });
}

int ZELB_MRCU_SetMultiPairingMode(int32_t enabled) {
  return setRemoteValue(__func__, enabled, enabled == 0 || enabled == 1,
                        [&](zelb::Platform& p) { p.multiPairing = enabled != 0; });
}

int ZELB_MRCU_SetAutoAlignment(int32_t enabled) {
  return setRemoteValue(__func__, enabled, enabled == 0 || enabled == 1,
                        [&](zelb::Platform& p) { p.autoAlignment = enabled != 0; });
}

}  // extern "C"
