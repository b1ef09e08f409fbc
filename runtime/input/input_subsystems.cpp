#include "runtime/input/input_subsystems.h"

#include "runtime/input/accelerometer.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/pointer.h"
#include "runtime/input/vibration.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

template <typename Function>
ApiFunction entry(Function* function) {
  return reinterpret_cast<ApiFunction>(function);
}

}  // namespace

void registerInputSubsystems() {
  setSubsystemOperations(kSubsystemKeyboard, {initKeyboard, terminateKeyboard});
  setSubsystemOperations(kSubsystemPointer, {initPointer, terminatePointer});
  setSubsystemOperations(kSubsystemAccelerometer, {initAccelerometer, terminateAccelerometer});
  setSubsystemOperations(kSubsystemVibra, {initVibra, terminateVibra});
}

void addInputServices(HostServices& table) {
  table.keyboardProperty = keyboardDeviceProperty;
  table.platformKeyCallback = platformKeyCallback;
  table.handleKeyEvent = handleKeyEvent;
  table.handlePointerMotion = handlePointerMotion;
  table.handlePointerButton = handlePointerButton;
  table.isVolumeKeyForGame = isVolumeKeyForGame;
  table.firstMappedKey = firstMappedKey;
}

void installInputApiFunctions() {
  setApiEntryFunction(268, entry(&getAccelerometerProperty));
  setApiEntryFunction(269, entry(&getAccelerometerX));
  setApiEntryFunction(270, entry(&getAccelerometerY));
  setApiEntryFunction(271, entry(&getAccelerometerZ));
  setApiEntryFunction(272, entry(&startAccelerometer));
  setApiEntryFunction(273, entry(&stopAccelerometer));
  setApiEntryFunction(396, entry(&getFirstPressedKey));
  setApiEntryFunction(397, entry(&clearKeyboardState));
  setApiEntryFunction(398, entry(&takeKeyChar));
  setApiEntryFunction(399, entry(&getKeyName));
  setApiEntryFunction(402, entry(&getKeyboardProperty));
  setApiEntryFunction(403, entry(&getKeyState));
  setApiEntryFunction(405, entry(&setKeyboardProperty));
  setApiEntryFunction(407, entry(&updateKeyboardState));
  setApiEntryFunction(425, entry(&getPointerProperty));
  setApiEntryFunction(426, entry(&getPointerButtonState));
  setApiEntryFunction(427, entry(&getTouchState));
  setApiEntryFunction(428, entry(&getTouchX));
  setApiEntryFunction(429, entry(&getTouchY));
  setApiEntryFunction(430, entry(&getPointerX));
  setApiEntryFunction(431, entry(&getPointerY));
  setApiEntryFunction(432, entry(&addPointerCallback));
  setApiEntryFunction(433, entry(&setPointerProperty));
  setApiEntryFunction(434, entry(&removePointerCallback));
  setApiEntryFunction(435, entry(&updatePointerState));
  setApiEntryFunction(499, entry(&getVibraProperty));
  setApiEntryFunction(500, entry(&setVibraProperty));
  setApiEntryFunction(501, entry(&stopVibration));
  setApiEntryFunction(502, entry(&vibrate));
}

}  // namespace k7r
