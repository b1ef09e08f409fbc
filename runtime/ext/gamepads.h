// The gamepad extension k7rController: the pads the platform reports, each
// with its model's named controls from the kernel's input device list,
// their last values, input and connection events, and rumble.
#pragma once

#include <cstdint>

namespace k7r {

constexpr int32_t kMaxGamepads = 32;
constexpr int32_t kMaxPadControls = 19;

void registerGamepadExtension();
int initControllerExtension();
void terminateControllerExtension();

// The platform's reports: connected devices (8-byte records whose first
// word is the event-device number) and one input event with its device.
struct GamepadDevice {
  int32_t eventDevice;
  int32_t reserved;
};
void gamepadConnectionCallback(const GamepadDevice* devices, int32_t count);
void gamepadInputCallback(uint16_t type, uint16_t code, int32_t value, int32_t eventDevice);

// Reads the input device list for the first count pads' controls.
void scanInputDevices(int32_t count);
void clearGamepads();

// The extension's slots.
int32_t getPadCount();
int32_t isPadValid(int32_t pad);
int32_t getControlCount(int32_t pad);
int32_t findControl(int32_t pad, int32_t analog, int32_t side, int32_t axis, int32_t after);
int32_t findControlByName(int32_t pad, const char* name);
const char* getControlName(int32_t pad, int32_t control);
int32_t getControlAnalog(int32_t pad, int32_t control);
int32_t getControlSide(int32_t pad, int32_t control);
int32_t getControlAxis(int32_t pad, int32_t control);
int32_t getControlValue(int32_t pad, int32_t control);
int startPadVibration(int32_t pad, int32_t a, int32_t b, int32_t c);
int stopPadVibration(int32_t pad, int32_t a);
int32_t canPadVibrate(int32_t pad);

// Where the device list and the event devices are read: the kernel's
// files, or a test's fixtures (copied; the pattern holds one "%d", the
// number).
void setInputDevicePaths(const char* deviceList, const char* eventDevicePattern);

}  // namespace k7r
