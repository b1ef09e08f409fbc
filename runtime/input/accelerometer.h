// The accelerometer subsystem (bit 0x20000000, error index 25): the motion
// remote's acceleration in thousandths of g, turned to the screen's
// orientation, scaled, flipped and smoothed. It starts only when the
// motion-remote extension does.
#pragma once

#include <cstdint>

namespace k7r {

int initAccelerometer();
void terminateAccelerometer();

// Function-table entries.
int32_t getAccelerometerProperty(int32_t property);
int32_t getAccelerometerX();
int32_t getAccelerometerY();
int32_t getAccelerometerZ();
int startAccelerometer();
void stopAccelerometer();

// A report of the primary remote, in thousandths of g.
void feedAccelerometerSample(int32_t x, int32_t y, int32_t z);

}  // namespace k7r
