// The gamepad extension over a device list and pad reports the input
// gives: the first byte is the number of pads the platform reports (any,
// the table holds 32), the next bytes their event-device numbers, the rest
// the text of the input device list. Every pad then gets one key and one
// axis report (a device number given twice reaches the first such pad).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/ext/gamepads.h"

using namespace k7r;

namespace {

const std::string& scratchFile() {
  static const std::string path = "/tmp/runtime_ext_gamepads_fuzz." + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = data[0];
  const size_t numbers = count < size - 1 ? count : size - 1;
  std::vector<GamepadDevice> devices;
  for (size_t i = 0; i < numbers; ++i) devices.push_back({static_cast<int32_t>(data[1 + i]) - 8, 0});
  const std::string& path = scratchFile();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1 + numbers, 1, size - 1 - numbers, file);
  std::fclose(file);
  setInputDevicePaths(path.c_str(), "/nonexistent/event%d");
  gamepadConnectionCallback(devices.data(), static_cast<int32_t>(devices.size()));
  const int32_t pads = getPadCount();
  if (pads < 0 || pads > kMaxGamepads || pads != static_cast<int32_t>(devices.size() < 32 ? devices.size() : 32)) {
    __builtin_trap();
  }
  for (int32_t pad = 0; pad < pads; ++pad) {
    const int32_t controls = getControlCount(pad);
    if (controls != 0 && controls != 7 && controls != 18 && controls != 19) __builtin_trap();
    for (int32_t control = 0; control < controls; ++control) {
      if (getControlName(pad, control) == nullptr) __builtin_trap();
    }
    const int32_t device = devices[static_cast<size_t>(pad)].eventDevice;
    gamepadInputCallback(1, 304, pad, device);
    gamepadInputCallback(3, static_cast<uint16_t>(pad % 6), pad * 37 - 100, device);
    gamepadInputCallback(3, 2, 255, device);
    // Reports of a device go to the first pad with its number.
    bool first = true;
    for (int32_t earlier = 0; earlier < pad; ++earlier) {
      if (devices[static_cast<size_t>(earlier)].eventDevice == device) first = false;
    }
    const int32_t trigger = findControlByName(pad, "LeftTrigger");
    if (first && trigger >= 0 && getControlValue(pad, trigger) != 32767) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
