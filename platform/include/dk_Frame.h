// Application frame base: the frame events the start-up code sends, the
// records that travel with them, and the binding of a frame class to the
// plain callback of the start-up code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "kw_ozm_context.h"
#include "kw_vm_RenderTargetInfo.h"
#include "ozm_Context.h"
#include "ozm_Log.h"

enum dk_EventCode : int {
  DK_EVENT_GET_FRAME_CONFIG = 0,
  DK_EVENT_CREATE = 1,
  DK_EVENT_DESTROY = 2,
  DK_EVENT_RESIZE = 3,
  DK_EVENT_UPDATE = 4,
  DK_EVENT_KEY_DOWN = 5,
  DK_EVENT_KEY_UP = 6,
  DK_EVENT_POINTER_MOVE = 7,
  DK_EVENT_WHEEL = 8,
  DK_EVENT_ACCELEROMETER = 9,
  DK_EVENT_SENSOR_GYRO = 10,
  DK_EVENT_SENSOR_ORIENTATION = 11,
  DK_EVENT_PAUSE = 12,
  DK_EVENT_RESUME = 13,
};

// Event records live on the sender's stack and are valid only during the call.
struct dk_ResizeEvent {
  int width;
  int height;
};

// Frame key codes: digits and letters as their characters, arrows -1 up,
// -2 down, -3 left, -4 right, '>' the remote's OK, 'A' the pointer's OK,
// '?' back, 0 for keys without a meaning.
enum : int {
  DK_KEY_UP = -1,
  DK_KEY_DOWN = -2,
  DK_KEY_LEFT = -3,
  DK_KEY_RIGHT = -4,
  DK_KEY_OK = '>',
  DK_KEY_POINTER_OK = 'A',
  DK_KEY_BACK = '?',
};

struct dk_KeyEvent {
  int source;  // 0 the remote's keys, 1 a button of the pointing device
  int keyCode;
  int platformCode;
  int x;  // pointer position for source 1, else 0
  int y;
};

struct dk_PointerEvent {
  int source;
  int x;
  int y;
};

struct dk_WheelEvent {
  int source;
  int delta;
};

struct dk_AccelerometerEvent {
  float x, y, z;
};

struct dk_SensorGyroEvent {
  float x, y, z;
};

struct dk_SensorOrientationEvent {
  float x, y, z, w;
};

struct dk_FrameConfig {
  int width;
  int height;
  int format;  // 100: RGBA, 8 bits a channel
  int desiredWidth;
  int desiredHeight;
  const char* title;
};

enum : int { DK_FORMAT_RGBA8888 = 100 };

class dk_Frame : private ozm_NonCopyable {
 public:
  // The frame does not own the context.
  explicit dk_Frame(ozm_Context* context);
  virtual ~dk_Frame();

  virtual void getDesiredFrameConfig(dk_FrameConfig& config);
  virtual void onCreate();
  virtual void onResize(const dk_ResizeEvent& event);
  virtual void onDestroy();
  virtual void onUpdate(const kw_vm_tagRenderTargetInfo& target);
  virtual void onKeyDown(const dk_KeyEvent& event);
  virtual void onKeyUp(const dk_KeyEvent& event);
  virtual void onPointerMove(const dk_PointerEvent& event);
  virtual void onWheel(const dk_WheelEvent& event);
  virtual void onAccelerometer(const dk_AccelerometerEvent& event);
  virtual void onSensorGyro(const dk_SensorGyroEvent& event);
  virtual void onSensorOrientation(const dk_SensorOrientationEvent& event);
  virtual void onPause();
  virtual void onResume();

  // Dispatches one event by code and answers the keep-running flag. Takes no
  // lock: input events arrive on platform threads during updates.
  bool process(dk_EventCode code, const void* record);
  void updateFPS();

  ozm_Context* context;
  int frameCount = 0;
  // Milliseconds; 0 until the first update.
  uint64_t fpsWindowStart = 0;
  // Only ever goes from true to false; derived frames clear it to stop.
  // Input handlers on platform threads may clear it while the main thread
  // reads it, hence atomic.
  std::atomic<bool> running{true};
  int width = 0;
  int height = 0;
};

using dk_FrameCallback = int (*)(dk_EventCode code, const void* record, void* userData);

// The block dk_init allocates: the context pointer in the first word, the
// frame at the next 8-byte boundary.
inline constexpr size_t dk_FrameBlockOffset = 8;
static_assert(sizeof(ozm_Context*) <= dk_FrameBlockOffset);

template <class Frame>
struct dk_Framework {
  static Frame* frameOf(void* block) {
    return reinterpret_cast<Frame*>(static_cast<uint8_t*>(block) + dk_FrameBlockOffset);
  }

  static int callback(dk_EventCode code, const void* record, void* block) {
    Frame* frame = frameOf(block);
    if (code != DK_EVENT_DESTROY) return frame->process(code, record) ? 1 : 0;
    frame->process(code, record);
    ozm_Context* context = *static_cast<ozm_Context**>(block);
    frame->~Frame();
    kw_ozm_ContextFree(context, block);
    return 1;
  }

  // Allocates the block from the context and constructs the frame in it;
  // null (with the context's error set) when the allocation failed.
  static void* create(ozm_Context* context) {
    void* block = kw_ozm_ContextAlloc(context, static_cast<uint32_t>(dk_FrameBlockOffset + sizeof(Frame)));
    if (block == nullptr) return nullptr;
    *static_cast<ozm_Context**>(block) = context;
    new (frameOf(block)) Frame(context);
    return block;
  }
};
