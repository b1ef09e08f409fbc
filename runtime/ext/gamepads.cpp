/*
 * Keeps a table of connected gamepads and answers a game's queries about them. A connection report
 * rebuilds the whole table: it empties it, copies the event-device numbers, probes each device for
 * rumble, reads the input device list to give the pads their controls, and posts event 1. An input
 * report finds its pad by event-device number, rescales the value, stores it in the matching
 * control and posts event 0. Queries read the same table by pad and control index, so an index
 * holds only until the next connection report. Failed calls leave an error code that the game
 * fetches through a separate slot.
 */
#include "runtime/ext/gamepads.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/ext/builtin_extensions.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/string_helpers.h"
#include "zelb.h"

namespace k7r {

namespace {

// One control of a pad: the kernel's event code that feeds it, the three traits findControl()
// compares, and the last value gamepadInputCallback() stored. The name points at a string literal
// from the tables below, so a pointer given out by getControlName() stays valid after the pads are
// rebuilt.
struct GamepadControl {
  int32_t code;
  const char* name;
  int32_t axis;
  int32_t side;
  int32_t analog;
  int32_t value;
};

// Only the first controlCount entries of controls mean anything. The count stays 0 when the device
// list has no entry for eventDevice.
struct GamepadRecord {
  int32_t eventDevice;
  // 1 when the device showed the rumble effect as it connected, otherwise 0; it is not probed
  // again until the next connection report.
  uint8_t rumble;
  GamepadControl controls[kMaxPadControls];
  int32_t controlCount;
};

// The fixed part of a control. Its fields stand in another order than GamepadControl's (name first
// here, code first there), so addControl() copies them one by one.
struct ControlKind {
  const char* name;
  int32_t code;
  int32_t axis;
  int32_t side;
  int32_t analog;
};

// A control's position here becomes its index for the game, so reordering rows changes the
// indices. Pads of every kind start with these seven.
constexpr ControlKind kBasicControls[] = {
    {"ButtonA", 304, 2, 2, 0},     {"ButtonB", 305, 2, 2, 0},  {"ButtonX", 307, 2, 2, 0},  {"ButtonY", 308, 2, 2, 0},
    {"ButtonStart", 315, 2, 0, 0}, {"LeftStickX", 0, 0, 1, 1}, {"LeftStickY", 1, 1, 1, 1},
};
// These follow the basic seven, so LeftBumper is index 7 and RightTrigger index 17. Codes 2 and 5
// are ABS_Z and ABS_RZ, and 16 and 17 are the hat axes: the four that gamepadInputCallback()
// rescales.
constexpr ControlKind kExtendedControls[] = {
    {"LeftBumper", 310, 2, 1, 0}, {"RightBumper", 311, 2, 2, 0}, {"ButtonBack", 314, 2, 0, 0},
    {"ThumbLeft", 317, 2, 2, 0},  {"ThumbRight", 318, 2, 1, 0},  {"RightStickX", 3, 0, 2, 1},
    {"RightStickY", 4, 0, 2, 1},  {"DPadX", 16, 0, 1, 1},        {"DPadY", 17, 1, 1, 1},
    {"LeftTrigger", 2, 3, 1, 1},  {"RightTrigger", 5, 3, 2, 1},
};
// Index 18 of a full pad, which fills kMaxPadControls exactly. A control added to either table
// above needs that limit raised, or addControl() silently drops this one.
constexpr ControlKind kModeControl = {"Mode", 316, 2, 0, 0};

// The kind picks the control set in buildControls(): 2 and 5 get the basic one, 6 gets everything
// but Mode, and 1, 3 and 4 get the full set. 7 marks the end of the table.
struct KnownPad {
  uint16_t vendor;
  uint16_t product;
  const char* name;
  uint32_t kind;
};

// Searched from the top, so the first row of a repeated id pair wins; 0x045e with 0x0289 stands
// here twice, both times with kind 1. The row of kind 7 must stay last, because the search stops
// there.
constexpr KnownPad kKnownPads[] = {
    {0x045e, 0x0202, "Microsoft X-Box pad v1 (US)", 1},
    {0x045e, 0x0289, "Microsoft X-Box pad v2 (US)", 1},
    {0x045e, 0x0285, "Microsoft X-Box pad (Japan)", 1},
    {0x045e, 0x0285, "Microsoft Xbox Controller S", 1},
    {0x045e, 0x0287, "Microsoft Xbox Controller S", 1},
    {0x045e, 0x0289, "Microsoft Xbox Controller S", 1},
    {0x045e, 0x028e, "Microsoft Xbox 360 Controller", 3},
    {0x045e, 0x0291, "Microsoft Xbox 360 Wireless Controller", 4},
    {0x045e, 0x0719, "Microsoft Xbox 360 Wireless Controller (PC)", 4},
    {0x0c12, 0x8809, "RedOctane Xbox Dance Pad", 2},
    {0x044f, 0x0f07, "Thrustmaster, Inc. Controller", 1},
    {0x046d, 0xca84, "Logitech Xbox Cordless Controller", 1},
    {0x046d, 0xca88, "Logitech Compact Controller for Xbox", 1},
    {0x046d, 0xc21d, "Logitech Gamepad F310", 1},
    {0x046d, 0xc21e, "Logitech Gamepad F510", 1},
    {0x046d, 0xc21f, "Logitech Wireless Gamepad F710", 1},
    {0x05fd, 0x1007, "Mad Catz Controller (unverified)", 1},
    {0x05fd, 0x107a, "InterAct 'PowerPad Pro' X-Box pad (Germany)", 1},
    {0x0738, 0x4516, "Mad Catz Control Pad", 1},
    {0x0738, 0x4522, "Mad Catz LumiCON", 1},
    {0x0738, 0x4526, "Mad Catz Control Pad Pro", 1},
    {0x0738, 0x4536, "Mad Catz MicroCON", 1},
    {0x0738, 0x4540, "Mad Catz Beat Pad", 2},
    {0x0738, 0x4556, "Mad Catz Lynx Wireless Controller", 1},
    {0x0738, 0x4716, "Mad Catz Xbox 360 Controller", 3},
    {0x0738, 0x6040, "Mad Catz Beat Pad Pro", 2},
    {0x0c12, 0x8802, "Zeroplus Xbox Controller", 1},
    {0x0c12, 0x8810, "Zeroplus Xbox Controller", 1},
    {0x0c12, 0x9902, "HAMA VibraX - *FAULTY HARDWARE*", 1},
    {0x0e4c, 0x1097, "Radica Gamester Controller", 1},
    {0x0e4c, 0x2390, "Radica Games Jtech Controller", 1},
    {0x0e6f, 0x0003, "Logic3 Freebird wireless Controller", 1},
    {0x0e6f, 0x0005, "Eclipse wireless Controller", 1},
    {0x0e6f, 0x0006, "Edge wireless Controller", 1},
    {0x0e8f, 0x0201, "SmartJoy Frag Xpad/PS2 adaptor", 1},
    {0x0f30, 0x0202, "Joytech Advanced Controller", 1},
    {0x0f30, 0x8888, "BigBen XBMiniPad Controller", 1},
    {0x102c, 0xff0c, "Joytech Wireless Advanced Controller", 1},
    {0x12ab, 0x8809, "Xbox DDR dancepad", 2},
    {0x1430, 0x4748, "RedOctane Guitar Hero X-plorer", 3},
    {0x1430, 0x8888, "TX6500+ Dance Pad (first generation)", 2},
    {0xffff, 0xffff, "Chinese-made Xbox Controller", 1},
    {0x0001, 0x0001, "KW Tessel gamepad", 5},
    {0x046d, 0xc218, "Logitech Rumblepad 2", 6},
    {0x0000, 0x0000, nullptr, 7},
};

// Entries 0 to padCount - 1 are live; the others have eventDevice -1 once clearGamepads() has run.
GamepadRecord pads[kMaxGamepads];
int32_t padCount = 0;
// Copies: a caller's strings need not outlive the call that set them.
char deviceListPath[256] = "/proc/bus/input/devices";
char eventDevicePattern[256] = "/dev/input/event%d";

// Id 0 is an input event, id 1 a new set of connected pads.
constexpr int32_t kControllerEventIds = 2;
constexpr uint32_t kNoMatch = 0xFFFFFFFF;

// Hashed once, on the first call. The name has to stay the one given to registerExtension(), since
// errors, callbacks and events are all passed on with this hash.
uint32_t controllerHash() {
  static const uint32_t hash = hashNameNoCase("k7rController");
  return hash;
}

// Codes in use: 1 for a pad or control index out of range, 2 for a platform call that failed, 3
// for a pad without rumble.
void padError(int32_t code) { extSetError(controllerHash(), code, 1); }

bool validPad(int32_t pad) { return pad >= 0 && pad < padCount && pad < kMaxGamepads; }

// The shared gate of the getters that take a control index. A valid pad with no controls filled in
// has controlCount 0, so any control index on it gives error 1 as well.
const GamepadControl* controlOf(int32_t pad, int32_t control) {
  if (!validPad(pad) || control < 0 || control >= pads[pad].controlCount || control >= kMaxPadControls) {
    padError(1);
    return nullptr;
  }
  return &pads[pad].controls[control];
}

void addControl(GamepadRecord& pad, const ControlKind& kind) {
  if (pad.controlCount >= kMaxPadControls) return;
  pad.controls[pad.controlCount++] = {kind.code, kind.name, kind.axis, kind.side, kind.analog, 0};
}

// Starts again from index 0, so a second call for a pad replaces its controls instead of
// appending. Kinds 2 and 5 end with 7 controls, kind 6 with 18, and the rest with 19. That
// includes kNoMatch: an unknown model is taken for a full pad.
void buildControls(GamepadRecord& pad, uint32_t kind) {
  pad.controlCount = 0;
  for (const ControlKind& control : kBasicControls) addControl(pad, control);
  if (kind == 2 || kind == 5) return;
  for (const ControlKind& control : kExtendedControls) addControl(pad, control);
  if (kind != 6) addControl(pad, kModeControl);
}

uint32_t knownPadKind(uint32_t vendor, uint32_t product) {
  for (const KnownPad& known : kKnownPads) {
    // Leaves before the end row is compared, so a device with ids 0000 and 0000 counts as unknown
    // instead of getting kind 7.
    if (known.kind == 7) break;
    if (known.vendor == vendor && known.product == product) return known.kind;
  }
  return kNoMatch;
}

// The number after "event" in a handler list; false when there is none.
bool eventNumber(const char* handlers, int32_t* number) {
  // An "event" with no digit after it is passed over and the search goes on. "Handlers=js0 event5"
  // gives 5.
  for (const char* at = std::strstr(handlers, "event"); at != nullptr; at = std::strstr(at + 1, "event")) {
    const char* digits = at + 5;
    if (std::isdigit(static_cast<unsigned char>(*digits)) == 0) continue;
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*digits)) != 0 && value <= 0x7FFFFFFF) {
      value = value * 10 + (*digits++ - '0');
    }
    if (value > 0x7FFFFFFF) return false;
    *number = static_cast<int32_t>(value);
    return true;
  }
  return false;
}

// Asks the kernel which force-feedback effects the device offers. A device that can't be opened
// for both reading and writing counts as having no rumble.
bool readRumble(int32_t eventDevice) {
  char path[256];
  std::snprintf(path, sizeof path, eventDevicePattern, eventDevice);
  const int file = open(path, O_RDWR | O_CLOEXEC);
  if (file < 0) return false;
  // One bit per effect, so 16 bytes cover 128 of them. FF_RUMBLE is 0x50, or 80, and the test
  // below reads bit 0 of byte 10.
  uint8_t bits[16] = {};
  const bool rumble =
      ioctl(file, EVIOCGBIT(EV_FF, sizeof bits), bits) >= 0 && (bits[FF_RUMBLE / 8] & (1u << (FF_RUMBLE % 8))) != 0;
  close(file);
  return rumble;
}

int32_t takePadError() { return extTakeError(controllerHash()); }
int registerPadCallback(int32_t id, void* function, void* userData) {
  return extAddCallback(controllerHash(), kControllerEventIds, id, function, userData, false);
}
int unregisterPadCallback(int32_t id, void* function) {
  return extRemoveCallback(controllerHash(), kControllerEventIds, id, function, 0);
}

void platformConnection(const ZELB_GAMEPAD_DEVICE_T* devices, int32_t count) {
  // The cast below walks the platform's array as GamepadDevice records; with unequal sizes, every
  // record after the first would be read from the wrong place.
  static_assert(sizeof(ZELB_GAMEPAD_DEVICE_T) == sizeof(GamepadDevice));
  gamepadConnectionCallback(reinterpret_cast<const GamepadDevice*>(devices), count);
}

void platformInput(const ZELB_GAMEPAD_EVENT_T* event) {
  if (event == nullptr) return;
  gamepadInputCallback(event->input.type, event->input.code, event->input.value, event->eventDevice);
}

}  // namespace

void clearGamepads() {
  for (GamepadRecord& pad : pads) {
    pad = GamepadRecord{};
    // Zero would be a real device number, that of event0, so an empty entry needs -1.
    pad.eventDevice = -1;
  }
  padCount = 0;
}

// Takes the report as the full list of pads, not as a change to it: stored control values are
// lost, and a pad that stays connected may get another index.
void gamepadConnectionCallback(const GamepadDevice* devices, int32_t count) {
  clearGamepads();
  // The table holds 32 pads; further ones are not seen.
  if (devices == nullptr || count < 0) count = 0;
  if (count > kMaxGamepads) count = kMaxGamepads;
  for (int32_t k = 0; k < count; ++k) {
    pads[k].eventDevice = devices[k].eventDevice;
    pads[k].rumble = readRumble(devices[k].eventDevice) ? 1 : 0;
  }
  // Must come before the scan, which cuts its count to padCount and would fill in nothing while
  // that is still 0.
  padCount = count;
  scanInputDevices(count);
  // Posted last, when the table is complete. The event carries no data, so a handler has to query
  // the pads itself.
  extPostEvent(controllerHash(), 1, nullptr, 0, 0, false, nullptr, nullptr);
}

// In the kernel's list a device's Vendor= and Product= line comes before its Handlers= line, so
// the kind found on the first is held in match until the second gives the event number.
// Vendor=046d Product=c218 followed by Handlers=event4 gives the pad on event 4 kind 6, hence 18
// controls. If the list can't be opened, the pads stay in the table without controls.
void scanInputDevices(int32_t count) {
  std::FILE* list = std::fopen(deviceListPath, "r");
  if (list == nullptr) return;
  if (count > padCount) count = padCount;
  uint32_t match = kNoMatch;
  bool matched = false;
  char line[1024];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    const char* vendor = std::strstr(line, "Vendor=");
    const char* product = std::strstr(line, "Product=");
    if (vendor != nullptr && product != nullptr) {
      unsigned int vendorId = 0;
      unsigned int productId = 0;
      // The ids are hexadecimal text: 045e is read as 0x045e. If either can't be parsed, the
      // device counts as unknown.
      matched = std::sscanf(vendor + 7, "%x", &vendorId) == 1 && std::sscanf(product + 8, "%x", &productId) == 1;
      match = matched ? knownPadKind(vendorId, productId) : kNoMatch;
      continue;
    }
    const char* handlers = std::strstr(line, "Handlers=");
    if (handlers == nullptr) continue;
    int32_t number = 0;
    if (!eventNumber(handlers, &number)) {
      match = kNoMatch;
      continue;
    }
    // Keyboards and other devices have Handlers= lines too; their numbers equal no pad's
    // eventDevice, so they pass without effect.
    for (int32_t k = 0; k < count; ++k) {
      if (pads[k].eventDevice == number) buildControls(pads[k], match);
    }
  }
  std::fclose(list);
}

// Reports from a device outside the table, and types other than keys and absolute axes, are
// dropped without an event.
void gamepadInputCallback(uint16_t type, uint16_t code, int32_t value, int32_t eventDevice) {
  int32_t pad = -1;
  for (int32_t k = 0; k < padCount && k < kMaxGamepads; ++k) {
    if (pads[k].eventDevice == eventDevice) {
      pad = k;
      break;
    }
  }
  if (pad < 0) return;
  if (type == EV_KEY) {
    // Keys are stored turned round: a press (1) or autorepeat (2) becomes 0, a release (0) becomes
    // 1.
    value = value == 0 ? 1 : 0;
  } else if (type == EV_ABS) {
    // Spreads a trigger's 0 to 255 over the signed axis: 0 gives -32767, and 255 gives 127.5 *
    // 256.99606 = 32766.998, rounded to 32767.
    if (code == ABS_Z || code == ABS_RZ) {
      // Rounded, not truncated: truncation gives 32766 at a full press,
      // short of the axis's end the other controls reach.
      value = static_cast<int32_t>(std::lround((static_cast<float>(value) - 127.5f) * 256.99606f));
    } else if (code == ABS_HAT0X || code == ABS_HAT0Y) {
      // A hat reports only a direction, so it is stretched to the ends of the axis; the centre
      // stays 0.
      if (value == -1) value = -32767;
      if (value == 1) value = 32767;
    }
  } else {
    return;
  }
  GamepadRecord& record = pads[pad];
  int32_t control = -1;
  for (int32_t i = 0; i < record.controlCount && i < kMaxPadControls; ++i) {
    if (record.controls[i].code == code) {
      control = i;
      record.controls[i].value = value;
      break;
    }
  }
  // A code that no control claims is still posted, with -1 in the second and third words and the
  // raw code in the fourth. Pressing ButtonB on pad 0 gives {0, 1, 305, 305, 0}.
  const int32_t data[] = {pad, control, control >= 0 ? static_cast<int32_t>(code) : -1, code, value};
  extPostEvent(controllerHash(), 0, data, sizeof data, 0, false, nullptr, nullptr);
}

int32_t getPadCount() { return padCount; }

int32_t isPadValid(int32_t pad) { return validPad(pad) ? 1 : 0; }

// 0 is a proper answer, for a pad the device list did not describe; only -1 comes with an error.
int32_t getControlCount(int32_t pad) {
  if (!validPad(pad)) {
    padError(1);
    return -1;
  }
  return pads[pad].controlCount;
}

// Passing the last result as after continues the search, and -1 starts it. On a full pad, analog
// 0, side 2 and axis 2 give 0, 1, 2, 3, 8, 10 and then -1. Running out of matches sets no error.
int32_t findControl(int32_t pad, int32_t analog, int32_t side, int32_t axis, int32_t after) {
  if (!validPad(pad)) {
    padError(1);
    return -1;
  }
  const GamepadRecord& record = pads[pad];
  for (int32_t i = after < -1 ? 0 : after + 1; i < record.controlCount && i < kMaxPadControls; ++i) {
    const GamepadControl& control = record.controls[i];
    if (control.analog == analog && control.side == side && control.axis == axis) return i;
  }
  return -1;
}

// Case matters. An unknown or null name gives -1 without an error, unlike a bad pad.
int32_t findControlByName(int32_t pad, const char* name) {
  if (!validPad(pad)) {
    padError(1);
    return -1;
  }
  if (name == nullptr) return -1;
  const GamepadRecord& record = pads[pad];
  for (int32_t i = 0; i < record.controlCount && i < kMaxPadControls; ++i) {
    if (std::strcmp(record.controls[i].name, name) == 0) return i;
  }
  return -1;
}

const char* getControlName(int32_t pad, int32_t control) {
  const GamepadControl* found = controlOf(pad, control);
  return found != nullptr ? found->name : nullptr;
}

int32_t getControlAnalog(int32_t pad, int32_t control) {
  const GamepadControl* found = controlOf(pad, control);
  return found != nullptr ? found->analog : -1;
}

int32_t getControlSide(int32_t pad, int32_t control) {
  const GamepadControl* found = controlOf(pad, control);
  return found != nullptr ? found->side : -1;
}

int32_t getControlAxis(int32_t pad, int32_t control) {
  const GamepadControl* found = controlOf(pad, control);
  return found != nullptr ? found->axis : -1;
}

// 0 is also an ordinary value, so only the error code tells a failed read from a real 0.
int32_t getControlValue(int32_t pad, int32_t control) {
  const GamepadControl* found = controlOf(pad, control);
  return found != nullptr ? found->value : 0;
}

namespace {

// The pad's checks before a rumble call: error 1 for a bad pad, 3 for one
// without the rumble effect; true when the call may go to the platform.
bool mayRumble(int32_t pad) {
  if (!validPad(pad)) {
    padError(1);
    return false;
  }
  if (pads[pad].rumble == 0) {
    padError(3);
    return false;
  }
  return true;
}

int rumbleResult(int platformResult) {
  if (platformResult == 0) return 0;
  padError(2);
  return 1;
}

}  // namespace

// The platform knows the device by its event-device number, not by the pad index, so the index is
// translated here; a, b and c pass through unchanged.
int startPadVibration(int32_t pad, int32_t a, int32_t b, int32_t c) {
  if (!mayRumble(pad)) return 1;
  return rumbleResult(ZELB_GAMEPAD_StartVibration(pads[pad].eventDevice, a, b, c));
}

int stopPadVibration(int32_t pad, int32_t a) {
  if (!mayRumble(pad)) return 1;
  return rumbleResult(ZELB_GAMEPAD_StopVibration(pads[pad].eventDevice, a));
}

// A missing rumble effect is an ordinary answer here, so it gives 0 without the error 3 that
// mayRumble() sets.
int32_t canPadVibrate(int32_t pad) {
  if (!validPad(pad)) {
    padError(1);
    return 0;
  }
  return pads[pad].rumble;
}

// Null restores that path's default. The paths are used only while a connection report or a scan
// runs, so a change leaves the pads already in the table as they are.
void setInputDevicePaths(const char* deviceList, const char* eventPattern) {
  copyStringTruncated(deviceListPath, deviceList != nullptr ? deviceList : "/proc/bus/input/devices",
                      sizeof deviceListPath);
  copyStringTruncated(eventDevicePattern, eventPattern != nullptr ? eventPattern : "/dev/input/event%d",
                      sizeof eventDevicePattern);
}

int initControllerExtension() {
  clearGamepads();
  // Registered after the clear, so that a report arriving at once is not wiped.
  return ZELB_GAMEPAD_RegisterCallback(platformInput, platformConnection) != 0 ? 1 : 0;
}

void terminateControllerExtension() {
  // Unregistering waits for a report the platform is delivering, so no
  // report fills the table again after it is cleared.
  ZELB_GAMEPAD_UnregisterCallback();
  clearGamepads();
}

// A function's position here is its slot number, and the casts to void* drop its signature, so the
// compiler won't notice a moved entry or a changed parameter list.
void registerGamepadExtension() {
  void* const table[] = {reinterpret_cast<void*>(registerPadCallback),  reinterpret_cast<void*>(unregisterPadCallback),
                         reinterpret_cast<void*>(noExtensionErrorText), reinterpret_cast<void*>(takePadError),
                         reinterpret_cast<void*>(getPadCount),          reinterpret_cast<void*>(isPadValid),
                         reinterpret_cast<void*>(getControlCount),      reinterpret_cast<void*>(findControl),
                         reinterpret_cast<void*>(findControlByName),    reinterpret_cast<void*>(getControlName),
                         reinterpret_cast<void*>(getControlAnalog),     reinterpret_cast<void*>(getControlSide),
                         reinterpret_cast<void*>(getControlAxis),       reinterpret_cast<void*>(getControlValue),
                         reinterpret_cast<void*>(startPadVibration),    reinterpret_cast<void*>(stopPadVibration),
                         reinterpret_cast<void*>(canPadVibrate)};
  // The size goes over in bytes, not entries.
  registerExtension("k7rController", table, sizeof table, nullptr, initControllerExtension,
                    terminateControllerExtension, 0);
}

}  // namespace k7r
