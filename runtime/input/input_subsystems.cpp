/*
 * Connects the input modules to the rest of the runtime by handing over function pointers; no
 * device is started here. The subsystem table gets init and terminate pairs, the host table gets
 * event handlers and key queries, and the function table gets the calls made by number.
 */
#include "runtime/input/input_subsystems.h"

#include "runtime/input/accelerometer.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/pointer.h"
#include "runtime/input/vibration.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

// In each pair the init function comes first. The keyboard's and the accelerometer's return 0 on
// success, and the accelerometer's returns 1 when its platform part does not start.
void registerInputSubsystems() {
  setSubsystemOperations(kSubsystemKeyboard, {initKeyboard, terminateKeyboard});
  setSubsystemOperations(kSubsystemPointer, {initPointer, terminatePointer});
  setSubsystemOperations(kSubsystemAccelerometer, {initAccelerometer, terminateAccelerometer});
  setSubsystemOperations(kSubsystemVibra, {initVibra, terminateVibra});
}

// Fills entries of the caller's table and leaves its other fields as they are.
void addInputServices(HostServices& table) {
  table.keyboardProperty = keyboardDeviceProperty;
  table.platformKeyCallback = platformKeyCallback;
  table.handleKeyEvent = handleKeyEvent;
  table.handlePointerMotion = handlePointerMotion;
  table.handlePointerButton = handlePointerButton;
  table.isVolumeKeyForGame = isVolumeKeyForGame;
  table.firstMappedKey = firstMappedKey;
}

// The number is the function's place in the table, so a wrong one makes a caller reach another
// function. The numbers cannot be had by counting on: 400, 401, 404 and 406, for example, are not
// set here.
void installInputApiFunctions() {
  setApiEntryFunction(268, apiEntry(&getAccelerometerProperty));
  setApiEntryFunction(269, apiEntry(&getAccelerometerX));
  setApiEntryFunction(270, apiEntry(&getAccelerometerY));
  setApiEntryFunction(271, apiEntry(&getAccelerometerZ));
  setApiEntryFunction(272, apiEntry(&startAccelerometer));
  setApiEntryFunction(273, apiEntry(&stopAccelerometer));
  setApiEntryFunction(396, apiEntry(&getFirstPressedKey));
  setApiEntryFunction(397, apiEntry(&clearKeyboardState));
  setApiEntryFunction(398, apiEntry(&takeKeyChar));
  setApiEntryFunction(399, apiEntry(&getKeyName));
  setApiEntryFunction(402, apiEntry(&getKeyboardProperty));
  setApiEntryFunction(403, apiEntry(&getKeyState));
  setApiEntryFunction(405, apiEntry(&setKeyboardProperty));
  setApiEntryFunction(407, apiEntry(&updateKeyboardState));
  setApiEntryFunction(425, apiEntry(&getPointerProperty));
  setApiEntryFunction(426, apiEntry(&getPointerButtonState));
  setApiEntryFunction(427, apiEntry(&getTouchState));
  setApiEntryFunction(428, apiEntry(&getTouchX));
  setApiEntryFunction(429, apiEntry(&getTouchY));
  setApiEntryFunction(430, apiEntry(&getPointerX));
  setApiEntryFunction(431, apiEntry(&getPointerY));
  setApiEntryFunction(432, apiEntry(&addPointerCallback));
  setApiEntryFunction(433, apiEntry(&setPointerProperty));
  setApiEntryFunction(434, apiEntry(&removePointerCallback));
  setApiEntryFunction(435, apiEntry(&updatePointerState));
  setApiEntryFunction(499, apiEntry(&getVibraProperty));
  setApiEntryFunction(500, apiEntry(&setVibraProperty));
  setApiEntryFunction(501, apiEntry(&stopVibration));
  setApiEntryFunction(502, apiEntry(&vibrate));
}

}  // namespace k7r
