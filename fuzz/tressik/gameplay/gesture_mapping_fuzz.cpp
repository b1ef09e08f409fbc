// A kick tuning file, then the kick it gives: whatever the bytes, loading
// never fails, and a swing mapped through the loaded numbers gives either a
// finite impulse or no kick.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "GestureMapping.h"
#include "SwingGesture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  const GestureMapping m = loadMapping(stream);
  SwingGesture gesture;
  uint64_t now = 1000;
  gesture.setClock([&now] { return now; });
  gesture.mapping.value = m;
  gesture.startCollecting();
  for (int i = 0; i < 8; ++i, now += 10) {
    gesture.onAccelerometer(dk_AccelerometerEvent{float(i), -9.8f, 0.5f * float(i)});
    gesture.onSensorGyro(dk_SensorGyroEvent{300.0f - 40.0f * float(i), 25.0f * float(i), -60.0f});
  }
  btVector3 central(0, 0, 0), torque(0, 0, 0);
  if (gesture.getImpulse(central, torque)) {
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(central[i]) || !std::isfinite(torque[i])) std::abort();
  }
  return 0;
}
