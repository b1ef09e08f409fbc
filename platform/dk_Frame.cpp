/*
 * Turns an event code and its untyped record into a call of one virtual handler, then answers
 * whether the program should keep running. The handlers here are empty except for resize, which
 * stores the size, so a derived frame overrides just those it needs. Updates first pass through a
 * frame counter that restarts about every two seconds.
 */
#include "dk_Frame.h"

#include "pl_TimeStd.h"

dk_Frame::dk_Frame(ozm_Context* ctx) : context(ctx) {}

dk_Frame::~dk_Frame() = default;

void dk_Frame::getDesiredFrameConfig(dk_FrameConfig&) {}
void dk_Frame::onCreate() {}
void dk_Frame::onResize(const dk_ResizeEvent& event) {
  width = event.width;
  height = event.height;
}
void dk_Frame::onDestroy() {}
void dk_Frame::onUpdate(const kw_vm_tagRenderTargetInfo&) {}
void dk_Frame::onKeyDown(const dk_KeyEvent&) {}
void dk_Frame::onKeyUp(const dk_KeyEvent&) {}
void dk_Frame::onPointerMove(const dk_PointerEvent&) {}
void dk_Frame::onWheel(const dk_WheelEvent&) {}
void dk_Frame::onAccelerometer(const dk_AccelerometerEvent&) {}
void dk_Frame::onSensorGyro(const dk_SensorGyroEvent&) {}
void dk_Frame::onSensorOrientation(const dk_SensorOrientationEvent&) {}
void dk_Frame::onPause() {}
void dk_Frame::onResume() {}

template <class Record>
static const Record& as(const void* record) {
  // Unchecked: the sender must pass the record type that belongs to the code, and not null.
  return *static_cast<const Record*>(record);
}

bool dk_Frame::process(dk_EventCode code, const void* record) {
  switch (code) {
    case DK_EVENT_GET_FRAME_CONFIG:
      // The one record that is written to, so the sender's object must not itself be const.
      getDesiredFrameConfig(*static_cast<dk_FrameConfig*>(const_cast<void*>(record)));
      break;
    case DK_EVENT_CREATE: onCreate(); break;
    case DK_EVENT_DESTROY: onDestroy(); break;
    case DK_EVENT_RESIZE: onResize(as<dk_ResizeEvent>(record)); break;
    case DK_EVENT_UPDATE:
      updateFPS();
      onUpdate(as<kw_vm_tagRenderTargetInfo>(record));
      break;
    case DK_EVENT_KEY_DOWN: onKeyDown(as<dk_KeyEvent>(record)); break;
    case DK_EVENT_KEY_UP: onKeyUp(as<dk_KeyEvent>(record)); break;
    case DK_EVENT_POINTER_MOVE: onPointerMove(as<dk_PointerEvent>(record)); break;
    case DK_EVENT_WHEEL: onWheel(as<dk_WheelEvent>(record)); break;
    case DK_EVENT_ACCELEROMETER: onAccelerometer(as<dk_AccelerometerEvent>(record)); break;
    case DK_EVENT_SENSOR_GYRO: onSensorGyro(as<dk_SensorGyroEvent>(record)); break;
    case DK_EVENT_SENSOR_ORIENTATION: onSensorOrientation(as<dk_SensorOrientationEvent>(record)); break;
    case DK_EVENT_PAUSE: onPause(); break;
    case DK_EVENT_RESUME: onResume(); break;
    default: break;
  }
  // Read after the handler, so a handler that clears it stops the loop with this same answer.
  return running;
}

void dk_Frame::updateFPS() {
  ++frameCount;
  uint64_t now = ozm_perf_now() / 1000;
  if (fpsWindowStart == 0) {
    // The first update opens the window and stays counted; later windows start from 0.
    fpsWindowStart = now;
  } else if (now - fpsWindowStart > 1999) {
    // A window opened at 5000 still stands at 6999 and restarts at 7000.
    fpsWindowStart = now;
    frameCount = 0;
  }
}
