// One thing the stand-in delivers to the program (or does itself, like a
// screenshot), whether it came from the script or from the X window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelb.h"

namespace zelb {

struct Event {
  enum class Kind {
    Key,        // key callback: code, condition
    Mouse,      // mouse callback: code, condition, x, y
    Move,       // mouse callback: pointer moved to x, y
    Wheel,      // mouse callback: relative wheel turn by delta at x, y
    Sensor,     // motion-remote sample: sensorKind, values
    Pads,       // gamepad connection report: padDevices
    PadInput,   // gamepad input: padDevice, code (type in delta), value in x
    Message,    // message callback: message, param
    Media,      // media event callback: channel in x, message
    Screenshot  // the stand-in writes the window to path as PNG
  };

  Kind kind = Kind::Key;
  // Script events only: milliseconds after `milestone` was reached
  // ("start" is ZELB_SYSTEM_Initialize; the others are in ScriptTimeline.h).
  int64_t timeMs = 0;
  std::string milestone = "start";
  // Script events only: identifies the event to the timeline when it is
  // handed over; 0 for events that did not come from the script.
  uint64_t scriptTicket = 0;
  uint32_t code = 0;
  ZELB_KEY_COND_T condition = ZELB_KEY_COND_PRESSED;
  int32_t x = 0;
  int32_t y = 0;
  int32_t delta = 0;
  int32_t sensorKind = 0;
  float values[4] = {0, 0, 0, 0};
  int32_t message = 0;
  uint32_t param = 0;
  std::string path;
  std::vector<int32_t> padDevices;
  int32_t padDevice = 0;
};

}  // namespace zelb
