// The motion-remote extension k7rKWMRCU: the remote's sensor reports as
// game events, the sensors chosen by the game and by the accelerometer
// subsystem together, and the remote's settings passed to the platform.
#pragma once

#include <cstdint>

namespace k7r {

void registerMotionRemoteExtension();
// The extension's start and end (registry callbacks): the start fails when
// no motion remote is paired.
int initMrcuExtension();
void terminateMrcuExtension();

// The game's sensor mask (slot 7) and the accelerometer's (on: kind 4),
// applied together: 0, or 1 when the platform refused.
int selectMrcuSensors(uint32_t mask);
int selectMrcuAccelerometer(int32_t on);

// Where accelerometer reports of the primary remote go while the
// accelerometer is selected, in thousandths of g; null: nowhere.
using AccelerometerSampleSink = void (*)(int32_t x, int32_t y, int32_t z);
void setAccelerometerSampleSink(AccelerometerSampleSink sink);

// The platform's sensor report: remote id, kind, up to four values.
void mrcuSensorCallback(int32_t remoteId, int32_t kind, float a, float b, float c, float d);

// Thousandths of g from metres per second squared, as the sensor reports
// them (the sign turned to the screen's sense), truncated toward zero.
int32_t accelerationFromReading(float metresPerSecondSquared);

}  // namespace k7r
