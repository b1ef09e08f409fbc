#include "runtime/input/vibration.h"

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

struct VibraState {
  uint8_t enabled;
};

VibraState vibra;

// No vibrating device on this TV.
int initPlatformVibra() { return 1; }
int finalizePlatformVibra(int value) { return value; }

void vibraError(int32_t code) { setSubsystemError(kErrorIndexVibra, code, 1); }

}  // namespace

int initVibra() {
  claimStateBlock(kStateBlockVibration, &vibra, sizeof vibra);
  vibra.enabled = 1;
  return initPlatformVibra();
}

void terminateVibra() {
  finalizePlatformVibra(0);
  releaseStateBlock(kStateBlockVibration, &vibra, sizeof vibra);
}

int32_t getVibraProperty(int32_t property) {
  if (property >= 0 && property <= 2) return 0;
  vibraError(1);
  return -1;
}

int setVibraProperty(int32_t property, int32_t) {
  // The subsystem never runs here: properties 0..2 take the not-running
  // path, others are unknown.
  vibraError(property >= 0 && property <= 2 ? 5 : 1);
  return 1;
}

void stopVibration() { vibraError(5); }

int vibrate(int32_t, int32_t) {
  vibraError(5);
  return 1;
}

}  // namespace k7r
