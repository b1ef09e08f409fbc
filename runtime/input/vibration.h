// The vibration subsystem (bit 0x80, error index 17). The TV has no
// vibrating device, so the subsystem never starts and its entries answer
// as for a device without one. (Gamepad rumble is the gamepad extension's.)
#pragma once

#include <cstdint>

namespace k7r {

int initVibra();
void terminateVibra();

// Function-table entries.
int32_t getVibraProperty(int32_t property);
int setVibraProperty(int32_t property, int32_t value);
void stopVibration();
int vibrate(int32_t strength, int32_t durationMs);

}  // namespace k7r
